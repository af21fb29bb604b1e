/*
 * Runs the Bank Accounts screen: a table of accounts with per-row actions, and a RecordEditor form
 * that replaces the list while an account is added or edited. The constructor builds both views,
 * then reload() reads the accounts and the key status and runBackfill() reports accounts that
 * share routing and account numbers. openForm() turns an Account into an AccountFormInput, and the
 * FormBinding entries set up in buildForm() copy it into the widgets. save() copies the widgets
 * back into a record, submits it, then closes the form and reloads the list. Co-holder rows and
 * the signature image live in members (coHolders_, signature_) outside plain field bindings, so
 * their own bindings and helpers must keep coHolders_ in step with the widgets in coHolderBox_.
 */
#include "ui/pages/accounts_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "accounts/key_status.h"
#include "checks/check_renderer.h"
#include "core/format/money.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"
#include "ui/error_guard.h"
#include "ui/models/accounts_model.h"
#include "ui/page.h"
#include "ui/pages/pages.h"
#include "ui/style.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/editor_card.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/form_tracker.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/masked_field.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/money_field.h"
#include "ui/widgets/phone_input.h"

namespace tallivo {

namespace {

// The joiner choices in every co-holder row; addCoHolderRow() falls back to the first one, "and",
// for a stored joiner not in this list.
const QStringList kJoiners{QStringLiteral("and"), QStringLiteral("or"), QStringLiteral("and/or")};

// Decodes the base64 part after the first comma; the media type before it is ignored and
// loadFromData() judges the format from the bytes, so a non-"data:" string, a missing comma or
// undecodable data gives a null pixmap.
QPixmap pixmapFromDataUrl(const QString& url) {
    const int comma = url.indexOf(QLatin1Char(','));
    QPixmap pm;
    // indexOf() gives -1 when there is no comma, so comma > 0 also rejects a string with no comma
    // at all.
    if (url.startsWith(QLatin1String("data:")) && comma > 0)
        pm.loadFromData(QByteArray::fromBase64(url.mid(comma + 1).toLatin1()));
    return pm;
}

}  // namespace

// Builds the heading, the backfill warning, the list and the form in layout order; reload() and
// runBackfill() run last, once every widget they touch exists.
AccountsPage::AccountsPage(QWidget* parent) : Page(QStringLiteral("accountsPage"), parent) {
    QVBoxLayout* page = body();
    addHeading(QStringLiteral("Bank Accounts"), QStringLiteral("accountsHeading"));
    addButton_ = new QPushButton(QStringLiteral("Add account"), this);
    addButton_->setObjectName(QStringLiteral("addAccount"));
    addButton_->setAccessibleName(QStringLiteral("Add account"));
    style::makePrimary(addButton_);
    headingSlot()->addWidget(addButton_);

    // Stays empty unless runBackfill() finds clashes; closeForm() shows it again only when it
    // holds text.
    backfill_ = new MessageArea(MessageArea::Kind::Warning, this);
    backfill_->setObjectName(QStringLiteral("backfillNotice"));
    page->addWidget(backfill_);

    // --- the list ---
    listBox_ = new QWidget(this);
    auto* listLay = new QVBoxLayout(listBox_);
    listLay->setContentsMargins(0, 0, 0, 0);
    listLay->setSpacing(12);
    listError_ = new MessageArea(MessageArea::Kind::Error, listBox_);
    listError_->setObjectName(QStringLiteral("accountsListError"));
    listLay->addWidget(listError_);
    // Offered only while the key is missing and numbers are stored under it (see reload()).
    newKey_ = new QPushButton(QStringLiteral("Start a new key…"), listBox_);
    newKey_->setObjectName(QStringLiteral("startNewKey"));
    newKey_->setAccessibleName(QStringLiteral("Start a new key"));
    style::makeSecondary(newKey_);
    newKey_->hide();
    listLay->addWidget(newKey_, 0, Qt::AlignLeft);
    connect(newKey_, &QPushButton::clicked, this, guardedAction([this] { confirmNewKey(); }));
    model_ = new AccountsModel(this);
    table_ = new DataTable(listBox_);
    table_->setObjectName(QStringLiteral("accountsTable"));
    table_->setAccessibleName(QStringLiteral("Bank accounts"));
    table_->setModel(model_);
    // A click on the link drawn in the Bank column opens the stored address; url is captured by
    // reference, which holds because runGuarded runs the lambda before returning.
    delegate_ = new AccountsDelegate(
        [this](const QString& url) {
            runGuarded(QStringLiteral("Accounts: open web address"),
                       [&] { openStoredWebsite(url); });
        },
        table_);
    table_->setItemDelegate(delegate_);
    table_->setFitToRows(true);
    table_->setEmptyText(QStringLiteral("No accounts yet"));
    table_->verticalHeader()->setDefaultSectionSize(52);
    auto* header = table_->horizontalHeader();
    header->setStretchLastSection(false);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Actions are built per row from that account: Edit on Return, a Deactivate or Activate label
    // that follows is_active on Ctrl+D, and Open web address only for a non-blank stored address.
    // A row out of range gets none.
    table_->setRowActions(AccountsModel::ColActions, [this](int row) {
        QList<RowAction> out;
        if (row < 0 || row >= model_->rowCount()) return out;
        const Account& a = model_->account(row);
        out.append(
            {int(RowActionKind::Edit), QStringLiteral("Edit"), QKeySequence(Qt::Key_Return)});
        out.append({int(RowActionKind::ToggleActive),
                    a.is_active ? QStringLiteral("Deactivate") : QStringLiteral("Activate"),
                    QKeySequence(Qt::CTRL | Qt::Key_D)});
        // The link in the Bank column, for the keyboard.
        if (!a.bank_website.trimmed().isEmpty())
            out.append({int(RowActionKind::OpenWebsite), QStringLiteral("Open web address")});
        return out;
    });
    // Text stretches; the short figures take the width of their content.
    for (int c : {AccountsModel::ColName, AccountsModel::ColHolders, AccountsModel::ColBank})
        header->setSectionResizeMode(c, QHeaderView::Stretch);
    header->setSectionResizeMode(AccountsModel::ColAccount, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(AccountsModel::ColNext, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(AccountsModel::ColActions, QHeaderView::Fixed);
    listLay->addWidget(table_);
    page->addWidget(listBox_);

    buildForm();
    page->addWidget(form_);
    page->addStretch(1);

    // The account is copied rather than held by reference, so acc stays valid after reload() in
    // the ToggleActive case hands the model a new list.
    connect(table_, &DataTable::rowActionTriggered, this, [this](int row, int action) {
        if (row < 0 || row >= model_->rowCount()) return;
        const Account acc = model_->account(row);
        runGuarded(QStringLiteral("Accounts: row action"), [&] {
            switch (RowActionKind(action)) {
                case RowActionKind::Edit:
                    openForm(acc);
                    return;
                case RowActionKind::OpenWebsite:
                    openStoredWebsite(acc.bank_website);
                    return;
                case RowActionKind::ToggleActive:
                    listError_->clear();
                    // The status flips to the opposite of the copied is_active; the list is read
                    // again only when tryAction reports success, and otherwise its message stays
                    // in listError_.
                    if (tryAction(listError_, QStringLiteral("change the account's status"),
                                  [&] { setAccountActive(acc.id, !acc.is_active); }))
                        reload();
                    return;
            }
        });
    });
    connect(addButton_, &QPushButton::clicked, this,
            guardedAction([this] { openForm(std::nullopt); }, QStringLiteral("Add account")));

    // Nothing is added to a list that could not be read.
    setLoadMessageArea(listError_);
    addWriteActions({addButton_});
    // The list is read before the backfill check, so a load failure is reported in listError_
    // first.
    reload();
    runBackfill();
}

// Every field is tied to its member of AccountFormInput once, here; opening the form and
// saving it copy whole records.
void AccountsPage::buildForm() {
    form_ = new RecordEditor<AccountFormInput>({.card = QStringLiteral("accountForm"),
                                                .heading = QStringLiteral("accountFormHeading"),
                                                .badge = QStringLiteral("accountFormBadge"),
                                                .error = QStringLiteral("accountError"),
                                                .save = QStringLiteral("accountSave"),
                                                .cancel = QStringLiteral("accountCancel")},
                                               this);
    form_->setMaximumWidth(820);
    // Every bind() call below adds to this binding; the form's setForm() and readForm() go through
    // it.
    FormBinding<AccountFormInput>& bind = form_->fields();
    using In = AccountFormInput;

    // Kept as a member because openForm() gives it the focus.
    name_ = lineEdit(QStringLiteral("accountName"), QStringLiteral("Operating"), form_);
    auto* type = new QComboBox(form_);
    type->setObjectName(QStringLiteral("accountType"));
    type->addItems({QStringLiteral("checking"), QStringLiteral("savings")});
    form_->addPair(new FormField(QStringLiteral("Account nickname"), name_, form_),
                   new FormField(QStringLiteral("Type"), type, form_));
    bind.bind(&In::name, name_);
    bind.bind(&In::accountType, type);

    form_->addFull(sectionTitle(QStringLiteral("Account holder (printed on check)"), form_));
    auto* holderName = lineEdit(QStringLiteral("holderName"), QString(), form_);
    form_->addFull(new FormField(QStringLiteral("Name"), holderName, form_));
    bind.bind(&In::holderName, holderName);

    auto* coBox = new QWidget(form_);
    coBox->setObjectName(QStringLiteral("coHolderRows"));
    coHolderBox_ = new QVBoxLayout(coBox);
    coHolderBox_->setContentsMargins(0, 0, 0, 0);
    coHolderBox_->setSpacing(6);
    form_->addFull(coBox);
    coHolderHint_ = hintLabel(
        QStringLiteral("Each extra name prints on its own line under the first, starting with its "
                       "joiner, for example \"and Jane Smith\"."),
        form_);
    coHolderHint_->setObjectName(QStringLiteral("coHolderHint"));
    form_->addFull(coHolderHint_);
    addCoHolder_ = new QPushButton(QStringLiteral("+ Add another account holder"), form_);
    addCoHolder_->setObjectName(QStringLiteral("addCoHolder"));
    style::makeLinkButton(addCoHolder_);
    auto* holderRow = new QHBoxLayout;
    holderRow->addWidget(addCoHolder_);
    holderRow->addStretch(1);
    form_->addFull(holderRow);
    // Loading replaces all co-holder rows; storing rebuilds the list from the live rows in display
    // order, so removed rows are gone and the order is the order shown.
    bind.bind([this](const In& in) { setCoHolderRows(in.coHolderRows); },
              [this](In& in) {
                  in.coHolderRows.clear();
                  for (const CoHolderRow& r : std::as_const(coHolders_))
                      in.coHolderRows.append(CoHolder{r.joiner->currentText(), r.name->text()});
              });

    const AddressFields holder = addressFields(QStringLiteral("holder"), form_);
    auto* holderPhone = phoneField(QStringLiteral("holderPhone"), form_);
    form_->addPair(new FormField(QStringLiteral("Address"), holder.address1, form_),
                   new FormField(QStringLiteral("Address 2"), holder.address2, form_));
    form_->addPair(new FormField(QString(), holder.cityRow, form_),
                   new FormField(QStringLiteral("Phone (optional)"), holderPhone, form_));
    bind.bind(&In::holderAddress1, holder.address1);
    bind.bind(&In::holderAddress2, holder.address2);
    bind.bind(&In::holderCity, holder.city);
    bind.bind(&In::holderState, holder.state);
    bind.bind(&In::holderZip, holder.zip);
    bind.bind(&In::holderPhone, holderPhone);

    form_->addFull(sectionTitle(QStringLiteral("Bank"), form_));
    auto* bankName = lineEdit(QStringLiteral("bankName"), QString(), form_);
    auto* webRow = new QWidget(form_);
    auto* webLay = new QHBoxLayout(webRow);
    webLay->setContentsMargins(0, 0, 0, 0);
    webLay->setSpacing(8);
    // Kept as a member so the Open button can follow its text and save() can write back a changed
    // address.
    bankWebsite_ =
        lineEdit(QStringLiteral("bankWebsite"), QStringLiteral("www.examplebank.com"), webRow);
    bankWebsite_->setAccessibleName(QStringLiteral("Bank web address"));
    openWebsite_ = new QPushButton(QStringLiteral("Open"), webRow);
    openWebsite_->setObjectName(QStringLiteral("openWebsite"));
    openWebsite_->setAccessibleName(QStringLiteral("Open bank web address"));
    style::makeSecondary(openWebsite_);
    openWebsite_->hide();
    webLay->addWidget(bankWebsite_, 1);
    webLay->addWidget(openWebsite_);
    form_->addPair(new FormField(QStringLiteral("Bank name"), bankName, form_),
                   new FormField(QStringLiteral("Bank web address"), webRow, form_));
    bind.bind(&In::bankName, bankName);
    bind.bind(&In::bankWebsite, bankWebsite_);

    auto* printAddress =
        new QCheckBox(QStringLiteral(" Print the bank's address on checks"), form_);
    printAddress->setObjectName(QStringLiteral("printBankAddress"));
    auto* printWebsite =
        new QCheckBox(QStringLiteral(" Print the bank's web address on checks"), form_);
    printWebsite->setObjectName(QStringLiteral("printBankWebsite"));
    form_->addFull(printAddress);
    form_->addFull(printWebsite);
    form_->addFull(
        hintLabel(QStringLiteral("Match your check stock: some print the address, some the web "
                                 "address instead, some both. Neither is printed unless ticked."),
                  form_));
    bind.bind(&In::printBankAddress, printAddress);
    bind.bind(&In::printBankWebsite, printWebsite);

    const AddressFields bank = addressFields(QStringLiteral("bank"), form_, false);
    form_->addPair(new FormField(QStringLiteral("Bank address"), bank.address1, form_),
                   new FormField(QString(), bank.cityRow, form_));
    bind.bind(&In::bankAddress1, bank.address1);
    bind.bind(&In::bankCity, bank.city);
    bind.bind(&In::bankState, bank.state);
    bind.bind(&In::bankZip, bank.zip);

    auto* routing = lineEdit(QStringLiteral("routingNumber"), QString(), form_);
    // A routing number has nine digits; longer input is cut off while typing.
    routing->setMaxLength(9);
    routing->setFont(style::monospaceFont());
    auto* fractional = lineEdit(QStringLiteral("fractionalRouting"), QString(), form_);
    form_->addPair(
        new FormField(QStringLiteral("Routing number"), routing, form_),
        new FormField(QStringLiteral("Fractional routing (e.g. 12-345/6789)"), fractional, form_));
    bind.bind(&In::routingNumber, routing);
    bind.bind(&In::fractionalRouting, fractional);

    // A stored number is never shown: the form opens with both number fields empty.
    auto* accountNumber = new MaskedField(form_);
    accountNumber->setObjectName(QStringLiteral("accountNumber"));
    auto* confirmNumber = new MaskedField(form_);
    confirmNumber->setObjectName(QStringLiteral("confirmAccountNumber"));
    // Kept as a member so openForm() can change its label between adding and editing.
    accountNumberField_ = new FormField(QStringLiteral("Account number"), accountNumber, form_);
    form_->addPair(accountNumberField_,
                   new FormField(QStringLiteral("Confirm account number"), confirmNumber, form_));
    bind.bind(&In::accountNumber, accountNumber);
    bind.bind(&In::confirmAccountNumber, confirmNumber);

    nextCheck_ = lineEdit(QStringLiteral("nextCheckNumber"), QString(), form_);
    // Up to 15 digits, empty included, so the field can be cleared while typing; save() then
    // demands a whole number of at least 1.
    nextCheck_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{0,15}")), nextCheck_));
    nextCheck_->setInputMethodHints(Qt::ImhDigitsOnly);
    nextCheckField_ = new FormField(QStringLiteral("Next check number"), nextCheck_, form_);
    auto* openingBalance = moneyField(QStringLiteral("openingBalance"), form_);
    form_->addPair(nextCheckField_,
                   new FormField(QStringLiteral("Opening balance"), openingBalance, form_));
    // Storing uses toLongLong(), which gives 0 for empty text; save() rejects that case before
    // readForm() runs.
    bind.bind([this](const In& in) { nextCheck_->setText(QString::number(in.nextCheckNumber)); },
              [this](In& in) { in.nextCheckNumber = nextCheck_->text().toLongLong(); });
    bind.bind(&In::openingBalance, openingBalance);

    auto* sigBox = new QWidget(form_);
    auto* sigLay = new QVBoxLayout(sigBox);
    sigLay->setContentsMargins(0, 0, 0, 0);
    sigLay->setSpacing(6);
    auto* sigRow = new QHBoxLayout;
    auto* chooseSig = new QPushButton(QStringLiteral("Choose image…"), sigBox);
    chooseSig->setObjectName(QStringLiteral("chooseSignature"));
    chooseSig->setAccessibleName(QStringLiteral("Signature image (PNG, <500KB)"));
    style::makeSecondary(chooseSig);
    signatureName_ = new QLabel(QStringLiteral("No image chosen"), sigBox);
    signatureName_->setObjectName(QStringLiteral("signatureFile"));
    signatureName_->setTextFormat(Qt::PlainText);
    style::makeMuted(signatureName_);
    sigRow->addWidget(chooseSig);
    sigRow->addWidget(signatureName_, 1);
    sigLay->addLayout(sigRow);
    signaturePreview_ = new QLabel(sigBox);
    signaturePreview_->setObjectName(QStringLiteral("signaturePreview"));
    signaturePreview_->setAccessibleName(QStringLiteral("Signature preview"));
    signaturePreview_->hide();
    sigLay->addWidget(signaturePreview_, 0, Qt::AlignLeft);
    form_->addFull(new FormField(QStringLiteral("Signature image (PNG, <500KB)"), sigBox, form_));
    // Loading takes the stored data URL and labels it "Stored signature" or "No image chosen";
    // storing writes back whatever signature_ holds, including a newly chosen image.
    bind.bind(
        [this](const In& in) {
            signature_ = in.signatureDataUrl;
            signatureName_->setText(signature_ ? QStringLiteral("Stored signature")
                                               : QStringLiteral("No image chosen"));
            showSignature();
        },
        [this](In& in) { in.signatureDataUrl = signature_; });
    // The chosen image is held outside any field.
    form_->tracker()->addValue([this] { return signature_.value_or(QString()); });

    auto* isDefault = new QCheckBox(QStringLiteral(" Default account"), form_);
    isDefault->setObjectName(QStringLiteral("isDefault"));
    form_->addFull(isDefault);
    bind.bind(&In::isDefault, isDefault);

    // A new row starts with "and" and an empty name, and the focus goes to the last row's name
    // field, which is the row just added.
    connect(addCoHolder_, &QPushButton::clicked, this, guardedAction([this] {
                addCoHolderRow(CoHolder{QStringLiteral("and"), QString()});
                coHolders_.last().name->setFocus(Qt::OtherFocusReason);
            }));
    // The Open button appears only while the typed address has something other than spaces.
    connect(bankWebsite_, &QLineEdit::textChanged, this,
            [this](const QString& t) { openWebsite_->setVisible(!t.trimmed().isEmpty()); });
    connect(openWebsite_, &QPushButton::clicked, this,
            guardedAction([this] { openTypedWebsite(); }));
    connect(chooseSig, &QPushButton::clicked, this, guardedAction([this] { chooseSignature(); }));
    connect(form_->saveButton(), &QPushButton::clicked, this, guardedAction([this] { save(); }));
    connect(form_->cancelButton(), &QPushButton::clicked, this,
            guardedAction([this] { closeForm(); }));
    // Editing the number clears the problem save() showed for it.
    connect(nextCheck_, &QLineEdit::textEdited, this, [this] { nextCheckField_->setProblem({}); });
}

// The form counts as open whenever it is not hidden.
bool AccountsPage::formOpen() const { return !form_->isHidden(); }

// Linear search by id; gives -1 when no row holds that account.
int AccountsPage::rowOf(qint64 id) const {
    for (int r = 0; r < model_->rowCount(); ++r)
        if (model_->account(r).id == id) return r;
    return -1;
}

// Asks the delegate where the bank link is drawn inside that row's Bank cell, from the cell's
// on-screen rect and the table font.
QRect AccountsPage::bankLinkRect(int row) const {
    const QModelIndex index = model_->index(row, AccountsModel::ColBank);
    return delegate_->linkRect(table_->visualRect(index), index, table_->font());
}

// Clears the old message, reads the accounts and hands them to the model; after a failed read the
// model gets an empty list and the table's empty text says the accounts could not be loaded.
void AccountsPage::reload() {
    listError_->clear();
    bool listed = true;
    QList<Account> accounts;
    try {
        accounts = listAccounts(true);
        clearLoadFailure();
    } catch (const std::exception& e) {
        showLoadFailure(e, QStringLiteral("The bank accounts"));
        listed = false;
    }
    table_->setEmptyText(listed ? QStringLiteral("No accounts yet")
                                : QStringLiteral("The accounts could not be loaded."));
    bool missingKey = false;
    // The key is checked only when accounts were read and there is at least one; with no accounts
    // no key message appears.
    if (listed && !accounts.isEmpty()) {
        if (const QString problem = masterKeyProblem(); !problem.isEmpty()) {
            listError_->setText(problem);
            // The "Start a new key" button is offered only when the problem is a missing key, not
            // just any key problem.
            missingKey = masterKeyMissing();
        }
    }
    newKey_->setVisible(missingKey);
    model_->setAccounts(std::move(accounts));
}

// Asks with a danger-styled dialog first; cancelling does nothing. A failure to create the key
// shows its message and skips the reload, while success reloads, which hides the button once the
// key is no longer missing.
void AccountsPage::confirmNewKey() {
    const auto answer = ConfirmDialog::ask(
        this, {.title = QStringLiteral("Start a new key?"),
               .confirmLabel = QStringLiteral("Start a new key"),
               .danger = true,
               .body = {QStringLiteral("The account numbers saved with the missing key can then "
                                       "no longer be read: each of those accounts must have its "
                                       "number entered again before it can print."),
                        QStringLiteral("If you have a backup, restore it instead: it brings the "
                                       "missing key back.")}});
    if (!answer) return;
    try {
        startNewMasterKey();
    } catch (const std::exception& e) {
        listError_->setText(failureMessage(e, QStringLiteral("set up the new key")));
        return;
    }
    reload();
}

// Any clash turns the warning area on; each line names the two accounts, e.g. "Operating" and
// "Payroll" followed by the advice to deactivate or correct one.
void AccountsPage::runBackfill() {
    QList<FingerprintClash> clashes;
    // A failure of the whole backfill shows nothing; the next opening tries again.
    if (!runGuarded(QStringLiteral("Accounts: backfillFingerprints"),
                    [&] { clashes = backfillFingerprints(); }))
        return;
    if (clashes.isEmpty()) return;
    QString html = QStringLiteral(
        "<b>These accounts share the same routing and account "
        "number:</b>");
    for (const FingerprintClash& c : std::as_const(clashes)) {
        html += QStringLiteral("<br>") +
                QString(QStringLiteral("\"") + c.account + QStringLiteral("\" and \"") + c.sameAs +
                        QStringLiteral("\". Deactivate or correct one of them."))
                    .toHtmlEscaped();
    }
    backfill_->setHtml(html);
}

// With an account the form edits it under an amber badge and its name in the heading; without one
// it starts from an empty AccountFormInput under a green badge. The list, the warning and the add
// button hide while the form is open.
void AccountsPage::openForm(const std::optional<Account>& account) {
    const bool editing = account.has_value();
    form_->setHeading(editing ? QStringLiteral("Edit account: ") + account->name
                              : QStringLiteral("New account"));
    form_->setBadge(editing ? QStringLiteral("changing an existing account")
                            : QStringLiteral("adding a new account"),
                    editing ? style::ToneKind::Amber : style::ToneKind::Green);
    // Editing leaves the number fields empty because a stored number is never shown, so the label
    // tells the user that blank keeps the stored one.
    accountNumberField_->setLabelText(
        editing ? QStringLiteral("New account number (leave blank to keep)")
                : QStringLiteral("Account number"));
    // A problem shown by an earlier save would otherwise reappear on the next opening.
    nextCheckField_->setProblem({});
    form_->setForm(account ? accountFormInputFrom(*account) : AccountFormInput{});

    listBox_->hide();
    backfill_->hide();
    addButton_->hide();
    form_->open(name_);
}

// Closes the form and shows the list again, resetting the form to an empty record first.
void AccountsPage::closeForm() {
    form_->close();
    // The typed account numbers do not stay in a hidden form.
    form_->setForm(AccountFormInput{});
    listBox_->show();
    addButton_->show();
    if (backfill_->hasText()) backfill_->show();
    // The focus was in the form; it goes where the next account starts, not to the sidebar.
    addButton_->setFocus(Qt::OtherFocusReason);
}

// Existing rows are deleted at once, then one row is added per entry; addCoHolderRow() drops
// entries past kMaxCoHolders.
void AccountsPage::setCoHolderRows(const QList<CoHolder>& rows) {
    while (!coHolders_.isEmpty()) {
        QWidget* row = coHolders_.takeLast().row;
        coHolderBox_->removeWidget(row);
        delete row;
    }
    for (const CoHolder& c : rows) addCoHolderRow(c);
    // Still needed when rows is empty, so the hint hides and the add button shows.
    relabelCoHolders();
}

// Does nothing at kMaxCoHolders rows. The row is created without a parent and is reparented when
// added to coHolderBox_; coHolders_ gains the entry in the same order as the layout.
void AccountsPage::addCoHolderRow(const CoHolder& c) {
    if (coHolders_.size() >= kMaxCoHolders) return;
    auto* row = new QWidget;
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(8);
    auto* joiner = new QComboBox(row);
    joiner->addItems(kJoiners);
    // An unknown joiner gives indexOf() -1, which max() turns into 0; for example "or" selects
    // index 1.
    joiner->setCurrentIndex(std::max<qsizetype>(0, kJoiners.indexOf(c.joiner)));
    auto* name = new QLineEdit(c.name, row);
    name->setPlaceholderText(QStringLiteral("Additional account holder"));
    auto* remove = new QPushButton(QStringLiteral("Remove"), row);
    style::makeSecondary(remove);
    lay->addWidget(joiner);
    lay->addWidget(name, 1);
    lay->addWidget(remove);
    coHolderBox_->addWidget(row);
    coHolders_.append({row, joiner, name});
    // The Remove handler captures the row pointer, not an index, because indexes shift as earlier
    // rows are removed.
    connect(remove, &QPushButton::clicked, this,
            guardedAction([this, row] { removeCoHolderRow(row); }));
    relabelCoHolders();
    // The new row takes its place in the Tab order, between the names above and below it.
    if (form_->isOpen()) form_->orderTabs();
}

// Finds the entry by pointer and removes it. The widget is deleted later because this runs from
// that row's own Remove button, which must outlive its click signal.
void AccountsPage::removeCoHolderRow(QWidget* row) {
    for (int i = 0; i < coHolders_.size(); ++i) {
        if (coHolders_[i].row == row) {
            coHolders_.removeAt(i);
            break;
        }
    }
    coHolderBox_->removeWidget(row);
    row->deleteLater();
    relabelCoHolders();
}

// Names follow the row's position so tests and assistive technology can tell the rows apart.
void AccountsPage::relabelCoHolders() {
    for (int i = 0; i < coHolders_.size(); ++i) {
        // Object names count extra holders from 1, while accessible names count from 2 because the
        // Name field is holder 1; the second extra row becomes coHolderName_2 and "Account holder
        // 3".
        const QString n = QString::number(i + 1);
        const CoHolderRow& r = coHolders_[i];
        r.row->setObjectName(QStringLiteral("coHolderRow_") + n);
        r.joiner->setObjectName(QStringLiteral("coHolderJoiner_") + n);
        r.joiner->setAccessibleName(QStringLiteral("Joiner of account holder ") +
                                    QString::number(i + 2));
        r.name->setObjectName(QStringLiteral("coHolderName_") + n);
        r.name->setAccessibleName(QStringLiteral("Account holder ") + QString::number(i + 2));
        // The Remove button is the only push button in a row, so findChild() finds it.
        auto* remove = r.row->findChild<QPushButton*>();
        remove->setObjectName(QStringLiteral("coHolderRemove_") + n);
        remove->setAccessibleName(QStringLiteral("Remove account holder ") +
                                  QString::number(i + 2));
    }
    coHolderHint_->setVisible(!coHolders_.isEmpty());
    // The add button hides once kMaxCoHolders rows exist and comes back when one is removed.
    addCoHolder_->setVisible(coHolders_.size() < kMaxCoHolders);
}

// Without a dialog service, or when the dialog is cancelled, nothing changes. The file must pass,
// in order, a content-based image type, the size limit, opening, the size limit again on the bytes
// read, and decoding. Any failure leaves the previous signature in place and shows a message.
void AccountsPage::chooseSignature() {
    FileDialogs* dialogs = services().dialogs;
    if (!dialogs) return;
    const std::optional<QString> path = dialogs->openFile(
        QStringLiteral("Choose signature image"), QStringLiteral("Images (*.png *.jpg *.jpeg)"));
    if (!path) return;
    form_->error()->clear();
    // Judged by what the file holds, not by its name: a text file called sig.png is no image.
    const QString mime =
        QMimeDatabase().mimeTypeForFile(*path, QMimeDatabase::MatchContent).name();
    if (!mime.startsWith(QLatin1String("image/"))) {
        form_->error()->setText(QStringLiteral("Signature must be an image"));
        return;
    }
    if (QFileInfo(*path).size() > kMaxSignatureBytes) {
        form_->error()->setText(QStringLiteral("Signature image must be under 500KB"));
        return;
    }
    QFile f(*path);
    if (!f.open(QIODevice::ReadOnly)) {
        form_->error()->setText(QStringLiteral("Could not read the signature file"));
        return;
    }
    const QByteArray bytes = f.readAll();
    if (bytes.size() > kMaxSignatureBytes) {  // grew since it was measured
        form_->error()->setText(QStringLiteral("Signature image must be under 500KB"));
        return;
    }
    if (QImage::fromData(bytes).isNull()) {  // an image header over damaged data
        form_->error()->setText(QStringLiteral("Signature must be an image"));
        return;
    }
    // Stored as a data URL built from the detected type and the base64 bytes; pixmapFromDataUrl()
    // reads this form back.
    signature_ = QStringLiteral("data:") + mime + QStringLiteral(";base64,") +
                 QString::fromLatin1(bytes.toBase64());
    signatureName_->setText(QFileInfo(*path).fileName());
    showSignature();
}

// Scales a preview to fit 320×70 keeping proportions when either side is larger; a 640×100 image
// shows at 320×50. A missing or undecodable signature hides the preview.
void AccountsPage::showSignature() {
    const QPixmap pm = signature_ ? pixmapFromDataUrl(*signature_) : QPixmap();
    if (pm.isNull()) {
        signaturePreview_->clear();
        signaturePreview_->hide();
        return;
    }
    signaturePreview_->setPixmap(
        pm.height() > 70 || pm.width() > 320
            ? pm.scaled(320, 70, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : pm);
    signaturePreview_->show();
}

// Normalizes the typed address first; a normalization failure shows its message and an empty
// result opens nothing. A missing opener is thrown as an error so the same catch handles it.
void AccountsPage::openTypedWebsite() {
    form_->error()->clear();
    QString url;
    try {
        url = normalizeWebsite(bankWebsite_->text());
    } catch (const std::exception& e) {
        form_->error()->setText(failureMessage(e, QStringLiteral("open the web address")));
        return;
    }
    if (url.isEmpty()) return;
    try {
        if (!services().opener) throw UserError("no opener");
        services().opener->openUrl(url);
    } catch (const std::exception& e) {
        // error-policy-exempt: the opener's words name the system's browser call; the user
        // gets one plain sentence for any of them, and the details go to the log.
        logDeveloperError(QStringLiteral("Accounts: open web address"), errorText(e));
        form_->error()->setText(QStringLiteral("Could not open the web address"));
    }
}

// Opens the stored address as it is, without normalizing, and reports failures in the list's
// message area because the form is closed.
void AccountsPage::openStoredWebsite(const QString& url) {
    listError_->clear();
    try {
        if (!services().opener) throw UserError("no opener");
        services().opener->openUrl(url);
    } catch (const std::exception& e) {
        // error-policy-exempt: as above, one plain sentence for any failure of the opener.
        logDeveloperError(QStringLiteral("Accounts: open web address"), errorText(e));
        listError_->setText(QStringLiteral("Could not open the web address"));
    }
}

// Checks the next check number first, then reads the form and submits it; on success the form
// closes and the list is read again.
void AccountsPage::save() {
    // The field refuses anything but a whole number of at least 1 before any step runs.
    bool ok = false;
    const qint64 next = nextCheck_->text().trimmed().toLongLong(&ok);
    if (!ok || next < 1) {
        nextCheckField_->setProblem(QStringLiteral("Enter a whole number of at least 1"));
        nextCheck_->setFocus(Qt::OtherFocusReason);
        return;
    }
    nextCheckField_->setProblem({});
    form_->error()->clear();
    AccountFormInput in = form_->readForm();
    const QString typedWebsite = in.bankWebsite;
    try {
        checkPrintable(in);  // what a check cannot print is refused, the characters named
        submitAccountForm(in);
    } catch (const std::exception& e) {
        // If checkPrintable() or submitAccountForm() changed the record's web address before
        // failing, the field is updated to show that value.
        if (in.bankWebsite != typedWebsite) bankWebsite_->setText(in.bankWebsite);
        form_->error()->setText(failureMessage(e, QStringLiteral("save the account")));
        return;
    }
    closeForm();
    reload();
}

// The route request and navigator are not used; the page needs neither.
QWidget* createAccountsPage(const RouteRequest&, Navigator&) { return new AccountsPage; }

}  // namespace tallivo
