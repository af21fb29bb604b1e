#pragma once

#include <QList>
#include <QPair>
#include <optional>

#include "loans/lender.h"
#include "loans/loan_bundle.h"
#include "loans/receipt.h"
#include "ui/page.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tallivo {

class CardGrid;
class DateField;
class FigureCard;
class FigureRows;
class FormField;
class LenderBox;
class MessageArea;
class Navigator;

/// The Accept payment screen ("/loans/payment", "?loan=<id>" preselects): records money received
/// (or lent) on a loan after showing how it will be applied, then prints its receipt.
class AcceptPaymentPage : public Page {
    Q_OBJECT
public:
    /// What the type list offers: the three loan events, and an escrow prepayment (an escrow
    /// deposit, offered only on a loan with escrow).
    enum class PaymentChoice { Payment, ExtraPrincipal, Advance, PrepayEscrow };

    AcceptPaymentPage(Navigator* navigator, std::optional<qint64> loanId,
                      QWidget* parent = nullptr);

    std::optional<qint64> chosenLoanId() const;
    /// The rows of "How this will be applied" as shown: label and figure.
    QList<QPair<QString, QString>> appliedRows() const;
    const LenderProfile& lender() const { return lender_.lender; }
    std::optional<ReceiptLine> lastReceipt() const { return receipt_; }

private:
    void chooseLoan();
    void rebuildTypes();
    void refresh();
    void fill(int which);
    void record();
    void printReceipt();
    void addAppliedRow(const QString& label, Cents cents);
    PaymentChoice choice() const;
    bool escrowApplies() const;

    Navigator* navigator_;
    LenderState lender_;
    QList<Loan> loans_;
    std::optional<LoanBundle> bundle_;
    std::optional<ReceiptLine> receipt_;

    QComboBox* loanChoice_ = nullptr;
    QWidget* loaded_ = nullptr;
    CardGrid* figures_ = nullptr;
    FigureCard* principal_ = nullptr;
    FigureCard* interest_ = nullptr;
    FigureCard* nextDue_ = nullptr;
    FigureCard* amountDue_ = nullptr;
    QComboBox* type_ = nullptr;
    DateField* date_ = nullptr;
    FormField* amountField_ = nullptr;
    QLineEdit* amount_ = nullptr;
    FormField* escrowField_ = nullptr;
    QLineEdit* escrow_ = nullptr;
    QLineEdit* memo_ = nullptr;
    QLabel* help_ = nullptr;
    MessageArea* error_ = nullptr;
    QPushButton* record_ = nullptr;
    FigureRows* applied_ = nullptr;
    QLabel* appliedEmpty_ = nullptr;
    QLabel* paidOffNote_ = nullptr;
    QLabel* warningNote_ = nullptr;
    QFrame* result_ = nullptr;
    QLabel* resultText_ = nullptr;
    QLabel* resultApplied_ = nullptr;
    QLabel* resultBalance_ = nullptr;
    QPushButton* print_ = nullptr;
    MessageArea* printError_ = nullptr;
    MessageArea* lenderError_ = nullptr;
    LenderBox* lenderBox_ = nullptr;
};

}  // namespace tallivo
