#pragma once

#include <QWidget>
#include <optional>

#include "loans/loan_engine.h"
#include "loans/loan_form.h"
#include "ui/page.h"
#include "ui/widgets/editor_card.h"

class QBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace tallivo {

class Card;
class ContactPicker;
class DataTable;
class DateField;
class FigureCard;
class MessageArea;
class MoneyField;
class Navigator;
class PhoneInput;
class TextTableModel;

/// The New loan screen ("/loans/new"): the borrower and the terms on the left, the schedule they
/// make on the right, redrawn on every keystroke; "Create loan" stores the loan and opens it.
class NewLoanPage : public Page {
    Q_OBJECT
public:
    explicit NewLoanPage(Navigator* navigator, QWidget* parent = nullptr);

    /// The number at the start of a rate text ("6%" reads 6); none when it has no number.
    static std::optional<double> leadingNumber(const QString& text);
    /// The terms as typed, when they are complete (the payment left at 0).
    std::optional<LoanTerms> completeTerms() const;
    /// The complete terms with a valid payment.
    std::optional<LoanTerms> pricedTerms() const;
    /// The first failed check's message, or none.
    std::optional<QString> refusal() const;
    /// The form's fields as typed.
    NewLoanForm form() const;
    std::optional<qint64> contactId() const { return contactId_; }
    bool isBusy() const { return busy_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildForm();
    void buildBorrower(Card* form);
    void buildTerms(Card* form);
    QWidget* buildPreview();
    void bindForm();
    void connectActions();
    /// The loan as the form holds it now: the terms, the borrower and the picked contact.
    NewLoanInput typedLoan() const;
    void refresh();
    void calculate();
    void printSchedule();
    void create();
    void showError(const QString& message);

    Navigator* navigator_;
    std::optional<qint64> contactId_;
    bool showAll_ = false;
    bool busy_ = false;

    /// Every field but the borrower's details, each bound once to its member of the loan.
    FormBinding<NewLoanInput> loanFields_;
    /// The borrower's details, which a picked contact fills.
    FormBinding<NewLoanInput> borrowerFields_;

    QBoxLayout* columns_ = nullptr;
    MessageArea* error_ = nullptr;
    ContactPicker* name_ = nullptr;
    QLineEdit* address1_ = nullptr;
    QLineEdit* address2_ = nullptr;
    QLineEdit* city_ = nullptr;
    QLineEdit* state_ = nullptr;
    QLineEdit* zip_ = nullptr;
    PhoneInput* phone_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* principal_ = nullptr;
    QLineEdit* rate_ = nullptr;
    QSpinBox* term_ = nullptr;
    DateField* loanDate_ = nullptr;
    DateField* firstPayment_ = nullptr;
    QComboBox* dayCount_ = nullptr;
    QLineEdit* payment_ = nullptr;
    QPushButton* calculate_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QPushButton* create_ = nullptr;
    QPushButton* print_ = nullptr;
    QPushButton* toPreview_ = nullptr;

    QWidget* previewColumn_ = nullptr;
    QWidget* emptyPreview_ = nullptr;
    QWidget* preview_ = nullptr;
    FigureCard* cardPayment_ = nullptr;
    FigureCard* cardInterest_ = nullptr;
    FigureCard* cardPaid_ = nullptr;
    FigureCard* cardFinal_ = nullptr;
    DataTable* table_ = nullptr;
    TextTableModel* model_ = nullptr;
    QPushButton* showAllButton_ = nullptr;
};

}  // namespace tallivo
