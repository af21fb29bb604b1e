#pragma once

#include <QList>
#include <QPair>
#include <optional>

#include "loans/lender.h"
#include "loans/loan_bundle.h"
#include "loans/payment.h"
#include "loans/receipt.h"
#include "ui/page.h"
#include "ui/widgets/editor_card.h"

class QComboBox;
class QFrame;
class QGridLayout;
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
class FormTracker;
class LenderBox;
class MessageArea;
class Navigator;

/// The Accept payment screen ("/loans/payment", "?loan=<id>" preselects): records money received
/// (or lent) on a loan after showing how it will be applied, then prints its receipt.
class AcceptPaymentPage : public Page {
    Q_OBJECT
public:
    AcceptPaymentPage(Navigator* navigator, std::optional<qint64> loanId,
                      QWidget* parent = nullptr);

    std::optional<qint64> chosenLoanId() const;
    /// The rows of "How this will be applied" as shown: label and figure.
    QList<QPair<QString, QString>> appliedRows() const;
    const LenderProfile& lender() const { return lender_.lender; }
    std::optional<ReceiptLine> lastReceipt() const { return receipt_; }

private:
    QGridLayout* buildFigures();
    QWidget* buildForm();
    QWidget* buildApplied();
    QWidget* buildResult();
    /// The lender box under the form; gives why the profile could not be read, if it could not.
    std::optional<QString> buildLender(QVBoxLayout* page);
    void bindForm();
    void connectActions();
    /// The active loans into the loan list, `loanId` chosen; gives why they could not be read.
    std::optional<QString> fillLoanChoice(std::optional<qint64> loanId);
    /// The payment as the form holds it now.
    PaymentInput typedPayment() const;
    void chooseLoan();
    /// The type list offers the three loan events, and an escrow prepayment (an escrow deposit)
    /// on a loan with escrow.
    void rebuildTypes();
    void refresh();
    void fill(int which);
    void record();
    /// The loan read again and the result box filled for the payment just recorded.
    void showRecorded(qint64 loanId, const PaymentInput& input, const RecordedPayment& paid);
    void printReceipt();
    void addAppliedRow(const QString& label, Cents cents);

    Navigator* navigator_;
    LenderState lender_;
    QList<Loan> loans_;
    std::optional<LoanBundle> bundle_;
    std::optional<ReceiptLine> receipt_;
    FormBinding<PaymentInput> paymentFields_;
    FormTracker* paymentTracker_ = nullptr;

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
    QPushButton* another_ = nullptr;
    QPushButton* view_ = nullptr;
    MessageArea* printError_ = nullptr;
    MessageArea* lenderError_ = nullptr;
    LenderBox* lenderBox_ = nullptr;
};

}  // namespace tallivo
