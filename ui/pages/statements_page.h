#pragma once

#include <QList>
#include <optional>

#include "loans/lender.h"
#include "loans/loan_bundle.h"
#include "ui/page.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace tallivo {

class DataTable;
class DateField;
class LenderBox;
class MessageArea;
class Navigator;
class TextTableModel;

/// The Statements screen ("/loans/statements", "?loan=<id>" chooses one loan): the statements of
/// a period for one active loan or all of them, listed and printed together as one PDF.
class StatementsPage : public Page {
    Q_OBJECT
public:
    StatementsPage(const QString& route, Navigator* navigator, std::optional<qint64> loanId,
                   QWidget* parent = nullptr);

    /// The statements as listed, in list order.
    const QList<StatementData>& statements() const { return statements_; }
    /// The chosen loan; none for "All active loans".
    std::optional<qint64> chosenLoanId() const { return chosen_; }
    const LenderProfile& lender() const { return lender_.lender; }
    /// True while a document is being drawn.
    bool printing() const { return busy_; }

private:
    void chooseLoan();
    void rebuild();
    void print();

    Navigator* navigator_;
    LenderState lender_;
    QList<Loan> active_;
    std::optional<qint64> chosen_;
    QList<StatementData> statements_;
    bool busy_ = false;

    QComboBox* loanChoice_ = nullptr;
    DateField* from_ = nullptr;
    DateField* date_ = nullptr;
    LenderBox* lenderBox_ = nullptr;
    QLabel* listHeading_ = nullptr;
    QPushButton* print_ = nullptr;
    MessageArea* error_ = nullptr;
    DataTable* table_ = nullptr;
    TextTableModel* model_ = nullptr;
};

}  // namespace tallivo
