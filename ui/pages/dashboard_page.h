#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "accounts/accounts.h"
#include "core/format/money.h"
#include "ui/page.h"

namespace tallivo {

class Navigator;

/// What the loans add to the dashboard.
struct DashboardLoanFigures {
    qint64 loanCount = 0;  ///< loans of any status
    Cents receivable = 0;  ///< principal owed today over the active loans
    int dueSoon = 0;       ///< active loans whose next due date is on or before `dueLimit`
};

/// The loans' share of the dashboard as of `todayIso`; a payment counts as due soon when its next
/// due date is on or before `dueLimit` (yyyy-mm-dd).
DashboardLoanFigures dashboardLoanFigures(const QString& todayIso, const QString& dueLimit);

struct DashboardFigures {
    struct Balance {
        Account account;
        Cents balance = 0;
    };
    QList<Balance> balances;  ///< active accounts in list order
    qint64 queued = 0;
    qint64 printed = 0;
    DashboardLoanFigures loans;
    bool backupReminder = false;
};

/// The last day that counts as "within 7 days" of `nowUtc`: the UTC date seven days on.
QString dueWithinWeekLimit(const QDateTime& nowUtc);

/// Everything the dashboard shows, read once.
DashboardFigures gatherDashboard(const QDateTime& nowUtc, const QString& todayIso);

/// The home screen ("/"): counts of checks waiting, loans receivable, balances and a reminder
/// when a backup is overdue. Nothing on it changes data.
class DashboardPage : public Page {
    Q_OBJECT
public:
    explicit DashboardPage(Navigator& navigator, QWidget* parent = nullptr);
    const DashboardFigures& figures() const { return figures_; }

private:
    DashboardFigures figures_;
};

}  // namespace tallivo
