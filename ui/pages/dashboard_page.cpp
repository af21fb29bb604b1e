/*
 * Gathers the dashboard's figures and paints them into a page whose frame appears at once.
 * gatherDashboard reads accounts, check counts, loan figures and the backup state under one lock
 * and one read snapshot. loadDashboard opens its own read-only connection for that. The page hands
 * gatherDashboard to a BackgroundLoad holding the database path, and the result returns through
 * showFigures or showFailure. Each showFigures fills the four figure cards and rebuilds two
 * widgets it owns through QPointer: the backup reminder and the balances card or no-accounts line
 * below the cards.
 */
#include "ui/pages/dashboard_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "accounts/register.h"
#include "core/backup/backup_workflow.h"
#include "core/db/database.h"
#include "core/db/db.h"
#include "core/db/read_snapshot.h"
#include "core/format/dates.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"
#include "loans/loan_engine.h"
#include "loans/loan_store.h"
#include "ui/background_load.h"
#include "ui/error_guard.h"
#include "ui/navigator.h"
#include "ui/pages/pages.h"
#include "ui/style.h"
#include "ui/widgets/card.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/message_area.h"

namespace tallivo {

namespace {

const QString kWhat = QStringLiteral("The dashboard figures");
// Stands in a card until its figure arrives.
const QString kPending = QStringLiteral("—");

// A count of 1 reads "1 payment due within 7 days"; any other count, 0 included, takes "payments".
QString dueText(int due) {
    return countText(due) + QStringLiteral(" payment") +
           (due == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" due within 7 days");
}

}  // namespace

DashboardLoanFigures dashboardLoanFigures(Database& db, const QString& todayIso,
                                          const QString& dueLimit) {
    DashboardLoanFigures f;
    const QList<Loan> loans = listLoans(db);
    // Counts loans of every status, while the receivable and due-soon figures below come only from
    // active loans.
    f.loanCount = loans.size();
    // One read of every payment instead of one query per loan: hundreds of loans open at start-up.
    const QHash<std::int64_t, QList<LoanEvent>> events = listAllLoanEvents(db);
    for (const Loan& loan : loans) {
        if (loan.status != LoanStatus::Active) continue;
        // A loan with no recorded payments gets an empty list from value(), not an error.
        const LoanState state = computeLoan(loanTerms(loan), events.value(loan.id), todayIso);
        f.receivable += state.principal;
        // Both dates are yyyy-mm-dd strings, so comparing them as text orders them by date. A loan
        // with no next due date is never counted.
        if (state.nextDueDate && *state.nextDueDate <= dueLimit) ++f.dueSoon;
    }
    return f;
}

QString dueWithinWeekLimit(const QDateTime& nowUtc) {
    // Converted to UTC first, so the limit is a UTC date and can differ from the local date near
    // midnight. The first 10 characters of the ISO text are the yyyy-MM-dd part.
    return nowUtc.toUTC().addDays(7).toString(Qt::ISODateWithMs).left(10);
}

DashboardFigures gatherDashboard(Database& db, const QDateTime& nowUtc, const QString& todayIso) {
    // The lock is taken before the snapshot opens, so every figure below comes from the same read.
    const auto lock = db.lock();
    const ReadSnapshot snapshot(db);
    DashboardFigures f;
    // The true flag brings in inactive accounts as well; they are counted but given no balance.
    for (const Account& a : listAccounts(db, true)) {
        if (a.is_active)
            f.balances.append({a, accountBalance(db, a.id)});
        else
            ++f.inactiveAccounts;
    }
    f.queued = countTransactions(db, EntryStatus::Queued);
    f.printed = countTransactions(db, EntryStatus::Printed);
    f.loans = dashboardLoanFigures(db, todayIso, dueWithinWeekLimit(nowUtc));
    // A database with no active account and no loan never shows the reminder, whatever the last
    // backup was.
    f.backupReminder = (!f.balances.isEmpty() || f.loans.loanCount > 0) &&
                       backupOverdue(getLastBackup(db), nowUtc);
    return f;
}

DashboardFigures loadDashboard(const QString& dbPath, const QDateTime& nowUtc,
                               const QString& todayIso) {
    // A connection of its own: the window's connection is never held while the register is
    // summed and every loan computed.
    Database db(dbPath, Database::OpenMode::ReadOnly);
    return gatherDashboard(db, nowUtc, todayIso);
}

DashboardPage::DashboardPage(Navigator& navigator, QWidget* parent)
    : Page(QStringLiteral("dashboardPage"), parent), navigator_(&navigator) {
    QVBoxLayout* page = body();

    addHeading(QStringLiteral("Dashboard"), QStringLiteral("pageTitle"));
    loadingLabel_ = new QLabel(QStringLiteral("Loading…"), this);
    loadingLabel_->setObjectName(QStringLiteral("dashboardLoading"));
    style::makeMuted(loadingLabel_);
    // Keeps the label's space while it is hidden, so the heading row does not shift as loading
    // starts and stops.
    QSizePolicy keep = loadingLabel_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    loadingLabel_->setSizePolicy(keep);
    loadingLabel_->hide();
    headingSlot()->addWidget(loadingLabel_);

    error_ = new MessageArea(MessageArea::Kind::Error, this);
    error_->setObjectName(QStringLiteral("errorArea"));
    page->addWidget(error_);
    // Load failures are shown in this area.
    setLoadMessageArea(error_);

    // The frame stands at once; the figures fill it when the worker brings them.
    cardsBox_ = new QWidget(this);
    cardsBox_->setObjectName(QStringLiteral("dashboardCards"));
    auto* cards = new QGridLayout(cardsBox_);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setHorizontalSpacing(12);
    cards->setVerticalSpacing(12);
    // Every card starts with a dash until the first figures arrive.
    const auto card = [this](const QString& title, const QString& name) {
        auto* c = new FigureCard(title, cardsBox_);
        c->setObjectName(name);
        c->setFigure(kPending);
        return c;
    };
    queued_ = card(QStringLiteral("Checks in print queue"), QStringLiteral("queuedCard"));
    queued_->addFooter(link(QStringLiteral("Open queue"), QStringLiteral("openQueueLink"),
                            QStringLiteral("/queue"), queued_));
    printed_ = card(QStringLiteral("Printed, not yet cleared"), QStringLiteral("printedCard"));
    loans_ = card(QStringLiteral("Loans receivable"), QStringLiteral("loansCard"));
    dueLink_ = link(dueText(0), QStringLiteral("loansDueLink"), QStringLiteral("/loans"), loans_);
    // Its count comes with the figures; until then its line is kept free, so nothing moves.
    QSizePolicy keepLink = dueLink_->sizePolicy();
    keepLink.setRetainSizeWhenHidden(true);
    dueLink_->setSizePolicy(keepLink);
    dueLink_->hide();
    loans_->addFooter(dueLink_);
    accounts_ = card(QStringLiteral("Accounts"), QStringLiteral("accountsCard"));
    const QList<FigureCard*> all{queued_, printed_, loans_, accounts_};
    for (int i = 0; i < all.size(); ++i) {
        cards->addWidget(all[i], 0, i);
        cards->setColumnStretch(i, 1);
    }
    page->addWidget(cardsBox_);
    page->addStretch(1);

    // The figures are gathered on a worker; "Loading…" stands while they are on their way.
    load_ = new BackgroundLoad(QStringLiteral("Dashboard"), this);
    // The busy flag shows and hides "Loading…" directly.
    connect(load_, &BackgroundLoad::busyChanged, loadingLabel_, &QWidget::setVisible);
    // Without a database path reload does nothing, so a failure here returns before the first
    // gathering is started.
    try {
        load_->setDatabasePath(openDatabase()->path());
    } catch (const std::exception& e) {
        // Nothing is offered on figures that could not be read: the reason and no links.
        cardsBox_->hide();
        showLoadFailure(e, kWhat);
        return;
    }
    reload();
}

QPushButton* DashboardPage::link(const QString& text, const QString& objectName,
                                 const QString& route, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    style::makeLinkButton(b);
    b->setAutoDefault(false);
    // Only the navigator pointer is captured, not the button or the page's other state.
    Navigator* nav = navigator_;
    connect(b, &QPushButton::clicked, this,
            guardedAction([nav, route] { nav->navigate(route); }, QStringLiteral("navigate")));
    return b;
}

bool DashboardPage::loading() const { return load_->busy(); }

void DashboardPage::reload() {
    // False when the constructor could not find the database path.
    if (!load_->hasDatabase()) return;
    // The moment is taken here, on the window's thread, where the clock lives.
    const QDateTime now = appClock().nowUtc();
    const QString today = todayIso();
    // A gathering still under way is overtaken: its figures are dropped when they arrive.
    load_->load([now, today](Database& db) { return gatherDashboard(db, now, today); },
                [this](const DashboardFigures& f) {
                    clearLoadFailure();
                    showFigures(f);
                    Q_EMIT loaded();
                },
                [this](const std::exception& e) {
                    showFailure(e);
                    Q_EMIT loaded();
                });
}

void DashboardPage::showFailure(const std::exception& error) {
    // Nothing is offered on figures that could not be read: the reason and no links.
    cardsBox_->hide();
    // Both are QPointer, so a widget that is already gone is null here and the delete does
    // nothing.
    delete reminder_;
    delete under_;
    showLoadFailure(error, kWhat);
}

void DashboardPage::showFigures(const DashboardFigures& f) {
    figures_ = f;
    QVBoxLayout* page = body();
    cardsBox_->show();

    // The reminder is rebuilt on every arrival; with no reminder due it stays deleted.
    delete reminder_;
    if (f.backupReminder) {
        auto* reminder = new QFrame(this);
        reminder_ = reminder;
        reminder->setObjectName(QStringLiteral("backupReminder"));
        auto* row = new QHBoxLayout(reminder);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(6);
        auto* text = new QLabel(
            QStringLiteral("You have not backed up your data in the last 30 days."), reminder);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        row->addWidget(link(QStringLiteral("Back up now"), QStringLiteral("backupNowLink"),
                            QStringLiteral("/backup"), reminder));
        // Placed directly after the error area, above the cards.
        page->insertWidget(page->indexOf(error_) + 1, reminder);
    }

    queued_->setFigure(countText(f.queued));
    printed_->setFigure(countText(f.printed));
    loans_->setFigure(formatMoney(f.loans.receivable));
    dueLink_->setText(dueText(f.loans.dueSoon));
    dueLink_->show();
    accounts_->setFigure(countText(f.balances.size()));

    delete under_;
    if (f.balances.isEmpty()) {
        auto* none = new QWidget(this);
        none->setObjectName(QStringLiteral("noAccounts"));
        auto* row = new QHBoxLayout(none);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // Accounts that were set inactive are still accounts: the way on is to activate one.
        const bool inactive = f.inactiveAccounts > 0;
        auto* lead = new QLabel(inactive ? QStringLiteral("No active accounts. ")
                                         : QStringLiteral("No accounts yet. "),
                                none);
        lead->setObjectName(QStringLiteral("noAccountsText"));
        style::makeMuted(lead, false);
        auto* tail = new QLabel(QStringLiteral("."), none);
        style::makeMuted(tail, false);
        row->addWidget(lead);
        row->addWidget(link(inactive ? QStringLiteral("Activate one or add a bank account")
                                     : QStringLiteral("Add your first bank account"),
                            QStringLiteral("addAccountLink"), QStringLiteral("/accounts"), none));
        row->addWidget(tail);
        row->addStretch(1);
        under_ = none;
    } else {
        auto* balances = new Card(QStringLiteral("Balances"), this);
        balances->setObjectName(QStringLiteral("balancesCard"));
        auto* rows = new FigureRows(balances);
        for (int i = 0; i < f.balances.size(); ++i) {
            const auto& b = f.balances[i];
            const FigureRows::Row row =
                rows->addRow(b.account.name.toHtmlEscaped() +
                                 QStringLiteral(" <span style=\"color:%1;\">···%2</span>")
                                     .arg(style::css(style::color::muted),
                                          b.account.account_last4.toHtmlEscaped()),
                             formatMoney(b.balance), b.balance < 0, Qt::RichText);
            // Each row gets an object name from its position: balanceName0 and balanceAmount0 for
            // the first.
            row.label->setObjectName(QStringLiteral("balanceName%1").arg(i));
            row.figure->setObjectName(QStringLiteral("balanceAmount%1").arg(i));
        }
        balances->body()->addWidget(rows);
        under_ = balances;
    }
    // Placed directly below the cards, where the previous one was deleted above.
    page->insertWidget(page->indexOf(cardsBox_) + 1, under_);
}

QWidget* createDashboardPage(const RouteRequest&, Navigator& navigator) {
    return new DashboardPage(navigator);
}

}  // namespace tallivo
