#pragma once

#include <QWidget>
#include <functional>

#include "loans/escrow.h"
#include "loans/loan_store.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/editor_card.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tallivo {

class CardGrid;
class ConfirmPrompt;
class DataTable;
class DateField;
class FigureCard;
class FormTracker;
class LoadFailure;
class MessageArea;
class TextTableModel;

/// The escrow tab of a loan: balance, yearly bills, the amount collected against the amount
/// required, the bills and the record form, the next twelve months and the escrow ledger.
/// Emits changed() after the monthly amount is applied or escrow is turned off; the loan screen
/// then reloads the loan and hands the panel its new inputs.
class EscrowPanel : public QWidget {
    Q_OBJECT
public:
    /// What the rows of the bills and the activity tables offer.
    enum class RowActionKind { EditBill, DeleteBill, DeleteEntry };

    explicit EscrowPanel(QWidget* parent = nullptr);

    /// The loan, its events, the as-of date and the escrow amount collected on it. Reads the
    /// loan's bills and escrow events again when the loan is another one.
    void setInputs(const Loan& loan, const QList<LoanEvent>& events, const QString& asOf,
                   Cents escrowNow);
    Cents requiredMonthly() const { return required_.monthlyCents; }

Q_SIGNALS:
    void changed();

private:
    void reloadRows();
    void render();
    /// After a write: the rows read again and drawn, and the loan told; a failed read shows as
    /// the panel's load failure, never as a failure of the write.
    void showSaved();
    void apply();
    void turnOff();
    void openBillForm(const EscrowItem& item);
    void saveBill();
    void askDeleteBill(const EscrowItem& item);
    void typeChanged();
    void billChosen();
    /// Where the type list stands, within the kinds it offers.
    int recordKindIndex() const;
    void record();
    void buildFigures(QVBoxLayout* page);
    QWidget* buildSettings();
    QWidget* buildBills();
    QWidget* buildBillForm(QWidget* card);
    QWidget* buildRecordForm();
    QWidget* buildProjection();
    QWidget* buildActivity();
    void connectActions();
    void askDeleteEntry(std::int64_t escrowEventId);
    void confirm(const ConfirmOptions& options, std::function<void()> action);
    QStringList payDates() const;

    Loan loan_;
    QList<LoanEvent> events_;
    QString asOf_;
    Cents escrowNow_ = 0;
    QList<EscrowItem> items_;
    QList<EscrowEventRow> escrowEvents_;
    RequiredEscrow required_;
    EscrowBillInput draft_;  ///< the bill the form was opened with
    FormBinding<EscrowBillInput> billFields_;
    FormBinding<EscrowRecordInput> recordFields_;

    CardGrid* cards_ = nullptr;
    FigureCard* cardBalance_ = nullptr;
    FigureCard* cardYearly_ = nullptr;
    FigureCard* cardNow_ = nullptr;
    FigureCard* cardRequired_ = nullptr;
    FigureCard* cardLowest_ = nullptr;
    MessageArea* shortNotice_ = nullptr;
    MessageArea* lumpNotice_ = nullptr;
    MessageArea* error_ = nullptr;
    LoadFailure* loadFailure_ = nullptr;
    MessageArea* notice_ = nullptr;
    QComboBox* cushion_ = nullptr;
    QPushButton* apply_ = nullptr;
    QLabel* applyNote_ = nullptr;
    QPushButton* turnOff_ = nullptr;
    DataTable* bills_ = nullptr;
    TextTableModel* billsModel_ = nullptr;
    QPushButton* addBill_ = nullptr;
    QWidget* billForm_ = nullptr;
    QPushButton* saveBillButton_ = nullptr;
    QPushButton* cancelBill_ = nullptr;
    QLineEdit* billDescription_ = nullptr;
    QLineEdit* billPayee_ = nullptr;
    QLineEdit* billAmount_ = nullptr;
    QComboBox* billRepeats_ = nullptr;
    DateField* billDue_ = nullptr;
    QComboBox* recordType_ = nullptr;
    QWidget* recordBillBox_ = nullptr;
    QComboBox* recordBill_ = nullptr;
    DateField* recordDate_ = nullptr;
    QLineEdit* recordAmount_ = nullptr;
    QWidget* recordPayeeBox_ = nullptr;
    QLineEdit* recordPayee_ = nullptr;
    QLineEdit* recordMemo_ = nullptr;
    QPushButton* recordButton_ = nullptr;
    FormTracker* recordTracker_ = nullptr;
    QCheckBox* useRequired_ = nullptr;
    DataTable* projection_ = nullptr;
    TextTableModel* projectionModel_ = nullptr;
    DataTable* activity_ = nullptr;
    TextTableModel* activityModel_ = nullptr;
    ConfirmPrompt* prompt_ = nullptr;
};

}  // namespace tallivo
