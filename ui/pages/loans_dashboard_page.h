#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>
#include <optional>

#include "core/format/money.h"
#include "loans/loan_bundle.h"
#include "ui/page.h"

class QGridLayout;
class QLabel;
class QPushButton;

namespace tallivo {

class BackgroundLoad;
class DataTable;
class DateField;
class FigureCard;
class MessageArea;
class Navigator;
class TextTableModel;

/// One loan as the loans dashboard lists it on its as-of date.
struct LoansDashboardRow {
    qint64 id = 0;
    QString borrower;
    QString rate;  ///< rateLabel
    Cents principal = 0;
    Cents payoff = 0;
    std::optional<QString> nextDue;
    Cents amountDue = 0;  ///< the amount due's total; not shown for paid-off and closed loans
    Cents pastDue = 0;
    QString status;  ///< "current", "past due", "paid off" or "closed"
};

/// One payment received, as the dashboard's recent list shows it.
struct LoansDashboardReceipt {
    qint64 loanId = 0;
    QString date;
    QString borrower;
    QString type;  ///< the receipt's description
    Cents total = 0;
    Cents interest = 0;
    Cents principal = 0;
    Cents escrow = 0;
};

/// Everything the loans dashboard shows for one as-of date.
struct LoansDashboardData {
    QString asOf;
    QList<LoansDashboardRow> loans;  ///< in the order the bundles came
    int activeLoans = 0;             ///< "current" or "past due"
    Cents principalOutstanding = 0;  ///< over the active loans
    Cents pastDue = 0;
    int pastDueLoans = 0;  ///< active loans with something past due
    Cents dueSoon = 0;     ///< amount due of active loans due within 30 days of the as-of date
    int dueSoonLoans = 0;
    QString year;        ///< the as-of date's year
    Cents received = 0;  ///< receipts of every loan from January 1 of that year to the as-of date
    Cents receivedInterest = 0;
    QList<LoansDashboardReceipt> recent;  ///< newest first, at most kRecentReceipts
    /// Per column of the "All loans" table, its longest text: the window measures these few
    /// instead of every cell.
    QStringList longest;
};

inline constexpr int kRecentReceipts = 8;

/// The dashboard's figures of every loan as of `asOf`. Pure: no database, no clock, so it runs
/// on a worker thread.
LoansDashboardData loansDashboardData(const QList<LoanBundle>& bundles, const QString& asOf);

/// The "All loans" table: one row per loan with its status.
class LoansTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        ColBorrower,
        ColRate,
        ColPrincipal,
        ColPayoff,
        ColNextDue,
        ColAmountDue,
        ColPastDue,
        ColStatus,
        ColLinks,
        ColumnCount
    };
    enum Role { StatusRole = Qt::UserRole + 1, LoanIdRole };

    using QAbstractTableModel::QAbstractTableModel;
    /// The text a cell shows.
    static QString cellText(const LoansDashboardRow& row, int column);
    void setRows(QList<LoansDashboardRow> rows);
    const QList<LoansDashboardRow>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<LoansDashboardRow> rows_;
};

/// Paints the status badges and the two links of the "All loans" table (painted, not widgets,
/// so several hundred loans stay light) and reports a click: on a link, or anywhere else on a row.
class LoansTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Target { Loan, AcceptPayment, Statement };
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    /// The rectangle of a link: one above the other in the links cell, or side by side under
    /// the borrower's name when the window is too narrow for the links column.
    static QRect linkRect(const QRect& cell, const QFont& font, Target link, bool underName);
    static QString linkText(Target link);

    /// Puts the links under the borrower's name instead of in their own column.
    void setLinksUnderName(bool on) { underName_ = on; }
    bool linksUnderName() const { return underName_; }

Q_SIGNALS:
    void clicked(int row, tallivo::LoansTableDelegate::Target target);

private:
    bool underName_ = false;
};

/// The loans dashboard ("/loans"): every loan with its status on the as-of date, the totals of
/// the portfolio and the latest payments received. Every loan is read and computed on a worker
/// thread, so the window stays responsive with hundreds of loans.
class LoansDashboardPage : public Page {
    Q_OBJECT
public:
    LoansDashboardPage(Navigator* navigator, const QString& route, QWidget* parent = nullptr);

    /// True from a change of the as-of date until its figures are shown.
    bool loading() const;
    /// What is shown (empty until the first load has finished).
    const LoansDashboardData& data() const { return data_; }
    QString asOf() const;
    LoansTableModel* loansModel() const { return loansModel_; }
    DataTable* loansTable() const { return loansTable_; }
    TextTableModel* recentModel() const { return recentModel_; }

Q_SIGNALS:
    /// The figures of an as-of date are on screen.
    void loaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    void show(const LoansDashboardData& data);
    void open(int row, LoansTableDelegate::Target target);
    void layoutCards();
    void placeLinks();

    Navigator* navigator_;
    BackgroundLoad* load_ = nullptr;  ///< reads and computes every loan on a worker
    LoansDashboardData data_;

    DateField* asOf_ = nullptr;
    QPushButton* today_ = nullptr;
    QLabel* loadingLabel_ = nullptr;
    MessageArea* error_ = nullptr;
    QGridLayout* cardGrid_ = nullptr;
    QList<FigureCard*> cards_;
    int cardColumns_ = 0;
    FigureCard* active_ = nullptr;
    FigureCard* principal_ = nullptr;
    FigureCard* pastDue_ = nullptr;
    FigureCard* dueSoon_ = nullptr;
    FigureCard* received_ = nullptr;
    LoansTableModel* loansModel_ = nullptr;
    LoansTableDelegate* delegate_ = nullptr;
    DataTable* loansTable_ = nullptr;
    QWidget* empty_ = nullptr;
    TextTableModel* recentModel_ = nullptr;
    DataTable* recentTable_ = nullptr;
};

}  // namespace tallivo
