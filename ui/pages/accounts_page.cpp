#include "ui/pages/accounts_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "checks/check_renderer.h"
#include "accounts/key_status.h"
#include "core/format/money.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"
#include "ui/error_guard.h"
#include "ui/page.h"
#include "ui/pages/pages.h"
#include "ui/style.h"
#include "ui/widgets/badge.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/masked_field.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/money_field.h"
#include "ui/widgets/phone_input.h"

namespace tallivo {

namespace {

enum Column { ColName, ColHolders, ColBank, ColAccount, ColNext, ColActions, ColumnCount };

const QStringList kJoiners{QStringLiteral("and"), QStringLiteral("or"), QStringLiteral("and/or")};

QLineEdit* lineEdit(const QString& objectName, const QString& placeholder, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(objectName);
    e->setPlaceholderText(placeholder);
    return e;
}

/// City, state and ZIP side by side, as both address blocks use them.
QWidget* cityStateZipRow(const QString& prefix, QLineEdit*& city, QLineEdit*& state,
                         QLineEdit*& zip, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(8);
    city = lineEdit(prefix + QStringLiteral("City"), QStringLiteral("City"), row);
    city->setAccessibleName(QStringLiteral("City"));
    state = lineEdit(prefix + QStringLiteral("State"), QStringLiteral("State"), row);
    state->setAccessibleName(QStringLiteral("State"));
    state->setMaxLength(2);
    zip = lineEdit(prefix + QStringLiteral("Zip"), QStringLiteral("ZIP"), row);
    zip->setAccessibleName(QStringLiteral("ZIP"));
    lay->addWidget(city, 3);
    lay->addWidget(state, 1);
    lay->addWidget(zip, 2);
    return row;
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    style::makeSectionTitle(l);
    return l;
}

QPixmap pixmapFromDataUrl(const QString& url) {
    const int comma = url.indexOf(QLatin1Char(','));
    QPixmap pm;
    if (url.startsWith(QLatin1String("data:")) && comma > 0)
        pm.loadFromData(QByteArray::fromBase64(url.mid(comma + 1).toLatin1()));
    return pm;
}

}  // namespace

AccountsPage::AccountsPage(QWidget* parent) : Page(QStringLiteral("accountsPage"), parent) {
    QVBoxLayout* page = body();
    addHeading(QStringLiteral("Bank Accounts"), QStringLiteral("accountsHeading"));
    addButton_ = new QPushButton(QStringLiteral("Add account"), this);
    addButton_->setObjectName(QStringLiteral("addAccount"));
    addButton_->setAccessibleName(QStringLiteral("Add account"));
    style::makePrimary(addButton_);
    headingSlot()->addWidget(addButton_);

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
    auto* newKey = new QPushButton(QStringLiteral("Start a new key…"), listBox_);
    newKey->setObjectName(QStringLiteral("startNewKey"));
    newKey->setAccessibleName(QStringLiteral("Start a new key"));
    style::makeSecondary(newKey);
    newKey->hide();
    listLay->addWidget(newKey, 0, Qt::AlignLeft);
    connect(newKey, &QPushButton::clicked, this, guardedAction([this] { confirmNewKey(); }));
    model_ = new QStandardItemModel(0, ColumnCount, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Account holders"),
                                       QStringLiteral("Bank"), QStringLiteral("Account"),
                                       QStringLiteral("Next check #"), QString()});
    table_ = new DataTable(listBox_);
    table_->setObjectName(QStringLiteral("accountsTable"));
    table_->setAccessibleName(QStringLiteral("Bank accounts"));
    table_->setModel(model_);
    table_->setFitToRows(true);
    table_->setEmptyText(QStringLiteral("No accounts yet"));
    table_->verticalHeader()->setDefaultSectionSize(52);
    auto* header = table_->horizontalHeader();
    header->setStretchLastSection(false);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setRowActions(ColActions, [this](int row) {
        QList<RowAction> out;
        if (row < 0 || row >= accounts_.size()) return out;
        const bool active = accounts_[row].is_active;
        out.append({int(RowActionKind::Edit), QStringLiteral("Edit"), QKeySequence(Qt::Key_Return)});
        out.append({int(RowActionKind::ToggleActive),
                    active ? QStringLiteral("Deactivate") : QStringLiteral("Activate"),
                    QKeySequence(Qt::CTRL | Qt::Key_D)});
        return out;
    });
    // Text stretches; the short figures take the width of their content.
    for (int c : {ColName, ColHolders, ColBank}) header->setSectionResizeMode(c, QHeaderView::Stretch);
    header->setSectionResizeMode(ColAccount, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ColNext, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ColActions, QHeaderView::Fixed);
    listLay->addWidget(table_);
    page->addWidget(listBox_);

    // --- the form ---
    form_ = new Card(QString(), this);
    form_->setObjectName(QStringLiteral("accountForm"));
    form_->setMaximumWidth(820);
    auto* formHead = new QHBoxLayout;
    formHead->setSpacing(10);
    formHeading_ = new QLabel(form_);
    formHeading_->setObjectName(QStringLiteral("accountFormHeading"));
    formHeading_->setTextFormat(Qt::PlainText);
    {
        QFont f = formHeading_->font();
        f.setPointSizeF(f.pointSizeF() * 1.25);
        f.setBold(true);
        formHeading_->setFont(f);
    }
    formBadge_ = new Badge(QString(), style::ToneKind::Green, form_);
    formBadge_->setObjectName(QStringLiteral("accountFormBadge"));
    formHead->addWidget(formHeading_);
    formHead->addWidget(formBadge_, 0, Qt::AlignVCenter);
    formHead->addStretch(1);
    form_->body()->addLayout(formHead);
    error_ = new MessageArea(MessageArea::Kind::Error, form_);
    error_->setObjectName(QStringLiteral("accountError"));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    int r = 0;
    auto full = [&](QWidget* w) { grid->addWidget(w, r++, 0, 1, 2); };
    auto pair = [&](QWidget* a, QWidget* b) {
        grid->addWidget(a, r, 0);
        if (b) grid->addWidget(b, r, 1);
        ++r;
    };

    name_ = lineEdit(QStringLiteral("accountName"), QStringLiteral("Operating"), form_);
    type_ = new QComboBox(form_);
    type_->setObjectName(QStringLiteral("accountType"));
    type_->addItems({QStringLiteral("checking"), QStringLiteral("savings")});
    pair(new FormField(QStringLiteral("Account nickname"), name_, form_),
         new FormField(QStringLiteral("Type"), type_, form_));

    full(sectionTitle(QStringLiteral("Account holder (printed on check)"), form_));
    holderName_ = lineEdit(QStringLiteral("holderName"), QString(), form_);
    full(new FormField(QStringLiteral("Name"), holderName_, form_));

    auto* coBox = new QWidget(form_);
    coBox->setObjectName(QStringLiteral("coHolderRows"));
    coHolderBox_ = new QVBoxLayout(coBox);
    coHolderBox_->setContentsMargins(0, 0, 0, 0);
    coHolderBox_->setSpacing(6);
    full(coBox);
    coHolderHint_ = hintLabel(
        QStringLiteral("Each extra name prints on its own line under the first, starting with its "
                       "joiner, for example \"and Jane Smith\"."),
        form_);
    coHolderHint_->setObjectName(QStringLiteral("coHolderHint"));
    full(coHolderHint_);
    addCoHolder_ = new QPushButton(QStringLiteral("+ Add another account holder"), form_);
    addCoHolder_->setObjectName(QStringLiteral("addCoHolder"));
    style::makeLinkButton(addCoHolder_);
    {
        auto* holderRow = new QHBoxLayout;
        holderRow->addWidget(addCoHolder_);
        holderRow->addStretch(1);
        grid->addLayout(holderRow, r++, 0, 1, 2);
    }

    holderAddress1_ = lineEdit(QStringLiteral("holderAddress1"), QString(), form_);
    holderAddress2_ = lineEdit(QStringLiteral("holderAddress2"), QString(), form_);
    pair(new FormField(QStringLiteral("Address"), holderAddress1_, form_),
         new FormField(QStringLiteral("Address 2"), holderAddress2_, form_));
    QWidget* holderCsz =
        cityStateZipRow(QStringLiteral("holder"), holderCity_, holderState_, holderZip_, form_);
    holderPhone_ = new PhoneInput(form_);
    holderPhone_->setObjectName(QStringLiteral("holderPhone"));
    pair(new FormField(QString(), holderCsz, form_),
         new FormField(QStringLiteral("Phone (optional)"), holderPhone_, form_));

    full(sectionTitle(QStringLiteral("Bank"), form_));
    bankName_ = lineEdit(QStringLiteral("bankName"), QString(), form_);
    auto* webRow = new QWidget(form_);
    auto* webLay = new QHBoxLayout(webRow);
    webLay->setContentsMargins(0, 0, 0, 0);
    webLay->setSpacing(8);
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
    pair(new FormField(QStringLiteral("Bank name"), bankName_, form_),
         new FormField(QStringLiteral("Bank web address"), webRow, form_));

    printBankAddress_ = new QCheckBox(QStringLiteral(" Print the bank's address on checks"), form_);
    printBankAddress_->setObjectName(QStringLiteral("printBankAddress"));
    printBankWebsite_ =
        new QCheckBox(QStringLiteral(" Print the bank's web address on checks"), form_);
    printBankWebsite_->setObjectName(QStringLiteral("printBankWebsite"));
    full(printBankAddress_);
    full(printBankWebsite_);
    full(hintLabel(QStringLiteral("Match your check stock: some print the address, some the web "
                                  "address instead, some both. Neither is printed unless ticked."),
                   form_));

    bankAddress1_ = lineEdit(QStringLiteral("bankAddress1"), QString(), form_);
    QWidget* bankCsz =
        cityStateZipRow(QStringLiteral("bank"), bankCity_, bankState_, bankZip_, form_);
    pair(new FormField(QStringLiteral("Bank address"), bankAddress1_, form_),
         new FormField(QString(), bankCsz, form_));

    routing_ = lineEdit(QStringLiteral("routingNumber"), QString(), form_);
    routing_->setMaxLength(9);
    routing_->setFont(style::monospaceFont());
    fractional_ = lineEdit(QStringLiteral("fractionalRouting"), QString(), form_);
    pair(
        new FormField(QStringLiteral("Routing number"), routing_, form_),
        new FormField(QStringLiteral("Fractional routing (e.g. 12-345/6789)"), fractional_, form_));

    accountNumber_ = new MaskedField(form_);
    accountNumber_->setObjectName(QStringLiteral("accountNumber"));
    confirmNumber_ = new MaskedField(form_);
    confirmNumber_->setObjectName(QStringLiteral("confirmAccountNumber"));
    accountNumberField_ = new FormField(QStringLiteral("Account number"), accountNumber_, form_);
    pair(accountNumberField_,
         new FormField(QStringLiteral("Confirm account number"), confirmNumber_, form_));

    nextCheck_ = lineEdit(QStringLiteral("nextCheckNumber"), QString(), form_);
    nextCheck_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{0,15}")), nextCheck_));
    nextCheck_->setInputMethodHints(Qt::ImhDigitsOnly);
    nextCheckField_ = new FormField(QStringLiteral("Next check number"), nextCheck_, form_);
    openingBalance_ = new MoneyField(form_);
    openingBalance_->setObjectName(QStringLiteral("openingBalance"));
    pair(nextCheckField_, new FormField(QStringLiteral("Opening balance"), openingBalance_, form_));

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
    signaturePreview_->setStyleSheet(
        QStringLiteral(
            "QLabel{background:white;border:1px dashed %1;border-radius:4px;padding:6px;}")
            .arg(style::css(style::color::border)));
    signaturePreview_->hide();
    sigLay->addWidget(signaturePreview_, 0, Qt::AlignLeft);
    full(new FormField(QStringLiteral("Signature image (PNG, <500KB)"), sigBox, form_));

    isDefault_ = new QCheckBox(QStringLiteral(" Default account"), form_);
    isDefault_->setObjectName(QStringLiteral("isDefault"));
    full(isDefault_);
    form_->body()->addLayout(grid);

    auto* saveBtn = new QPushButton(QStringLiteral("Save"), form_);
    saveBtn->setObjectName(QStringLiteral("accountSave"));
    style::makePrimary(saveBtn);
    auto* cancelBtn = new QPushButton(QStringLiteral("Cancel"), form_);
    cancelBtn->setObjectName(QStringLiteral("accountCancel"));
    style::makeSecondary(cancelBtn);
    form_->body()->addSpacing(6);
    // The form is taller than the window: its red area stands beside Save, where the eye is
    // when a save is refused, instead of above fields scrolled out of view.
    form_->body()->addLayout(actionRow({saveBtn, cancelBtn}, {error_}));
    submitOnEnter(form_, saveBtn);
    form_->hide();
    page->addWidget(form_);
    page->addStretch(1);

    connect(table_, &DataTable::rowActionTriggered, this, [this](int row, int action) {
        if (row < 0 || row >= accounts_.size()) return;
        const Account acc = accounts_[row];
        runGuarded(QStringLiteral("Accounts: row action"), [&] {
            if (action == int(RowActionKind::Edit)) {
                openForm(acc);
                return;
            }
            listError_->clear();
            if (tryAction(listError_, QStringLiteral("change the account's status"),
                          [&] { setAccountActive(acc.id, !acc.is_active); }))
                reload();
        });
    });
    connect(addButton_, &QPushButton::clicked, this,
            guardedAction([this] { openForm(std::nullopt); }, QStringLiteral("Add account")));
    connect(addCoHolder_, &QPushButton::clicked, this, guardedAction([this] {
                addCoHolderRow(CoHolder{QStringLiteral("and"), QString()});
                coHolders_.last().name->setFocus(Qt::OtherFocusReason);
            }));
    connect(bankWebsite_, &QLineEdit::textChanged, this,
            [this](const QString& t) { openWebsite_->setVisible(!t.trimmed().isEmpty()); });
    connect(openWebsite_, &QPushButton::clicked, this,
            guardedAction([this] { openTypedWebsite(); }));
    connect(chooseSig, &QPushButton::clicked, this, guardedAction([this] { chooseSignature(); }));
    connect(saveBtn, &QPushButton::clicked, this, guardedAction([this] { save(); }));
    connect(cancelBtn, &QPushButton::clicked, this, guardedAction([this] { closeForm(); }));
    connect(nextCheck_, &QLineEdit::textEdited, this, [this] { nextCheckField_->setProblem({}); });

    // Nothing is added to a list that could not be read.
    setLoadMessageArea(listError_);
    addWriteActions({addButton_});
    reload();
    runBackfill();
}

bool AccountsPage::formOpen() const { return !form_->isHidden(); }

int AccountsPage::rowOf(qint64 id) const {
    for (int r = 0; r < accounts_.size(); ++r)
        if (accounts_[r].id == id) return r;
    return -1;
}

void AccountsPage::reload() {
    listError_->clear();
    bool listed = true;
    try {
        accounts_ = listAccounts(true);
        clearLoadFailure();
    } catch (const std::exception& e) {
        accounts_.clear();
        showLoadFailure(e, QStringLiteral("The bank accounts"));
        listed = false;
    }
    table_->setEmptyText(listed ? QStringLiteral("No accounts yet")
                                : QStringLiteral("The accounts could not be loaded."));
    bool missingKey = false;
    if (listed && !accounts_.isEmpty()) {
        if (const QString problem = masterKeyProblem(); !problem.isEmpty()) {
            listError_->setText(problem);
            missingKey = masterKeyMissing();
        }
    }
    if (auto* newKey = findChild<QPushButton*>(QStringLiteral("startNewKey")))
        newKey->setVisible(missingKey);
    fillTable();
}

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

void AccountsPage::fillTable() {
    model_->removeRows(0, model_->rowCount());
    QFont mono = style::monospaceFont();
    for (int row = 0; row < accounts_.size(); ++row) {
        const Account& a = accounts_[row];
        QList<QStandardItem*> items;
        for (int c = 0; c < ColumnCount; ++c) items << new QStandardItem;
        items[ColHolders]->setText(holderNameLine(a.holder_name, parseCoHolders(a.co_holders)));
        items[ColHolders]->setToolTip(items[ColHolders]->text());
        items[ColAccount]->setText(QStringLiteral("···") + a.account_last4);
        items[ColAccount]->setFont(mono);
        if (accountNumberUnreadable(a)) {
            // Stored under a key that is gone: it must be typed again before this account prints.
            items[ColAccount]->setText(items[ColAccount]->text() + QStringLiteral("  Enter again"));
            items[ColAccount]->setForeground(style::color::danger);
            items[ColAccount]->setToolTip(QStringLiteral(
                "This account number cannot be read with the current key. Edit the account and "
                "enter its number again."));
        }
        items[ColNext]->setText(QString::number(a.next_check_number));
        for (auto* it : items) it->setData(!a.is_active, DimmedRowRole);
        model_->appendRow(items);

        const QString id = QString::number(a.id);
        // Name, with the "default" badge.
        auto* nameCell = new QWidget;
        auto* nameLay = new QHBoxLayout(nameCell);
        nameLay->setContentsMargins(3, 0, 8, 0);
        nameLay->setSpacing(6);
        // Names are the user's own text; markup in them is shown as typed.
        auto* nameLabel = new QLabel(a.name);
        nameLabel->setTextFormat(Qt::PlainText);
        QFont bold = nameLabel->font();
        bold.setBold(true);
        nameLabel->setFont(bold);
        nameLabel->setObjectName(QStringLiteral("accountNameCell_") + id);
        nameLay->addWidget(nameLabel);
        if (a.is_default) {
            auto* badge = new Badge(QStringLiteral("default"), style::ToneKind::Blue);
            badge->setObjectName(QStringLiteral("defaultBadge_") + id);
            nameLay->addWidget(badge);
        }
        nameLay->addStretch(1);
        table_->setCellWidget(row, ColName, nameCell);

        // Bank, with the web address link under it.
        auto* bankCell = new QWidget;
        auto* bankLay = new QVBoxLayout(bankCell);
        bankLay->setContentsMargins(3, 2, 8, 2);
        bankLay->setSpacing(0);
        bankLay->addStretch(1);
        auto* bankLabel = new QLabel(a.bank_name);
        bankLabel->setObjectName(QStringLiteral("accountBankCell_") + id);
        bankLabel->setTextFormat(Qt::PlainText);
        bankLay->addWidget(bankLabel);
        if (!a.bank_website.trimmed().isEmpty()) {
            auto* link = new QPushButton(websiteDisplay(a.bank_website) + QStringLiteral(" ↗"));
            link->setObjectName(QStringLiteral("bankLink_") + id);
            link->setAccessibleName(QStringLiteral("Open ") + websiteDisplay(a.bank_website));
            style::makeLinkButton(link);
            QFont small = link->font();
            small.setPointSizeF(small.pointSizeF() * 0.9);
            link->setFont(small);
            const QString url = a.bank_website;
            connect(link, &QPushButton::clicked, this,
                    guardedAction([this, url] { openStoredWebsite(url); }));
            bankLay->addWidget(link, 0, Qt::AlignLeft);
        }
        bankLay->addStretch(1);
        table_->setCellWidget(row, ColBank, bankCell);

    }
}

void AccountsPage::openForm(const std::optional<Account>& account) {
    editing_ = account ? accountFormInputFrom(*account) : AccountFormInput{};
    const AccountFormInput& in = editing_;
    const bool editing = in.id.has_value();

    formHeading_->setText(editing ? QStringLiteral("Edit account: ") + account->name
                                  : QStringLiteral("New account"));
    formBadge_->setText(editing ? QStringLiteral("changing an existing account")
                                : QStringLiteral("adding a new account"));
    formBadge_->setTone(editing ? style::ToneKind::Amber : style::ToneKind::Green);
    accountNumberField_->setLabelText(
        editing ? QStringLiteral("New account number (leave blank to keep)")
                : QStringLiteral("Account number"));
    error_->clear();
    nextCheckField_->setProblem({});

    name_->setText(in.name);
    type_->setCurrentIndex(in.accountType == QLatin1String("savings") ? 1 : 0);
    holderName_->setText(in.holderName);
    while (!coHolders_.isEmpty()) {
        QWidget* row = coHolders_.takeLast().row;
        coHolderBox_->removeWidget(row);
        delete row;
    }
    for (const CoHolder& c : in.coHolderRows) addCoHolderRow(c);
    relabelCoHolders();
    holderAddress1_->setText(in.holderAddress1);
    holderAddress2_->setText(in.holderAddress2);
    holderCity_->setText(in.holderCity);
    holderState_->setText(in.holderState);
    holderZip_->setText(in.holderZip);
    holderPhone_->setValue(in.holderPhone);
    bankName_->setText(in.bankName);
    bankWebsite_->setText(in.bankWebsite);
    printBankAddress_->setChecked(in.printBankAddress);
    printBankWebsite_->setChecked(in.printBankWebsite);
    bankAddress1_->setText(in.bankAddress1);
    bankCity_->setText(in.bankCity);
    bankState_->setText(in.bankState);
    bankZip_->setText(in.bankZip);
    routing_->setText(in.routingNumber);
    fractional_->setText(in.fractionalRouting);
    accountNumber_->clear();
    confirmNumber_->clear();
    nextCheck_->setText(QString::number(in.nextCheckNumber));
    openingBalance_->setText(in.openingBalance);
    signature_ = in.signatureDataUrl;
    signatureName_->setText(signature_ ? QStringLiteral("Stored signature")
                                       : QStringLiteral("No image chosen"));
    showSignature();
    isDefault_->setChecked(in.isDefault);

    listBox_->hide();
    backfill_->hide();
    addButton_->hide();
    form_->show();
    name_->setFocus(Qt::OtherFocusReason);
    ensureVisibleInScrollAreas(form_);
}

void AccountsPage::closeForm() {
    form_->hide();
    error_->clear();
    accountNumber_->clear();
    confirmNumber_->clear();
    listBox_->show();
    addButton_->show();
    if (backfill_->hasText()) backfill_->show();
    // The focus was in the form; it goes where the next account starts, not to the sidebar.
    addButton_->setFocus(Qt::OtherFocusReason);
}

void AccountsPage::addCoHolderRow(const CoHolder& c) {
    if (coHolders_.size() >= kMaxCoHolders) return;
    auto* row = new QWidget;
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(8);
    auto* joiner = new QComboBox(row);
    joiner->addItems(kJoiners);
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
    connect(remove, &QPushButton::clicked, this,
            guardedAction([this, row] { removeCoHolderRow(row); }));
    relabelCoHolders();
}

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
        const QString n = QString::number(i + 1);
        const CoHolderRow& r = coHolders_[i];
        r.row->setObjectName(QStringLiteral("coHolderRow_") + n);
        r.joiner->setObjectName(QStringLiteral("coHolderJoiner_") + n);
        r.joiner->setAccessibleName(QStringLiteral("Joiner of account holder ") +
                                    QString::number(i + 2));
        r.name->setObjectName(QStringLiteral("coHolderName_") + n);
        r.name->setAccessibleName(QStringLiteral("Account holder ") + QString::number(i + 2));
        auto* remove = r.row->findChild<QPushButton*>();
        remove->setObjectName(QStringLiteral("coHolderRemove_") + n);
        remove->setAccessibleName(QStringLiteral("Remove account holder ") +
                                  QString::number(i + 2));
    }
    coHolderHint_->setVisible(!coHolders_.isEmpty());
    addCoHolder_->setVisible(coHolders_.size() < kMaxCoHolders);
}

void AccountsPage::chooseSignature() {
    FileDialogs* dialogs = services().dialogs;
    if (!dialogs) return;
    const std::optional<QString> path = dialogs->openFile(
        QStringLiteral("Choose signature image"), QStringLiteral("Images (*.png *.jpg *.jpeg)"));
    if (!path) return;
    error_->clear();
    const QString mime = QMimeDatabase().mimeTypeForFile(*path).name();
    if (!mime.startsWith(QLatin1String("image/"))) {
        error_->setText(QStringLiteral("Signature must be an image"));
        return;
    }
    if (QFileInfo(*path).size() > kMaxSignatureBytes) {
        error_->setText(QStringLiteral("Signature image must be under 500KB"));
        return;
    }
    QFile f(*path);
    if (!f.open(QIODevice::ReadOnly)) {
        error_->setText(QStringLiteral("Could not read the signature file"));
        return;
    }
    const QByteArray bytes = f.readAll();
    if (bytes.size() > kMaxSignatureBytes) {  // grew since it was measured
        error_->setText(QStringLiteral("Signature image must be under 500KB"));
        return;
    }
    signature_ = QStringLiteral("data:") + mime + QStringLiteral(";base64,") +
                 QString::fromLatin1(bytes.toBase64());
    signatureName_->setText(QFileInfo(*path).fileName());
    showSignature();
}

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

void AccountsPage::openTypedWebsite() {
    error_->clear();
    QString url;
    try {
        url = normalizeWebsite(bankWebsite_->text());
    } catch (const std::exception& e) {
        error_->setText(failureMessage(e, QStringLiteral("open the web address")));
        return;
    }
    if (url.isEmpty()) return;
    try {
        if (!services().opener) throw UserError("no opener");
        services().opener->openUrl(url);
    } catch (const std::exception&) {
        error_->setText(QStringLiteral("Could not open the web address"));
    }
}

void AccountsPage::openStoredWebsite(const QString& url) {
    listError_->clear();
    try {
        if (!services().opener) throw UserError("no opener");
        services().opener->openUrl(url);
    } catch (const std::exception&) {
        listError_->setText(QStringLiteral("Could not open the web address"));
    }
}

AccountFormInput AccountsPage::readForm() const {
    AccountFormInput in;
    in.id = editing_.id;
    in.isActive = editing_.id ? editing_.isActive : true;
    in.name = name_->text();
    in.accountType = type_->currentText();
    in.holderName = holderName_->text();
    for (const CoHolderRow& r : coHolders_)
        in.coHolderRows.append(CoHolder{r.joiner->currentText(), r.name->text()});
    in.holderAddress1 = holderAddress1_->text();
    in.holderAddress2 = holderAddress2_->text();
    in.holderCity = holderCity_->text();
    in.holderState = holderState_->text();
    in.holderZip = holderZip_->text();
    in.holderPhone = holderPhone_->value();
    in.bankName = bankName_->text();
    in.bankWebsite = bankWebsite_->text();
    in.printBankAddress = printBankAddress_->isChecked();
    in.printBankWebsite = printBankWebsite_->isChecked();
    in.bankAddress1 = bankAddress1_->text();
    in.bankCity = bankCity_->text();
    in.bankState = bankState_->text();
    in.bankZip = bankZip_->text();
    in.routingNumber = routing_->text();
    in.fractionalRouting = fractional_->text();
    in.accountNumber = accountNumber_->text();
    in.confirmAccountNumber = confirmNumber_->text();
    in.nextCheckNumber = nextCheck_->text().toLongLong();
    in.openingBalance = openingBalance_->text();
    in.signatureDataUrl = signature_;
    in.isDefault = isDefault_->isChecked();
    return in;
}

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
    error_->clear();
    AccountFormInput in = readForm();
    const QString typedWebsite = in.bankWebsite;
    try {
        checkPrintable(in);  // what a check cannot print is refused, the characters named
        submitAccountForm(in);
    } catch (const std::exception& e) {
        if (in.bankWebsite != typedWebsite) bankWebsite_->setText(in.bankWebsite);
        error_->setText(failureMessage(e, QStringLiteral("save the account")));
        return;
    }
    closeForm();
    reload();
}

QWidget* createAccountsPage(const RouteRequest&, Navigator&) { return new AccountsPage; }

}  // namespace tallivo
