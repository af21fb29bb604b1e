#include "ui/pages/write_check_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "accounts/key_status.h"
#include "accounts/register.h"
#include "checks/document_output.h"
#include "checks/paper_config.h"
#include "checks/print_run.h"
#include "checks/write_check.h"
#include "core/crypto/account_crypto.h"
#include "core/format/address.h"
#include "core/format/dates.h"
#include "core/format/money.h"
#include "core/platform/errors.h"
#include "ui/error_guard.h"
#include "ui/models/render_job.h"
#include "ui/navigator.h"
#include "ui/page.h"
#include "ui/pages/pages.h"
#include "ui/style.h"
#include "ui/widgets/check_preview.h"
#include "ui/widgets/contact_picker.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/form_tracker.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/start_position.h"
#include "ui/widgets/money_field.h"

namespace tallivo {

namespace {

/// The blocks of the on-screen check for an account, as the printed check has them. The number
/// is decrypted here once per selection; when that fails the MICR line stays empty and the
/// screen says why (accountNumberProblem).
CheckAccount previewAccount(const Account& account) {
    CheckAccount a = checkAccountBlocks(account);
    if (!accountNumberProblem(account).isEmpty()) return a;
    try {
        a.accountNumber = decryptAccountNumber(account.account_number_enc);
    } catch (const std::exception& e) {
        // error-policy-exempt: the MICR line stays empty and printing refuses with its own
        // message; a number that cannot be read is not worth a second one while typing.
        logDeveloperError(QStringLiteral("Write Check: account number"), errorText(e));
    }
    return a;
}

const char* const kKeyProblemProperty = "tallivoKeyProblem";

}  // namespace

WriteCheckPage::WriteCheckPage(Navigator* navigator, QWidget* parent)
    : Page(QStringLiteral("writeCheckPage"), parent), navigator_(navigator) {
    QVBoxLayout* page = body();
    addHeading(QStringLiteral("Write Check"), QStringLiteral("writeCheckHeading"));

    try {
        accounts_ = listAccounts(false);
    } catch (const std::exception& e) {
        // Without the accounts there is nothing to write a check on: the reason, and no form.
        showLoadFailure(e, QStringLiteral("The bank accounts"));
        page->addStretch(1);
        return;
    }
    if (accounts_.isEmpty()) {
        auto* none = new QLabel(this);
        none->setObjectName(QStringLiteral("noAccountLine"));
        none->setTextFormat(Qt::RichText);
        none->setText(QStringLiteral(
                          "Add a <a href=\"/accounts\" style=\"color:%1;\">bank account</a> first.")
                          .arg(style::css(style::color::accent)));
        none->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        connect(none, &QLabel::linkActivated, this, [this](const QString& link) {
            if (navigator_) navigator_->navigate(link);
        });
        page->addWidget(none);
        page->addStretch(1);
        return;
    }

    preview_ = new CheckPreview(this);
    preview_->setMaximumWidth(980);
    page->addWidget(preview_);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    accountChoice_ = new QComboBox(this);
    accountChoice_->setObjectName(QStringLiteral("checkAccount"));
    accountChoice_->setAccessibleName(QStringLiteral("Account"));
    accountChoice_->setMinimumWidth(260);
    row->addWidget(new FormField(QStringLiteral("Account"), accountChoice_, this));
    saveContacts_ = new QCheckBox(QStringLiteral(" Save new payees as contacts"), this);
    saveContacts_->setObjectName(QStringLiteral("savePayees"));
    saveContacts_->setChecked(true);
    row->addWidget(saveContacts_, 0, Qt::AlignBottom);
    // A sheet of three with one or two checks used already: Print now prints below them.
    startPosition_ = new StartPositionChoice(this);
    row->addSpacing(16);
    row->addWidget(startPosition_, 0, Qt::AlignBottom);
    row->addStretch(1);
    page->addLayout(row);

    auto* hint = hintLabel(QStringLiteral("Click a field on the check to type. The payee field "
                                          "searches your contacts."),
                           this);
    hint->setObjectName(QStringLiteral("writeCheckHint"));
    page->addWidget(hint);

    error_ = new MessageArea(MessageArea::Kind::Error, this);
    error_->setObjectName(QStringLiteral("writeCheckError"));
    notice_ = new MessageArea(MessageArea::Kind::Notice, this);
    notice_->setObjectName(QStringLiteral("writeCheckNotice"));
    MessageArea::pair(error_, notice_);

    printNow_ = new QPushButton(QStringLiteral("Print now"), this);
    printNow_->setObjectName(QStringLiteral("printNow"));
    style::makePrimary(printNow_);
    addQueue_ = new QPushButton(QStringLiteral("Add to queue"), this);
    addQueue_->setObjectName(QStringLiteral("addToQueue"));
    style::makeSecondary(addQueue_);
    // The messages stand beside the buttons, so a message never moves a button away from the
    // pointer between two clicks.
    page->addLayout(actionRow({printNow_, addQueue_}, {error_, notice_}));
    page->addStretch(1);
    // Enter on the check queues it: the step that opens nothing and can be printed later.
    submitOnEnter(this, addQueue_);

    preview_->dateField()->setIsoDate(todayIso());
    try {
        const PaperConfig paper = loadPaperConfig();
        preview_->setBackground(paper.background);
        startPosition_->present(paper.threePerPage(), loadStartPosition());
    } catch (const std::exception& e) {
        // error-policy-exempt: only the preview's background pattern and the suggested start
        // position depend on it; the print reads the paper settings again and says so if it
        // cannot.
        logDeveloperError(QStringLiteral("Write Check: loadPaperConfig"), errorText(e));
    }

    ContactPicker* payee = preview_->payeeField();
    connect(payee, &ContactPicker::select, this, [this](const Contact& c) {
        contactId_ = c.id;
        refresh();
    });
    connect(payee, &ContactPicker::typed, this, [this] {
        contactId_.reset();
        refresh();
    });
    connect(preview_->amountField(), &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(preview_->memoField(), &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(preview_->dateField(), &QLineEdit::textChanged, this, [this] { refresh(); });
    // The check typed on the preview is the screen's work; another account asks first.
    auto* checkForm = new FormTracker(preview_);
    askBeforeSwitching(accountChoice_, QStringLiteral("account"), {checkForm});
    connect(accountChoice_, &QComboBox::currentIndexChanged, this,
            guardedAction([this] { accountChanged(); }, QStringLiteral("Write Check: account")));
    connect(printNow_, &QPushButton::clicked, this,
            guardedAction([this] { save(true); }, QStringLiteral("Print now")));
    connect(addQueue_, &QPushButton::clicked, this,
            guardedAction([this] { save(false); }, QStringLiteral("Add to queue")));

    tabOrder({preview_->dateField(), preview_->payeeField(), preview_->amountField(),
              preview_->memoField(), accountChoice_, saveContacts_, startPosition_->choice(), printNow_,
              addQueue_});

    loadAccounts(std::nullopt);
    accountChanged();
    markAllClean();
}

std::optional<qint64> WriteCheckPage::selectedAccountId() const {
    if (!accountChoice_) return std::nullopt;
    const QVariant v = accountChoice_->currentData();
    if (!v.isValid()) return std::nullopt;
    return v.toLongLong();
}

void WriteCheckPage::loadAccounts(std::optional<qint64> keep) {
    accounts_ = listAccounts(false);
    const QSignalBlocker block(accountChoice_);
    accountChoice_->clear();
    for (const Account& a : std::as_const(accounts_))
        accountChoice_->addItem(a.name + QStringLiteral(" ···") + a.account_last4, a.id);
    int index = keep ? accountChoice_->findData(*keep) : -1;
    if (index < 0 && !accounts_.isEmpty()) index = 0;  // the default account is listed first
    accountChoice_->setCurrentIndex(index);
}

void WriteCheckPage::accountChanged() {
    const std::optional<qint64> id = selectedAccountId();
    account_ = CheckAccount{};
    QString problem;
    if (id)
        for (const Account& a : std::as_const(accounts_))
            if (a.id == *id) {
                account_ = previewAccount(a);
                problem = accountNumberProblem(a);
            }
    // Say why the check has no account number, and take the message back once it is fixed
    // (another account chosen) without touching any other message.
    const QString shown = error_->property(kKeyProblemProperty).toString();
    if (!problem.isEmpty())
        error_->setStandingText(problem);
    else if (!shown.isEmpty() && error_->text() == shown)
        error_->clear();
    error_->setProperty(kKeyProblemProperty, problem);
    refresh();
}

void WriteCheckPage::refresh() {
    if (!preview_) return;
    CheckData d;
    const std::optional<qint64> id = selectedAccountId();
    if (id)
        for (const Account& a : std::as_const(accounts_))
            if (a.id == *id) d.checkNumber = a.next_check_number;
    d.date = preview_->dateField()->isoDate();
    d.payee = preview_->payeeField()->value();
    d.memo = preview_->memoField()->text();
    d.amountCents = preview_->amountField()->cents().value_or(0);
    d.account = account_;
    preview_->setCheck(d);
}

void WriteCheckPage::setBusy(bool busy) {
    busy_ = busy;
    printNow_->setEnabled(!busy);
    addQueue_->setEnabled(!busy);
}

void WriteCheckPage::save(bool printNow) {
    if (busy_ || !preview_) return;
    error_->clear();
    // The screen gathers what is typed; checks/write_check holds every rule of the save.
    WriteCheckInput input;
    input.accountId = selectedAccountId();
    input.date = preview_->dateField()->isoDate();
    input.payee = preview_->payeeField()->value();
    input.amount = preview_->amountField()->text();
    input.memo = preview_->memoField()->text();
    input.contactId = contactId_;
    input.savePayeeAsContact = saveContacts_->isChecked();
    input.printNow = printNow;
    input.startPosition = startPosition_->position();

    notice_->clear();
    std::optional<WrittenCheck> written;
    // Refused or failed, nothing was written and what was typed stays.
    if (!tryAction(error_, QStringLiteral("save the check"),
                   [&] { written = writeCheck(input, documentFolder()); }))
        return;
    setBusy(true);  // until the check's print ends: one click makes one check
    if (!printNow) {
        finishSave(QStringLiteral("Added to print queue."));
        return;
    }
    if (!written->run) {
        failSave(failureMessage(written->runFailure, QStringLiteral("print the check")));
        return;
    }
    // The check is written and its run started: draw it on a worker, then its document and its
    // mark in one step.
    const PrintRun run = *written->run;
    const qint64 number = written->checkNumber;
    PaperConfig paper;
    try {
        paper = loadPaperConfig();  // now, not the copy read on opening
    } catch (const std::exception& e) {
        failSave(failureMessage(e, QStringLiteral("print the check")));
        return;
    }
    renderChecksOffThread(
        this, run.batches.first().checks, paper,
        [this, run, number, printer = paper.printTo](RenderedChecks& r) {
            try {
                if (printer.isEmpty())
                    openDocument(finishPrintBatch(run, run.batches.first(), r.doc));
                else
                    sendPrintBatch(run.batches.first(), r.doc, printer);
            } catch (const std::exception& e) {
                failSave(failureMessage(e, QStringLiteral("print the check")));
                return;
            }
            QString notice =
                printer.isEmpty()
                    ? QStringLiteral("Check #") + QString::number(number) +
                          QStringLiteral(" printed.")
                    : QStringLiteral("Check #") + QString::number(number) +
                          QStringLiteral(" sent to ") + printer + QLatin1Char('.');
            if (!r.micrLoaded) notice += QStringLiteral(" (MICR font missing - fallback used)");
            runGuarded(QStringLiteral("Write Check: after print"), [&] { finishSave(notice); });
        },
        [this](std::exception_ptr e) {
            failSave(failureMessage(e, QStringLiteral("print the check")));
        },
        run.batches.first().startPosition);
}

void WriteCheckPage::finishSave(const QString& notice) {
    notice_->setText(notice);
    // The print moved the next start on; a failed read keeps the last choice shown.
    try {
        startPosition_->present(!startPosition_->isHidden(), loadStartPosition());
    } catch (const std::exception& e) {
        // error-policy-exempt: a suggestion only; the check itself is saved and said so.
        logDeveloperError(QStringLiteral("Write Check: start position"), errorText(e));
    }
    const std::optional<qint64> keep = selectedAccountId();
    // Steps after the save: fresh accounts (the next number moved on), empty payee, amount and
    // memo; the date and the account stay.
    // The save is done; a failed re-read says so in its own words.
    tryAction(error_, QStringLiteral("show the next check number"), [&] {
        loadAccounts(keep);
        accountChanged();
    });
    contactId_.reset();
    preview_->payeeField()->setValue(QString());
    preview_->amountField()->clear();
    preview_->memoField()->clear();
    refresh();
    setBusy(false);
    markAllClean();
    // The next check starts at its payee, not wherever the disabled button sent the focus.
    preview_->payeeField()->setFocus(Qt::OtherFocusReason);
}

void WriteCheckPage::failSave(const QString& message) {
    error_->setText(message);
    // The check was entered and took its number; show the number the next attempt will take
    // rather than the one just used. What was typed stays.
    try {
        loadAccounts(selectedAccountId());
        refresh();
    } catch (const std::exception& e) {
        // error-policy-exempt: the save's own failure is what the red area shows; a re-read
        // that fails too only leaves the next check number as it was.
        logDeveloperError(QStringLiteral("Write Check: reload"), errorText(e));
    }
    setBusy(false);
    preview_->payeeField()->setFocus(Qt::OtherFocusReason);
}

QWidget* createWriteCheckPage(const RouteRequest&, Navigator& navigator) {
    return new WriteCheckPage(&navigator);
}

}  // namespace tallivo
