/*
 * Shows and edits the escrow side of a loan: five figure cards, a cushion setting with apply and
 * turn-off buttons, a table and form for the bills paid from escrow, a form for recording escrow
 * entries, a 12-month projection and the account's activity ledger. The owner passes the loan, its
 * events, the as-of date and the escrow now collected through setInputs. Bills and escrow entries
 * are read again only when the loan changes or after a save, and render recomputes every figure
 * and table from the state held in the panel. render also keeps required_, which apply later
 * saves, so apply relies on a render having run with the current cushion. Every write goes through
 * tryAction with refusals shown in error_; saving or deleting bills and entries then reloads,
 * re-renders and emits changed through showSaved, while apply and turnOff only emit changed.
 */
#include "ui/pages/escrow_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/format/dates.h"
#include "core/format/money.h"
#include "core/platform/errors.h"
#include "loans/calendar.h"
#include "ui/error_guard.h"
#include "ui/page.h"
#include "ui/pages/loan_tables.h"
#include "ui/style.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_prompt.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/form_tracker.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/money_field.h"

namespace tallivo {

namespace {

// The row actions columns of the bills and the activity tables.
constexpr int kBillActions = 5;
constexpr int kActivityActions = 5;

// Zero amounts become empty cells, so the In and Out columns show only the side a row actually
// moves and never a 0.00.
QString blankIfZero(Cents c) { return c == 0 ? QString() : formatCents(c); }

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    style::makeSectionTitle(l);
    return l;
}

// Every text field of the panel is made through this, so each gets an object name and an
// accessible name; with no placeholder given, an empty one is set.
QLineEdit* lineField(QWidget* parent, const QString& name, const QString& accessible,
                     const QString& placeholder = QString()) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setAccessibleName(accessible);
    e->setPlaceholderText(placeholder);
    return e;
}

// Record types in the order offered: label, what the entry records (its rules are in
// loans/escrow), and the start of the success message.
struct RecordKind {
    const char* label;
    EscrowRecordKind kind;
    const char* done;
};
// The array's order is the order of the Type combo's items, so a combo index is an index into it;
// typeChanged also relies on Pay a bill standing first.
constexpr RecordKind kRecordKinds[] = {
    {"Pay a bill", EscrowRecordKind::PayBill, "Bill paid from escrow"},
    {"Opening / shortage deposit", EscrowRecordKind::Deposit, "Deposit recorded"},
    {"Prepay installments", EscrowRecordKind::PrepayInstallments, "Escrow prepayment recorded"},
    {"Refund surplus", EscrowRecordKind::Refund, "Refund recorded"},
};

// Maps a kind back to its combo index, falling back to 0, the Pay a bill entry, when the kind is
// not in the table.
int kindIndex(EscrowRecordKind kind) {
    for (int i = 0; i < int(std::size(kRecordKinds)); ++i)
        if (kRecordKinds[i].kind == kind) return i;
    return 0;
}

}  // namespace

EscrowPanel::EscrowPanel(QWidget* parent) : QWidget(parent) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(12);
    // Built in the order they stand, which is also the order Tab visits them.
    buildFigures(page);
    QWidget* settings = buildSettings();
    page->addWidget(settings);
    QWidget* billsCard = buildBills();
    page->addWidget(billsCard);
    QWidget* recordCard = buildRecordForm();
    page->addWidget(recordCard);
    // Bills and entries that could not be read offer nothing to change or add to.
    loadFailure_ = new LoadFailure(error_, this);
    // LoadFailure needs error_ from buildFigures and the three write cards, so it can only be made
    // here, after buildRecordForm has run.
    loadFailure_->addWriteActions({settings, billsCard, recordCard});
    page->addWidget(buildProjection());
    page->addWidget(buildActivity());
    // Connections come last because they refer to widgets from every build step; signals emitted
    // while building, such as the record form's first load, reach no slot yet.
    connectActions();
}

// Creates the five figure cards, whose values render fills in, and the four message areas under
// them: render sets shortNotice_ and lumpNotice_, error_ holds the refusals of any action, and
// notice_ the success messages of apply and record.
void EscrowPanel::buildFigures(QVBoxLayout* page) {
    auto* cards = new QGridLayout;
    cards->setSpacing(10);
    cardBalance_ = new FigureCard(QStringLiteral("Escrow balance"), this);
    cardBalance_->setObjectName(QStringLiteral("escrowCardBalance"));
    cardYearly_ = new FigureCard(QStringLiteral("Yearly bills"), this);
    cardYearly_->setObjectName(QStringLiteral("escrowCardYearly"));
    cardNow_ = new FigureCard(QStringLiteral("Escrow collected now"), this);
    cardNow_->setObjectName(QStringLiteral("escrowCardNow"));
    cardRequired_ = new FigureCard(QStringLiteral("Required escrow"), this);
    cardRequired_->setObjectName(QStringLiteral("escrowCardRequired"));
    cardLowest_ = new FigureCard(QStringLiteral("Lowest balance, next 12 mo."), this);
    cardLowest_->setObjectName(QStringLiteral("escrowCardLowest"));
    // Three to a row where they fit: the panel sits inside the loan screen.
    cards_ = new CardGrid(cards, {cardBalance_, cardYearly_, cardNow_, cardRequired_, cardLowest_},
                          {3, 2}, this);
    page->addLayout(cards);

    shortNotice_ = new MessageArea(MessageArea::Kind::Warning, this);
    shortNotice_->setObjectName(QStringLiteral("escrowShortNotice"));
    lumpNotice_ = new MessageArea(MessageArea::Kind::Error, this);
    lumpNotice_->setObjectName(QStringLiteral("escrowLumpNotice"));
    error_ = new MessageArea(MessageArea::Kind::Error, this);
    error_->setObjectName(QStringLiteral("escrowError"));
    notice_ = new MessageArea(MessageArea::Kind::Notice, this);
    notice_->setObjectName(QStringLiteral("escrowNotice"));
    for (MessageArea* m : {shortNotice_, lumpNotice_, error_, notice_}) page->addWidget(m);
}

QWidget* EscrowPanel::buildSettings() {
    auto* settings = new Card(QString(), this);
    auto* srow = new QHBoxLayout;
    cushion_ = new QComboBox(settings);
    cushion_->setObjectName(QStringLiteral("escrowCushion"));
    // The item data is the cushion in months; render passes it to requiredEscrow, apply saves it,
    // and setInputs selects the loan's stored value by it.
    cushion_->addItem(QStringLiteral("None (never below $0)"), 0);
    cushion_->addItem(QStringLiteral("1 month"), 1);
    cushion_->addItem(QStringLiteral("2 months (mortgage standard)"), 2);
    srow->addWidget(new FormField(QStringLiteral("Cushion"), cushion_, settings));
    // Built without text; render labels it with the current required amount each time the figures
    // change.
    apply_ = new QPushButton(settings);
    apply_->setObjectName(QStringLiteral("applyRequiredEscrow"));
    style::makePrimary(apply_);
    srow->addWidget(apply_, 0, Qt::AlignBottom);
    srow->addStretch(1);
    turnOff_ = new QPushButton(QStringLiteral("Turn escrow off"), settings);
    turnOff_->setObjectName(QStringLiteral("turnOffEscrow"));
    style::makeDanger(turnOff_);
    srow->addWidget(turnOff_, 0, Qt::AlignBottom);
    settings->body()->addLayout(srow);
    // render fills this in, saying whether the amount guards zero or the cushion.
    applyNote_ = hintLabel(QString(), settings);
    applyNote_->setObjectName(QStringLiteral("applyNote"));
    settings->body()->addWidget(applyNote_);
    return settings;
}

QWidget* EscrowPanel::buildBills() {
    auto* billsCard = new Card(QString(), this);
    auto* bhead = new QHBoxLayout;
    bhead->addWidget(sectionTitle(QStringLiteral("Bills paid from escrow"), billsCard));
    bhead->addStretch(1);
    addBill_ = new QPushButton(QStringLiteral("Add bill"), billsCard);
    addBill_->setObjectName(QStringLiteral("addBill"));
    style::makeSecondary(addBill_);
    bhead->addWidget(addBill_);
    billsCard->body()->addLayout(bhead);
    bills_ = new DataTable(billsCard);
    bills_->setObjectName(QStringLiteral("escrowBills"));
    bills_->setAccessibleName(QStringLiteral("Bills paid from escrow"));
    bills_->setFitToRows(true);
    bills_->setEmptyText(QStringLiteral("No bills yet. Add taxes, insurance, etc."));
    billsModel_ = new TextTableModel(bills_);
    billsModel_->setHeaders(
        {QStringLiteral("Description"), QStringLiteral("Payable to"), QStringLiteral("Repeats"),
         QStringLiteral("Next due"), QStringLiteral("Amount"), QString()},
        {4});
    bills_->setModel(billsModel_);
    // The row index is not used, so every bill row offers the same two actions: Edit on Return and
    // Delete on the Delete key.
    bills_->setRowActions(kBillActions, [](int) {
        return QList<RowAction>{
            {int(RowActionKind::EditBill), QStringLiteral("Edit"), QKeySequence(Qt::Key_Return)},
            {int(RowActionKind::DeleteBill), QStringLiteral("Delete"),
             QKeySequence(QKeySequence::Delete), true}};
    });
    fitTableColumns(bills_, {0, 1});
    billsCard->body()->addWidget(bills_);
    billsCard->body()->addWidget(buildBillForm(billsCard));
    return billsCard;
}

QWidget* EscrowPanel::buildBillForm(QWidget* card) {
    billForm_ = new QWidget(card);
    billForm_->setObjectName(QStringLiteral("billForm"));
    auto* bf = new QGridLayout(billForm_);
    bf->setContentsMargins(0, 8, 0, 0);
    billDescription_ =
        lineField(billForm_, QStringLiteral("billDescription"), QStringLiteral("Description"),
                  QStringLiteral("County property tax"));
    billPayee_ = lineField(billForm_, QStringLiteral("billPayee"), QStringLiteral("Payable to"),
                           QStringLiteral("Tax collector"));
    billAmount_ = lineField(billForm_, QStringLiteral("billAmount"), QStringLiteral("Amount"));
    billRepeats_ = new QComboBox(billForm_);
    billRepeats_->setObjectName(QStringLiteral("billRepeats"));
    // Each option shows frequencyLabel's text but stores the frequency value itself, which the
    // binder below writes into the bill.
    for (const QString& f : escrowFrequencies()) billRepeats_->addItem(frequencyLabel(f), f);
    billDue_ = new DateField(billForm_);
    billDue_->setObjectName(QStringLiteral("billNextDue"));
    billDue_->setAccessibleName(QStringLiteral("Next due"));
    // Each field bound once to its member of the bill as typed: opening fills the form from a
    // bill, saving reads the bill back from it.
    billFields_.bind(&EscrowBillInput::description, billDescription_);
    billFields_.bind(&EscrowBillInput::payee, billPayee_);
    billFields_.bind(&EscrowBillInput::amount, billAmount_);
    billFields_.bind(
        [this](const EscrowBillInput& b) {
            // A frequency that is not among the options gives -1 here, and the first option is
            // selected instead.
            const int f = billRepeats_->findData(b.frequency);
            billRepeats_->setCurrentIndex(f < 0 ? 0 : f);
        },
        [this](EscrowBillInput& b) { b.frequency = billRepeats_->currentData().toString(); });
    billFields_.bind([this](const EscrowBillInput& b) { billDue_->setIsoDate(b.firstDueDate); },
                     [this](EscrowBillInput& b) { b.firstDueDate = billDue_->isoDate(); });
    bf->addWidget(new FormField(QStringLiteral("Description"), billDescription_, billForm_), 0, 0);
    bf->addWidget(new FormField(QStringLiteral("Payable to"), billPayee_, billForm_), 0, 1);
    bf->addWidget(new FormField(QStringLiteral("Amount"), billAmount_, billForm_), 1, 0);
    bf->addWidget(new FormField(QStringLiteral("Repeats"), billRepeats_, billForm_), 1, 1);
    bf->addWidget(new FormField(QStringLiteral("Next due"), billDue_, billForm_), 2, 0);
    bf->addWidget(
        hintLabel(QStringLiteral("After a bill is paid, the next due date moves forward "
                                 "automatically from the repeat setting. Change the amount "
                                 "here when a new bill arrives."),
                  billForm_),
        3, 0, 1, 2);
    auto* bbuttons = new QHBoxLayout;
    saveBillButton_ = new QPushButton(QStringLiteral("Save"), billForm_);
    saveBillButton_->setObjectName(QStringLiteral("saveBill"));
    style::makePrimary(saveBillButton_);
    cancelBill_ = new QPushButton(QStringLiteral("Cancel"), billForm_);
    cancelBill_->setObjectName(QStringLiteral("cancelBill"));
    style::makeSecondary(cancelBill_);
    bbuttons->addWidget(saveBillButton_);
    bbuttons->addWidget(cancelBill_);
    bbuttons->addStretch(1);
    bf->addLayout(bbuttons, 4, 0, 1, 2);
    // Hidden until Add bill or Edit opens it; saveBill does nothing while it stays hidden.
    billForm_->hide();
    // The bill form holds the typed work of the bill being added or edited.
    new FormTracker(billForm_);
    return billForm_;
}

QWidget* EscrowPanel::buildRecordForm() {
    auto* recordCard = new Card(QString(), this);
    recordCard->setObjectName(QStringLiteral("escrowRecordForm"));
    recordCard->body()->addWidget(sectionTitle(QStringLiteral("Record"), recordCard));
    auto* rg = new QGridLayout;
    recordType_ = new QComboBox(recordCard);
    recordType_->setObjectName(QStringLiteral("recordType"));
    // The items carry no data; the combo index alone maps to kRecordKinds through recordKindIndex.
    for (const RecordKind& k : kRecordKinds) recordType_->addItem(QString::fromUtf8(k.label));
    recordBill_ = new QComboBox(recordCard);
    recordBill_->setObjectName(QStringLiteral("recordBill"));
    // Kept, as is recordPayeeBox_, so typeChanged can hide the bill and payee fields whole, label
    // included.
    recordBillBox_ = new FormField(QStringLiteral("Bill"), recordBill_, recordCard);
    recordDate_ = new DateField(recordCard);
    recordDate_->setObjectName(QStringLiteral("recordDate"));
    recordDate_->setAccessibleName(QStringLiteral("Date"));
    recordAmount_ = lineField(recordCard, QStringLiteral("recordAmount"), QStringLiteral("Amount"));
    recordPayee_ = lineField(recordCard, QStringLiteral("recordPayee"), QStringLiteral("Paid to"));
    recordPayeeBox_ = new FormField(QStringLiteral("Paid to"), recordPayee_, recordCard);
    recordMemo_ = lineField(recordCard, QStringLiteral("recordMemo"), QStringLiteral("Memo"));
    rg->addWidget(new FormField(QStringLiteral("Type"), recordType_, recordCard), 0, 0);
    rg->addWidget(recordBillBox_, 0, 1);
    rg->addWidget(new FormField(QStringLiteral("Date"), recordDate_, recordCard), 0, 2);
    rg->addWidget(new FormField(QStringLiteral("Amount"), recordAmount_, recordCard), 1, 0);
    rg->addWidget(recordPayeeBox_, 1, 1);
    rg->addWidget(new FormField(QStringLiteral("Memo"), recordMemo_, recordCard), 1, 2);
    recordCard->body()->addLayout(rg);
    recordButton_ = new QPushButton(QStringLiteral("Record"), recordCard);
    recordButton_->setObjectName(QStringLiteral("recordEscrow"));
    style::makePrimary(recordButton_);
    recordCard->body()->addWidget(recordButton_, 0, Qt::AlignLeft);
    recordCard->body()->addWidget(hintLabel(
        QStringLiteral(
            "An opening/shortage deposit raises the balance only. A prepayment also covers "
            "upcoming monthly escrow installments. The app won't record a bill that would "
            "take the escrow balance below zero."),
        recordCard));
    // Each field bound once to its member of the entry as typed: recording reads the entry from
    // the form, and what stays for the next entry (type, date) is filled back from it.
    recordFields_.bind(
        [this](const EscrowRecordInput& r) { recordType_->setCurrentIndex(kindIndex(r.kind)); },
        [this](EscrowRecordInput& r) { r.kind = kRecordKinds[recordKindIndex()].kind; });
    recordFields_.bind([this](const EscrowRecordInput& r) { recordDate_->setIsoDate(r.date); },
                       [this](EscrowRecordInput& r) { r.date = recordDate_->isoDate(); });
    recordFields_.bind(&EscrowRecordInput::amount, recordAmount_);
    recordFields_.bind(
        [this](const EscrowRecordInput& r) {
            // With an itemId the matching bill is looked up; a bill not found (-1) and no itemId
            // at all both end at index 0, the Other… entry.
            const int i =
                r.itemId ? recordBill_->findData(QVariant::fromValue<qint64>(*r.itemId)) : 0;
            recordBill_->setCurrentIndex(std::max(0, i));
        },
        [this](EscrowRecordInput& r) {
            // Other… has no data, so its QVariant is invalid and the entry gets no itemId.
            const QVariant bill = recordBill_->currentData();
            r.itemId =
                bill.isValid() ? std::optional<std::int64_t>(bill.toLongLong()) : std::nullopt;
        });
    recordFields_.bind(&EscrowRecordInput::payee, recordPayee_);
    recordFields_.bind(&EscrowRecordInput::memo, recordMemo_);
    // The first entry has only its date set, to today; every other member keeps its default and
    // reaches the form through the binders above.
    EscrowRecordInput start;
    start.date = todayIso();
    recordFields_.load(start);
    // Called directly because the type combo's change signal is not connected until
    // connectActions; without it the bill and payee fields would stay visible whatever type the
    // load selected.
    typeChanged();
    // The bill list is filled when the loan is read; choosing from it is no work of its own.
    recordTracker_ = new FormTracker(recordCard);
    recordTracker_->ignore({recordBill_});
    return recordCard;
}

QWidget* EscrowPanel::buildProjection() {
    auto* projCard = new Card(QString(), this);
    auto* phead = new QHBoxLayout;
    phead->addWidget(sectionTitle(QStringLiteral("Next 12 months"), projCard));
    useRequired_ = new QCheckBox(projCard);
    useRequired_->setObjectName(QStringLiteral("useRequiredAmount"));
    // Checked at start, so the table first projects the required amount; the Lowest balance card
    // and the shortfall notice ignore this box and always use the current amount.
    useRequired_->setChecked(true);
    phead->addWidget(useRequired_);
    phead->addStretch(1);
    projCard->body()->addLayout(phead);
    projection_ = new DataTable(projCard);
    projection_->setObjectName(QStringLiteral("escrowProjection"));
    projection_->setAccessibleName(QStringLiteral("Next 12 months"));
    projection_->setFitToRows(true);
    projectionModel_ = new TextTableModel(projection_);
    projectionModel_->setHeaders(
        {QStringLiteral("Date"), QStringLiteral("Activity"), QStringLiteral("In"),
         QStringLiteral("Out"), QStringLiteral("Balance")},
        {2, 3, 4});
    projection_->setModel(projectionModel_);
    fitTableColumns(projection_, {1});
    projCard->body()->addWidget(projection_);
    return projCard;
}

QWidget* EscrowPanel::buildActivity() {
    auto* actCard = new Card(QString(), this);
    actCard->body()->addWidget(sectionTitle(QStringLiteral("Escrow account activity"), actCard));
    activity_ = new DataTable(actCard);
    activity_->setObjectName(QStringLiteral("escrowActivity"));
    activity_->setAccessibleName(QStringLiteral("Escrow account activity"));
    activity_->setFitToRows(true);
    activity_->setEmptyText(QStringLiteral("No escrow activity yet"));
    activityModel_ = new TextTableModel(activity_);
    activityModel_->setHeaders(
        {QStringLiteral("Date"), QStringLiteral("Description"), QStringLiteral("In"),
         QStringLiteral("Out"), QStringLiteral("Balance"), QString()},
        {2, 3, 4});
    activity_->setModel(activityModel_);
    // The escrow portion of a payment is removed with the payment on the ledger; only the
    // panel's own entries (keys "e…") are deleted here.
    activity_->setRowActions(kActivityActions, [this](int row) {
        if (!activityModel_->key(row).startsWith(QLatin1Char('e'))) return QList<RowAction>{};
        return QList<RowAction>{{int(RowActionKind::DeleteEntry), QStringLiteral("Delete"),
                                 QKeySequence(QKeySequence::Delete), true}};
    });
    fitTableColumns(activity_, {1});
    actCard->body()->addWidget(activity_);
    return actCard;
}

void EscrowPanel::connectActions() {
    connect(bills_, &DataTable::rowActionTriggered, this, [this](int row, int action) {
        // The row key is the bill id render stored with QString::number, so toLongLong recovers
        // it.
        const qint64 id = billsModel_->key(row).toLongLong();
        for (const EscrowItem& item : std::as_const(items_)) {
            if (item.id != id) continue;
            // A copy, so the chosen bill stays valid even if the action reloads items_ while it
            // runs; the loop returns right after and never reads items_ again.
            const EscrowItem chosen = item;
            if (RowActionKind(action) == RowActionKind::EditBill)
                runGuarded(QStringLiteral("Escrow: edit bill"), [&] { openBillForm(chosen); });
            else if (RowActionKind(action) == RowActionKind::DeleteBill)
                runGuarded(QStringLiteral("Escrow: delete bill"), [&] { askDeleteBill(chosen); });
            return;
        }
    });
    connect(activity_, &DataTable::rowActionTriggered, this, [this](int row, int action) {
        const QString key = activityModel_->key(row);
        // The key prefix is checked again even though only e-rows offer Delete, so a row that
        // holds no panel entry is never passed on.
        if (RowActionKind(action) != RowActionKind::DeleteEntry ||
            !key.startsWith(QLatin1Char('e')))
            return;
        // Drops the leading e: the key e42 gives entry id 42.
        const std::int64_t id = key.mid(1).toLongLong();
        runGuarded(QStringLiteral("Escrow: delete entry"), [&] { askDeleteEntry(id); });
    });
    // A cushion change only recomputes the figures; nothing is saved until Apply is pressed.
    connect(cushion_, &QComboBox::currentIndexChanged, this,
            guardedAction([this] { render(); }, QStringLiteral("Escrow: cushion")));
    connect(useRequired_, &QCheckBox::toggled, this,
            guardedAction([this] { render(); }, QStringLiteral("Escrow: using required")));
    connect(apply_, &QPushButton::clicked, this,
            guardedAction([this] { apply(); }, QStringLiteral("Escrow: apply")));
    connect(turnOff_, &QPushButton::clicked, this,
            guardedAction([this] { turnOff(); }, QStringLiteral("Escrow: turn off")));
    connect(addBill_, &QPushButton::clicked, this,
            guardedAction(
                [this] {
                    EscrowItem fresh;
                    // A new bill starts with its next due date three months after today and every
                    // other member at its default.
                    fresh.firstDueDate = addMonths(todayIso(), 3);
                    openBillForm(fresh);
                },
                QStringLiteral("Escrow: add bill")));
    connect(saveBillButton_, &QPushButton::clicked, this,
            guardedAction([this] { saveBill(); }, QStringLiteral("Escrow: save bill")));
    // DateField is cast to QLineEdit so it fits the same list; Enter in any bill field saves just
    // as the Save button does.
    for (QLineEdit* e :
         {billDescription_, billPayee_, billAmount_, static_cast<QLineEdit*>(billDue_)})
        connect(e, &QLineEdit::returnPressed, this,
                guardedAction([this] { saveBill(); }, QStringLiteral("Escrow: save bill")));
    connect(cancelBill_, &QPushButton::clicked, this, [this] {
        billForm_->hide();
        error_->clear();  // the form's refusal goes with the form
        // Focus moves to Add bill because the field that held it has just been hidden.
        addBill_->setFocus(Qt::OtherFocusReason);
    });
    // Escape in the bill form cancels it, as Cancel does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), billForm_);
    escape->setObjectName(QStringLiteral("billFormEscape"));
    // The shortcut fires only while focus is inside the bill form, so Escape elsewhere on the page
    // is left alone.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, cancelBill_, &QPushButton::click);
    connect(recordType_, &QComboBox::currentIndexChanged, this,
            guardedAction([this] { typeChanged(); }, QStringLiteral("Escrow: type")));
    // activated fires only on a user's choice, not when reloadRows refills the combo or a binder
    // sets its index, so only picking a bill by hand prefills the entry.
    connect(recordBill_, &QComboBox::activated, this,
            guardedAction([this] { billChosen(); }, QStringLiteral("Escrow: bill")));
    connect(recordButton_, &QPushButton::clicked, this,
            guardedAction([this] { record(); }, QStringLiteral("Escrow: record")));
    for (QLineEdit* e :
         {recordAmount_, recordPayee_, recordMemo_, static_cast<QLineEdit*>(recordDate_)})
        connect(e, &QLineEdit::returnPressed, this,
                guardedAction([this] { record(); }, QStringLiteral("Escrow: record")));
}

void EscrowPanel::setInputs(const Loan& loan, const QList<LoanEvent>& events, const QString& asOf,
                            Cents escrowNow) {
    // loan_ still holds id 0 until the first call, which is how the first call is told apart.
    const bool first = loan_.id == 0;
    const bool reread = first || loan.id != loan_.id;
    loan_ = loan;
    events_ = events;
    asOf_ = asOf;
    escrowNow_ = escrowNow;
    // The cushion is taken from the loan only on the first call; later calls keep what the user
    // chose, even unapplied. The blocker stops currentIndexChanged from rendering here, before
    // reloadRows has read this loan's bills; render runs once at the end anyway.
    if (first) {
        const int i = cushion_->findData(loan.escrow_cushion_months);
        const QSignalBlocker block(cushion_);
        cushion_->setCurrentIndex(i < 0 ? 0 : i);
    }
    // Bills and entries are read again only for a new loan; updates for the same loan re-render
    // from the rows already held, and saves reload through showSaved.
    if (reread) reloadRows();
    render();
}

void EscrowPanel::reloadRows() {
    try {
        items_ = listEscrowItems(loan_.id);
        escrowEvents_ = listEscrowEvents(loan_.id);
        loadFailure_->clear();
    } catch (const std::exception& e) {
        // On failure both lists are emptied rather than keeping rows read for an earlier loan.
        items_.clear();
        escrowEvents_.clear();
        loadFailure_->show(e, QStringLiteral("The escrow bills and entries"));
    }
    // The blocker keeps the clear and refill from emitting the combo's signals.
    const QSignalBlocker block(recordBill_);
    const QVariant keep = recordBill_->currentData();
    recordBill_->clear();
    // Other… is always the first item and carries no data, which the record binder and billChosen
    // both read as no bill.
    recordBill_->addItem(QStringLiteral("Other…"));
    for (const EscrowItem& item : std::as_const(items_))
        recordBill_->addItem(item.description, QVariant::fromValue<qint64>(item.id));
    // The chosen bill is kept by its id across the refill; if that bill was deleted, findData
    // gives -1 and Other… is selected. With Other… chosen before, keep is invalid and index 0 is
    // chosen directly.
    const int i = keep.isValid() ? recordBill_->findData(keep) : 0;
    recordBill_->setCurrentIndex(i < 0 ? 0 : i);
}

// Runs after each save that changes bills or entries: rows are read anew, every figure and table
// recomputed, and then the owner is told through changed.
void EscrowPanel::showSaved() {
    reloadRows();
    render();
    Q_EMIT changed();
}

// Takes the loan's due dates that fall strictly after asOf_, at most 12 of them. The dates are ISO
// strings, so text comparison follows date order, and a due date equal to asOf_ counts as already
// past.
QStringList EscrowPanel::payDates() const {
    QStringList out;
    for (const QString& d : dueDates(loanTerms(loan_), loan_.term_months)) {
        if (d <= asOf_) continue;
        out << d;
        if (out.size() == 12) break;
    }
    return out;
}

void EscrowPanel::render() {
    const QStringList dates = payDates();
    const EscrowLedger ledger = escrowLedger(escrowEntries(events_, escrowEvents_), asOf_);
    const Cents yearly = annualEscrowCents(items_);
    const int cushion = cushion_->currentData().toInt();
    // Stored in the member because apply saves its monthly amount, and the lump-sum notice below
    // reads it too.
    required_ = requiredEscrow(items_, cushion, asOf_, ledger.balance, dates);
    const Cents req = required_.monthlyCents;
    const Cents now = escrowNow_;
    // The projection at the current amount is always made: it drives the Lowest balance card and
    // the shortfall notice whatever the checkbox says.
    const EscrowProjection atCurrent = projectEscrow(asOf_, items_, dates, now, ledger.balance);
    const bool useRequired = useRequired_->isChecked();
    const Cents used = useRequired ? req : now;
    // Only with the box checked is a second projection made, at the required amount, and it feeds
    // just the table.
    const EscrowProjection shown =
        useRequired ? projectEscrow(asOf_, items_, dates, req, ledger.balance) : atCurrent;

    cardBalance_->setFigure(formatMoney(ledger.balance));
    cardYearly_->setFigure(formatMoney(yearly));
    // Yearly bills divided by 12 and rounded to the nearest cent: 100000 cents a year gives
    // 8333.33, shown as 8333 cents.
    cardYearly_->setSmallText(formatMoney(static_cast<Cents>(std::llround(double(yearly) / 12.0))) +
                              QStringLiteral("/month steady"));
    cardNow_->setFigure(formatMoney(now));
    cardNow_->setSmallText(QStringLiteral("total payment ") +
                           formatMoney(loan_.payment_cents + now));
    cardRequired_->setFigure(formatMoney(req));
    cardRequired_->setSmallText(QStringLiteral("new total payment ") +
                                formatMoney(loan_.payment_cents + req));
    // Outlined while the amount collected differs from the one required; setAlert restyles.
    cardRequired_->setProperty("outlined", req != now);
    cardRequired_->setAlert(false);
    cardLowest_->setFigure(formatMoney(atCurrent.minBalance));
    // Red only when the lowest balance drops below zero; otherwise a default QColor is passed.
    cardLowest_->setFigureColor(atCurrent.minBalance < 0 ? style::color::danger : QColor());
    cardLowest_->setSmallText(QStringLiteral("at the current amount"));
    cards_->place();  // the figures' widths may have changed

    // The shortfall notice appears only when there are bills, the same condition under which Apply
    // is enabled to offer the fix it names.
    if (atCurrent.minBalance < 0 && !items_.isEmpty())
        shortNotice_->setText(QStringLiteral("At ") + formatMoney(now) +
                              QStringLiteral(" a month the escrow would run short by ") +
                              formatMoney(-atCurrent.minBalance) + QStringLiteral(" (around ") +
                              atCurrent.minDate.value_or(QString()) +
                              QStringLiteral("). Apply the required amount to fix it."));
    else
        shortNotice_->clear();
    if (required_.lumpSumCents > 0)
        lumpNotice_->setText(
            QStringLiteral("A bill is due before the next payment, so monthly payments "
                           "can't cover it. Deposit ") +
            formatMoney(required_.lumpSumCents) +
            QStringLiteral(" into escrow first (Record → Deposit)."));
    else
        lumpNotice_->clear();

    apply_->setText(QStringLiteral("Apply required escrow: ") + formatMoney(req) +
                    QStringLiteral("/mo"));
    // Without bills there is nothing to base an amount on, so Apply is disabled; apply() checks
    // the same condition itself.
    apply_->setEnabled(!items_.isEmpty());
    applyNote_->setText(
        QStringLiteral("The amount is the smallest that keeps the balance from going "
                       "below ") +
        (cushion > 0 ? QStringLiteral("the cushion") : QStringLiteral("zero")) +
        QStringLiteral(" for the next 12 months, and at least yearly bills ÷ 12."));

    // Bills.
    QList<TextRow> billRows;
    for (const EscrowItem& item : std::as_const(items_)) {
        TextRow r{{item.description, item.payee, frequencyLabel(item.frequency), item.firstDueDate,
                   formatCents(item.amountCents), QString()}};
        // The key is the bill id that the row-action handler reads back.
        r.key = QString::number(item.id);
        billRows << r;
    }
    billsModel_->setRows(billRows);
    fitTableColumns(bills_, {0, 1});

    // Next 12 months.
    useRequired_->setText(QStringLiteral("using required amount (") + formatMoney(used) +
                          QLatin1Char(')'));
    QList<TextRow> projRows;
    for (const EscrowProjectionRow& row : shown.rows) {
        QStringList activity;
        // The Activity cell lists Escrow payment when money comes in, then each bill as
        // description — payee, or the description alone when the payee is blank, all joined with a
        // middle dot.
        if (row.depositCents > 0) activity << QStringLiteral("Escrow payment");
        Cents out = 0;
        for (const EscrowBill& bill : row.bills) {
            activity << (bill.payee.isEmpty()
                             ? bill.description
                             : bill.description + QStringLiteral(" — ") + bill.payee);
            // Out is the sum of every bill due on that date: two bills of 1200 and 800 cents give
            // an Out cell of 2000 cents.
            out += bill.amountCents;
        }
        TextRow r{{row.date, activity.join(QStringLiteral(" · ")), blankIfZero(row.depositCents),
                   blankIfZero(out), formatCents(row.balance)}};
        // Column 4 is Balance; a negative balance is marked red in both this table and the
        // activity table.
        if (row.balance < 0) r.redCells << 4;
        projRows << r;
    }
    projectionModel_->setRows(projRows);
    fitTableColumns(projection_, {1});

    // Escrow account activity.
    QList<TextRow> actRows;
    for (const EscrowLedgerLine& line : ledger.lines) {
        TextRow r{{line.date, line.description, blankIfZero(line.inCents),
                   blankIfZero(line.outCents), formatCents(line.balance), QString()}};
        if (line.balance < 0) r.redCells << 4;
        // The ledger's own key goes on the row; keys starting with e are the panel's entries, the
        // only ones the row actions let the user delete.
        r.key = line.key;
        actRows << r;
    }
    activityModel_->setRows(actRows);
    fitTableColumns(activity_, {1});
}

void EscrowPanel::apply() {
    if (items_.isEmpty()) return;
    error_->clear();
    notice_->clear();
    // Uses the required_ from the last render, which ran after the latest cushion change, so the
    // saved amount and the saved cushion agree.
    const Cents req = required_.monthlyCents;
    EscrowSettingsChange c;
    c.monthlyCents = req;
    c.cushionMonths = cushion_->currentData().toInt();
    // The new amount takes effect from asOf_.
    c.effective = asOf_;
    if (!tryAction(error_, QStringLiteral("apply the escrow settings"),
                   [&] { saveEscrowSettings(loan_.id, c); }))
        return;
    notice_->setText(QStringLiteral("Escrow payment set to ") + formatMoney(req) +
                     QStringLiteral(". New monthly payment: ") +
                     formatMoney(loan_.payment_cents + req) + QLatin1Char('.'));
    // Unlike showSaved, rows are not reloaded or re-rendered here; only changed is emitted.
    Q_EMIT changed();
}

void EscrowPanel::turnOff() {
    error_->clear();
    EscrowSettingsChange c;
    // Only enabled is set, to false; every other member keeps the struct's default, and no
    // confirmation is asked first.
    c.enabled = false;
    if (!tryAction(error_, QStringLiteral("turn off escrow"),
                   [&] { saveEscrowSettings(loan_.id, c); }))
        return;
    Q_EMIT changed();
}

void EscrowPanel::openBillForm(const EscrowItem& item) {
    // draft_ keeps the whole bill as opened, so saveBill starts from it and only the bound fields
    // are overwritten by what was typed.
    draft_ = escrowBillInput(item);
    error_->clear();
    billFields_.load(draft_);
    billForm_->show();
    // Marked clean after loading, so the opened bill's own values do not count as typed work.
    if (FormTracker* form = FormTracker::of(billForm_)) form->markClean();
    billDescription_->setFocus();
}

void EscrowPanel::saveBill() {
    // With the form hidden there is no opened bill to start from, so a stray Save or Enter does
    // nothing.
    if (!billForm_->isVisible()) return;
    error_->clear();
    // The panel gathers the form; loans/escrow holds the rules of a bill.
    EscrowBillInput bill = draft_;
    billFields_.store(bill);
    if (!tryAction(error_, QStringLiteral("save the bill"),
                   [&] { saveEscrowBill(loan_.id, bill); }))
        return;
    // The form is hidden only after a successful save; a refused one leaves it open with what was
    // typed.
    billForm_->hide();
    error_->clear();
    showSaved();
}

void EscrowPanel::askDeleteBill(const EscrowItem& item) {
    ConfirmOptions o;
    o.title = QStringLiteral("Delete this bill?");
    o.confirmLabel = QStringLiteral("Delete");
    o.danger = true;
    o.body = {item.description +
              QStringLiteral(" will no longer be counted in the escrow calculation. "
                             "Past payments are kept.")};
    // Only the id is captured: the item reference can be to a copy that is gone by the time the
    // prompt is answered.
    const std::int64_t id = item.id;
    confirm(o, [this, id] {
        if (tryAction(error_, QStringLiteral("delete the bill"), [&] { deleteEscrowItem(id); }))
            showSaved();
    });
}

void EscrowPanel::typeChanged() {
    // Index 0 is Pay a bill in kRecordKinds, the only type that names a bill and a payee; hidden
    // fields keep their text and are still stored into the entry.
    const bool payBill = recordType_->currentIndex() == 0;
    recordBillBox_->setVisible(payBill);
    recordPayeeBox_->setVisible(payBill);
}

void EscrowPanel::billChosen() {
    const QVariant id = recordBill_->currentData();
    // Other… carries no data, so choosing it leaves the typed fields as they are.
    if (!id.isValid()) return;
    for (const EscrowItem& item : std::as_const(items_))
        if (item.id == id.toLongLong()) {
            // Commas are removed from the formatted amount, so text such as 1,250.00 goes into the
            // field as 1250.00.
            recordAmount_->setText(formatCents(item.amountCents).remove(QLatin1Char(',')));
            recordPayee_->setText(item.payee);
            // The bill's description becomes the memo, and its payee the Paid to field; all three
            // can be changed before recording.
            recordMemo_->setText(item.description);
        }
}

int EscrowPanel::recordKindIndex() const {
    // Clamped into kRecordKinds, so an empty combo's -1 reads as 0 and no index past the table is
    // ever used.
    return std::clamp(recordType_->currentIndex(), 0, int(std::size(kRecordKinds)) - 1);
}

void EscrowPanel::record() {
    error_->clear();
    notice_->clear();
    // The panel gathers the entry as typed; loans/escrow holds its rules.
    EscrowRecordInput in;
    recordFields_.store(in);
    // Stays 0 unless recordEscrowEntry succeeds; the success message shows the amount it returns
    // rather than the typed text.
    Cents recorded = 0;
    // Refused or failed, the form keeps what was typed.
    if (!tryAction(error_, QStringLiteral("record the escrow entry"),
                   [&] { recorded = recordEscrowEntry(loan_.id, in, events_); }))
        return;
    // The message begins with the done text of the recorded kind, looked up again through
    // kindIndex.
    notice_->setText(QString::fromUtf8(kRecordKinds[kindIndex(in.kind)].done) +
                     QStringLiteral(": ") + formatMoney(recorded) + QLatin1Char('.'));
    // The next entry keeps the type and the date; what was particular to this one goes.
    EscrowRecordInput next;
    next.kind = in.kind;
    next.date = in.date;
    // The empty itemId sends the bill back to Other…, and amount, payee and memo are cleared,
    // while type and date stay as they were.
    recordFields_.load(next);
    // Marked clean so the emptied form counts as no unsaved work.
    recordTracker_->markClean();
    showSaved();
}

void EscrowPanel::askDeleteEntry(std::int64_t escrowEventId) {
    ConfirmOptions o;
    o.title = QStringLiteral("Delete this escrow entry?");
    o.confirmLabel = QStringLiteral("Delete");
    o.danger = true;
    o.body = {
        QStringLiteral("The escrow balance is recalculated. If deleting it would make the "
                       "balance negative at any point, it's blocked.")};
    confirm(o, [this, escrowEventId] {
        // Messages are cleared only once the user confirms, so a cancelled prompt leaves them as
        // they were.
        error_->clear();
        notice_->clear();
        if (tryAction(error_, QStringLiteral("delete the escrow entry"),
                      [&] { deleteEscrowEvent(loan_.id, escrowEventId, events_); }))
            showSaved();
    });
}

void EscrowPanel::confirm(const ConfirmOptions& options, std::function<void()> action) {
    // One prompt is made on first use and reused by every later confirmation of the panel.
    if (!prompt_) prompt_ = new ConfirmPrompt(this, QStringLiteral("Escrow: confirmed"));
    prompt_->ask(options, std::move(action));
}

}  // namespace tallivo
