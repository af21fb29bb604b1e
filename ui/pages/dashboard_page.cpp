#include "ui/pages/dashboard_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "accounts/register.h"
#include "core/backup/backup_workflow.h"
#include "core/db/db.h"
#include "core/format/dates.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"
#include "loans/loan_engine.h"
#include "loans/loan_store.h"
#include "ui/page.h"
#include "ui/pages/pages.h"
#include "ui/style.h"
#include "ui/widgets/card.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/message_area.h"

namespace tallivo {

namespace {

QPushButton* link(const QString& text, const QString& objectName, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    style::makeLinkButton(b);
    return b;
}

// The figure cards keep their own layout; a link goes under the figure.
void addLinkTo(FigureCard* card, QPushButton* button) {
    if (auto* lay = qobject_cast<QVBoxLayout*>(card->layout())) lay->insertWidget(3, button);
}

}  // namespace

DashboardLoanFigures dashboardLoanFigures(const QString& todayIso, const QString& dueLimit) {
    DashboardLoanFigures f;
    const QList<Loan> loans = listLoans();
    f.loanCount = loans.size();
    // One read of every payment instead of one query per loan: hundreds of loans open at start-up.
    const QHash<std::int64_t, QList<LoanEvent>> events = listAllLoanEvents();
    for (const Loan& loan : loans) {
        if (loan.status != QStringLiteral("active")) continue;
        const LoanState state = computeLoan(loanTerms(loan), events.value(loan.id), todayIso);
        f.receivable += state.principal;
        if (state.nextDueDate && *state.nextDueDate <= dueLimit) ++f.dueSoon;
    }
    return f;
}

QString dueWithinWeekLimit(const QDateTime& nowUtc) {
    return nowUtc.toUTC().addDays(7).toString(Qt::ISODateWithMs).left(10);
}

DashboardFigures gatherDashboard(const QDateTime& nowUtc, const QString& todayIso) {
    DashboardFigures f;
    for (const Account& a : listAccounts(false)) f.balances.append({a, accountBalance(a.id)});
    f.queued = countTransactions(EntryStatus::Queued);
    f.printed = countTransactions(EntryStatus::Printed);
    f.loans = dashboardLoanFigures(todayIso, dueWithinWeekLimit(nowUtc));
    f.backupReminder =
        (!f.balances.isEmpty() || f.loans.loanCount > 0) && backupOverdue(getLastBackup(), nowUtc);
    return f;
}

DashboardPage::DashboardPage(Navigator& navigator, QWidget* parent)
    : Page(QStringLiteral("dashboardPage"), parent) {
    QVBoxLayout* page = body();

    addHeading(QStringLiteral("Dashboard"), QStringLiteral("pageTitle"));

    auto* error = new MessageArea(MessageArea::Kind::Error, this);
    error->setObjectName(QStringLiteral("errorArea"));
    page->addWidget(error);

    Navigator* nav = &navigator;
    auto go = [nav](const QString& route) {
        return guardedAction([nav, route] { nav->navigate(route); }, QStringLiteral("navigate"));
    };

    try {
        figures_ = gatherDashboard(appClock().nowUtc(), todayIso());
    } catch (const std::exception& e) {
        // Nothing is offered on figures that could not be read: the reason and no links.
        error->setText(loadFailureText(e, QStringLiteral("The dashboard figures"),
                                       QStringLiteral("Dashboard: gatherDashboard")));
        page->addStretch(1);
        return;
    }

    if (figures_.backupReminder) {
        auto* reminder = new QFrame(this);
        reminder->setObjectName(QStringLiteral("backupReminder"));
        reminder->setStyleSheet(
            QStringLiteral("#backupReminder{background:%1;border:1px solid %2;border-radius:6px;}"
                           "QLabel{color:%3;}")
                .arg(style::css(style::color::amberBg), style::css(style::color::amberBorder),
                     style::css(style::color::amber)));
        auto* row = new QHBoxLayout(reminder);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(6);
        auto* text = new QLabel(
            QStringLiteral("You have not backed up your data in the last 30 days."), reminder);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        auto* now = link(QStringLiteral("Back up now"), QStringLiteral("backupNowLink"), reminder);
        connect(now, &QPushButton::clicked, this, go(QStringLiteral("/backup")));
        row->addWidget(now);
        page->addWidget(reminder);
    }

    auto* cards = new QGridLayout;
    cards->setHorizontalSpacing(12);
    cards->setVerticalSpacing(12);
    auto* queue = new FigureCard(QStringLiteral("Checks in print queue"), this);
    queue->setObjectName(QStringLiteral("queuedCard"));
    queue->setFigure(QString::number(figures_.queued));
    auto* openQueue = link(QStringLiteral("Open queue"), QStringLiteral("openQueueLink"), queue);
    connect(openQueue, &QPushButton::clicked, this, go(QStringLiteral("/queue")));
    addLinkTo(queue, openQueue);

    auto* printed = new FigureCard(QStringLiteral("Printed, not yet cleared"), this);
    printed->setObjectName(QStringLiteral("printedCard"));
    printed->setFigure(QString::number(figures_.printed));

    auto* loans = new FigureCard(QStringLiteral("Loans receivable"), this);
    loans->setObjectName(QStringLiteral("loansCard"));
    loans->setFigure(formatMoney(figures_.loans.receivable));
    const int due = figures_.loans.dueSoon;
    auto* dueLink = link(QString::number(due) + QStringLiteral(" payment") +
                             (due == 1 ? QString() : QStringLiteral("s")) +
                             QStringLiteral(" due within 7 days"),
                         QStringLiteral("loansDueLink"), loans);
    connect(dueLink, &QPushButton::clicked, this, go(QStringLiteral("/loans")));
    addLinkTo(loans, dueLink);

    auto* accounts = new FigureCard(QStringLiteral("Accounts"), this);
    accounts->setObjectName(QStringLiteral("accountsCard"));
    accounts->setFigure(QString::number(figures_.balances.size()));

    const QList<FigureCard*> all{queue, printed, loans, accounts};
    for (int i = 0; i < all.size(); ++i) {
        cards->addWidget(all[i], 0, i);
        cards->setColumnStretch(i, 1);
    }
    page->addLayout(cards);

    if (figures_.balances.isEmpty()) {
        auto* none = new QWidget(this);
        none->setObjectName(QStringLiteral("noAccounts"));
        auto* row = new QHBoxLayout(none);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* lead = new QLabel(QStringLiteral("No accounts yet. "), none);
        style::makeMuted(lead, false);
        auto* add = link(QStringLiteral("Add your first bank account"),
                         QStringLiteral("addAccountLink"), none);
        connect(add, &QPushButton::clicked, this, go(QStringLiteral("/accounts")));
        auto* tail = new QLabel(QStringLiteral("."), none);
        style::makeMuted(tail, false);
        row->addWidget(lead);
        row->addWidget(add);
        row->addWidget(tail);
        row->addStretch(1);
        page->addWidget(none);
    } else {
        auto* balances = new Card(QStringLiteral("Balances"), this);
        balances->setObjectName(QStringLiteral("balancesCard"));
        const QFont mono = style::monospaceFont();
        for (int i = 0; i < figures_.balances.size(); ++i) {
            const auto& b = figures_.balances[i];
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            auto* name = new QLabel(balances);
            name->setObjectName(QStringLiteral("balanceName%1").arg(i));
            name->setTextFormat(Qt::RichText);
            name->setText(
                b.account.name.toHtmlEscaped() +
                QStringLiteral(" <span style=\"color:%1;\">···%2</span>")
                    .arg(style::css(style::color::muted), b.account.account_last4.toHtmlEscaped()));
            name->setMinimumWidth(1);
            auto* amount = new QLabel(formatMoney(b.balance), balances);
            amount->setObjectName(QStringLiteral("balanceAmount%1").arg(i));
            amount->setFont(mono);
            amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            amount->setProperty("negative", b.balance < 0);
            amount->setStyleSheet(
                QStringLiteral("color:%1;")
                    .arg(style::css(b.balance < 0 ? style::color::danger : style::color::text)));
            row->addWidget(name, 1);
            row->addWidget(amount);
            balances->body()->addLayout(row);
        }
        page->addWidget(balances);
    }
    page->addStretch(1);
}

QWidget* createDashboardPage(const RouteRequest&, Navigator& navigator) {
    return new DashboardPage(navigator);
}

}  // namespace tallivo
