#pragma once

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <optional>

#include "accounts/accounts.h"
#include "core/format/money.h"
#include "ui/page.h"

class QGridLayout;
class QLabel;
class QPushButton;

namespace tallivo {

class BackgroundLoad;
class Database;
class FigureCard;
class MessageArea;
class Navigator;

/// What the loans add to the dashboard.
struct DashboardLoanFigures {
    qint64 loanCount = 0;  ///< loans of any status
    Cents receivable = 0;  ///< principal owed today over the active loans
    int dueSoon = 0;       ///< active loans whose next due date is on or before `dueLimit`
};

/// The loans' share of the dashboard as of `todayIso`, read over `db`; a payment counts as due
/// soon when its next due date is on or before `dueLimit` (yyyy-mm-dd).
DashboardLoanFigures dashboardLoanFigures(Database& db, const QString& todayIso,
                                          const QString& dueLimit);

struct DashboardFigures {
    struct Balance {
        Account account;
        Cents balance = 0;
    };
    QList<Balance> balances;  ///< active accounts in list order
    qint64 inactiveAccounts = 0;  ///< accounts set inactive (not among the balances)
    qint64 queued = 0;
    qint64 printed = 0;
    DashboardLoanFigures loans;
    bool backupReminder = false;
};

/// The last day that counts as "within 7 days" of `nowUtc`: the UTC date seven days on.
QString dueWithinWeekLimit(const QDateTime& nowUtc);

/// Everything the dashboard shows, read over `db` in one read transaction, so every figure is of
/// the same moment even while the window's connection writes.
DashboardFigures gatherDashboard(Database& db, const QDateTime& nowUtc, const QString& todayIso);

/// gatherDashboard over a read-only connection of its own to the database file at `dbPath`;
/// meant for a worker thread.
DashboardFigures loadDashboard(const QString& dbPath, const QDateTime& nowUtc,
                               const QString& todayIso);

/// The home screen ("/"): counts of checks waiting, loans receivable, balances and a reminder
/// when a backup is overdue. Nothing on it changes data. The frame is painted at once; the
/// figures are gathered on a worker thread and filled in when they arrive, so a large register
/// or many loans never hold the window.
class DashboardPage : public Page {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading)
public:
    explicit DashboardPage(Navigator& navigator, QWidget* parent = nullptr);

    /// What is shown (all zero until the first gathering has arrived).
    const DashboardFigures& figures() const { return figures_; }
    /// True from the start of a gathering until its figures (or its failure) are shown.
    bool loading() const;
    /// Gathers every figure again. A gathering still under way is superseded: its figures are
    /// dropped when they arrive and only the newest are shown.
    void reload();

Q_SIGNALS:
    /// The figures of the newest gathering are on screen, or its failure is.
    void loaded();

private:
    void showFigures(const DashboardFigures& figures);
    void showFailure(const std::exception& error);
    QPushButton* link(const QString& text, const QString& objectName, const QString& route,
                      QWidget* parent);

    Navigator* navigator_;
    BackgroundLoad* load_ = nullptr;  ///< gathers the figures on a worker, the newest only
    DashboardFigures figures_;

    QLabel* loadingLabel_ = nullptr;
    MessageArea* error_ = nullptr;
    QPointer<QWidget> reminder_;
    QWidget* cardsBox_ = nullptr;
    FigureCard* queued_ = nullptr;
    FigureCard* printed_ = nullptr;
    FigureCard* loans_ = nullptr;
    FigureCard* accounts_ = nullptr;
    QPushButton* dueLink_ = nullptr;
    QPointer<QWidget> under_;  ///< the balances card or the no-accounts line
};

}  // namespace tallivo
