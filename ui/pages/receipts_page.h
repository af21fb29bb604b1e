#pragma once

#include <QList>
#include <functional>
#include <optional>

#include "core/pdf/pdf_document.h"
#include "loans/lender.h"
#include "loans/loan_bundle.h"
#include "loans/receipt.h"
#include "ui/page.h"

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace tallivo {

class DataTable;
class DateField;
class LenderBox;
class MessageArea;
class Navigator;
class ReceiptTableModel;
class TableFitter;

/// The Receipts screen ("/loans/receipts", "?loan=<id>" chooses a loan): the receipts of one loan,
/// printed one at a time or as a list of the payments received over a period.
class ReceiptsPage : public Page {
    Q_OBJECT
public:
    enum class Mode { OnePayment, OverTime };
    /// What a row of the latest receipts offers.
    enum class RowActionKind { PrintReceipt };

    ReceiptsPage(const QString& route, Navigator* navigator, std::optional<qint64> loanId,
                 QWidget* parent = nullptr);

    std::optional<qint64> chosenLoanId() const;
    Mode mode() const { return mode_; }
    /// The rows of "Receipt for one payment": the latest 30, newest first.
    const QList<ReceiptLine>& latest() const { return latest_; }
    /// The rows of "Payments over time": those of the period, oldest first.
    const QList<ReceiptLine>& inPeriod() const { return inPeriod_; }
    const LenderProfile& lender() const { return lender_.lender; }
    /// True while a document is being drawn.
    bool printing() const { return busy_; }

private:
    void chooseLoan();
    void setMode(Mode mode);
    void refresh();
    void refreshPeriod();
    void printReceipt(const ReceiptLine& line);
    void printPeriod();
    bool lenderReady();
    bool canPrintPeriod() const;
    void draw(std::function<PdfDocument()> render, const QString& baseName);

    Navigator* navigator_;
    LenderState lender_;
    Mode mode_ = Mode::OnePayment;
    std::optional<LoanBundle> bundle_;
    QList<ReceiptLine> receipts_;
    QList<ReceiptLine> latest_;
    QList<ReceiptLine> inPeriod_;
    bool busy_ = false;

    QComboBox* loanChoice_ = nullptr;
    QPushButton* onePayment_ = nullptr;
    QPushButton* overTime_ = nullptr;
    LenderBox* lenderBox_ = nullptr;
    MessageArea* error_ = nullptr;
    QLabel* chooseHint_ = nullptr;
    QWidget* onePanel_ = nullptr;
    QLabel* oneHeading_ = nullptr;
    DataTable* latestTable_ = nullptr;
    ReceiptTableModel* latestModel_ = nullptr;
    QWidget* periodPanel_ = nullptr;
    DateField* from_ = nullptr;
    DateField* through_ = nullptr;
    QPushButton* printPeriod_ = nullptr;
    DataTable* periodTable_ = nullptr;
    ReceiptTableModel* periodModel_ = nullptr;
    TableFitter* periodFitter_ = nullptr;
};

}  // namespace tallivo
