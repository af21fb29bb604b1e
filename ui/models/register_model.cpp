/*
 * Model for one account's register, listed newest first. prepareRegisterRows can run away from the
 * view and works out the running balances and the column-sizing figures in one pass. setRows then
 * takes that result over inside a model reset, so data() only looks values up in ready lists.
 * Ticks are stored as entry ids rather than rows, so they survive a reload, and ids that are no
 * longer listed are dropped. While a reload is pending, the balance column is greyed and shows
 * "…". Large lists of rows are freed on a worker thread.
 */
#include "ui/models/register_model.h"

#include <QColor>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "core/format/money.h"
#include "ui/style.h"

namespace tallivo {

namespace {

/// Lets a long list of rows go on a worker thread: freeing tens of thousands of records (each
/// with its strings) would hold the window for about a tenth of a second.
template <class T>
void releaseOffThread(QList<T>& list) {
    // The member list is always emptied at once. Below 2000 rows, `old` is freed here on return;
    // above that, the lambda takes it over and frees it on a pool thread. The returned future is
    // discarded, so nothing waits for it.
    QList<T> old = std::exchange(list, QList<T>());
    if (old.size() < 2000) return;
    (void)QtConcurrent::run([old = std::move(old)]() mutable { old = QList<T>(); });
}

}  // namespace

RegisterModel::RegisterModel(QObject* parent) : QAbstractTableModel(parent) {
    struck_.setStrikeOut(true);
}

// The destructor hands its rows off the same way, so closing a long register does not stall
// either.
RegisterModel::~RegisterModel() { releaseOffThread(rows_); }

QList<Cents> RegisterModel::runningBalances(const QList<Transaction>& newestFirst, Cents opening) {
    // The namespace qualifier is needed: unqualified, the name would find this static member and
    // call itself.
    return tallivo::runningBalances(newestFirst, opening);
}

QStringList RegisterModel::rowActions(const Transaction& e) {
    // Choices by status: a printed check gets five buttons, a voided entry only Delete. A printed
    // entry that is not a check falls through to Void and Delete.
    const EntryStatus s = e.status;
    if (s == EntryStatus::Voided) return {QStringLiteral("Delete")};
    if (s == EntryStatus::Printed && e.type == EntryType::Check)
        return {QStringLiteral("Reprint"), QStringLiteral("Re-queue"), QStringLiteral("Clear"),
                QStringLiteral("Void"), QStringLiteral("Delete")};
    if (s == EntryStatus::Pending)
        return {QStringLiteral("Clear"), QStringLiteral("Void"), QStringLiteral("Delete")};
    if (s == EntryStatus::Cleared)
        return {QStringLiteral("Uncleared"), QStringLiteral("Void"), QStringLiteral("Delete")};
    // queued, and anything unexpected: only the two actions every live entry has
    return {QStringLiteral("Void"), QStringLiteral("Delete")};
}

QString RegisterModel::statusWord(EntryStatus status) {
    const QString text = entryStatusText(status);
    // Capitalises only the first letter, so "pending" gives "Pending"; an empty text stays empty.
    return text.left(1).toUpper() + text.mid(1);
}

QString RegisterModel::typeLabel(EntryType type) { return entryTypeLabel(type); }

RegisterRows prepareRegisterRows(QList<Transaction> newestFirst, Cents opening) {
    RegisterRows out;
    out.rows = std::move(newestFirst);
    out.opening = opening;
    out.balances = runningBalances(out.rows, opening);
    RegisterFigures& f = out.figures;
    // Starting both bounds at the opening balance keeps it inside the range even with no rows.
    // With opening 10000 and balances 12000 and 9000, the result is max 12000 and min 9000. The
    // payment, deposit and number maxima start at 0.
    f.maxBalance = f.minBalance = opening;
    std::optional<EntryType> lastType;
    std::optional<EntryStatus> lastStatus;
    for (qsizetype r = 0; r < out.rows.size(); ++r) {
        const Transaction& e = out.rows[r];
        // Debit types widen the Payment column and all others widen Deposit, matching how data()
        // splits the amount.
        Cents& slot = isDebitType(e.type) ? f.maxPayment : f.maxDeposit;
        slot = std::max(slot, e.amount_cents);
        f.maxBalance = std::max(f.maxBalance, out.balances[r]);
        f.minBalance = std::min(f.minBalance, out.balances[r]);
        if (e.check_number) f.maxNumber = std::max(f.maxNumber, *e.check_number);
        // Runs of one type or status are common; the list of words is only searched on a change.
        if (e.type != lastType) {
            lastType = e.type;
            const QString label = RegisterModel::typeLabel(e.type);
            if (!f.typeLabels.contains(label)) f.typeLabels << label;
        }
        if (e.status != lastStatus) {
            lastStatus = e.status;
            const QString word = RegisterModel::statusWord(e.status);
            if (!f.statusWords.contains(word)) f.statusWords << word;
        }
    }
    return out;
}

RegisterRows readRegisterRows(Database& db, const TransactionFilters& filters, Cents opening) {
    // Nothing here touches a model, so it can run on the worker thread that owns `db`.
    return prepareRegisterRows(listTransactions(db, filters), opening);
}

void RegisterModel::setEntries(QList<Transaction> rows, Cents openingBalance) {
    setRows(prepareRegisterRows(std::move(rows), openingBalance));
}

void RegisterModel::setRows(RegisterRows rows) {
    beginResetModel();
    // The old rows leave through releaseOffThread before the new ones move in, so a large old list
    // is not freed on this thread.
    releaseOffThread(rows_);
    rows_ = std::move(rows.rows);
    balances_ = std::move(rows.balances);
    figures_ = std::move(rows.figures);
    opening_ = rows.opening;
    // Freshly prepared balances are current, so any "…" state ends here.
    pending_ = false;
    const qsizetype before = ticked_.size();
    // Only listed ids keep their tick. With {4, 7} ticked and new rows {7, 9}, the set becomes
    // {7}. Because the size changed, ticksChanged is emitted after endResetModel, when listeners
    // can already see the new rows.
    if (!ticked_.isEmpty()) {
        QSet<qint64> listed;
        listed.reserve(rows_.size());
        for (const Transaction& t : std::as_const(rows_)) listed.insert(t.id);
        ticked_.intersect(listed);
    }
    endResetModel();
    if (ticked_.size() != before) Q_EMIT ticksChanged();
}

void RegisterModel::setBalancesPending(bool on) {
    if (pending_ == on) return;
    pending_ = on;
    // Only the balance column is refreshed, and only for the three roles that depend on pending_.
    if (!rows_.isEmpty())
        Q_EMIT dataChanged(index(0, ColBalance), index(rowCount() - 1, ColBalance),
                           {Qt::DisplayRole, Qt::AccessibleTextRole, Qt::ForegroundRole});
}

int RegisterModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RegisterModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

int RegisterModel::rowOf(qint64 entryId) const {
    for (int r = 0; r < rows_.size(); ++r)
        if (rows_[r].id == entryId) return r;
    return -1;
}

QVariant RegisterModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const Transaction& e = rows_[index.row()];
    const bool voided = e.status == EntryStatus::Voided;
    const bool debit = isDebitType(e.type);
    const int col = index.column();

    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            switch (col) {
                case ColDate:
                    return e.date;
                case ColNumber:
                    return e.check_number ? QString::number(*e.check_number) : QString();
                case ColType:
                    return typeLabel(e.type);
                case ColDescription:
                    return e.payee;
                case ColPayment:
                    return debit ? formatCents(e.amount_cents) : QString();
                case ColDeposit:
                    return debit ? QString() : formatCents(e.amount_cents);
                case ColBalance:
                    return pending_ ? QStringLiteral("…") : formatCents(balances_[index.row()]);
                case ColStatus:
                    return statusWord(e.status);
                case ColActions:
                    // The actions cell is blank on screen, since its buttons are drawn elsewhere;
                    // screen readers get the labels joined with commas.
                    return role == Qt::AccessibleTextRole ? rowActions(e).join(QLatin1String(", "))
                                                          : QVariant();
                default:
                    return {};
            }
        case Qt::CheckStateRole:
            if (col == ColTick) return ticked_.contains(e.id) ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::ForegroundRole:
            // The order of checks matters: a voided row, or a pending balance, is greyed before
            // the column colours apply, so a voided payment is not shown red.
            if (voided || (pending_ && col == ColBalance)) return style::color::subtle;
            if (col == ColPayment) return style::color::danger;
            if (col == ColDeposit) return style::color::success;
            if (col == ColDate || col == ColNumber) return style::color::muted;
            return {};
        case Qt::BackgroundRole:
            // A ticked row's highlight takes precedence over the voided background.
            if (ticked_.contains(e.id)) return style::color::blueBg;
            if (voided) return style::color::voidedRowBg;
            return {};
        case Qt::FontRole:
            // Voided rows are struck through in every column except the tick box and the buttons.
            if (voided && col != ColTick && col != ColActions) return struck_;
            return {};
        case Qt::TextAlignmentRole:
            if (col == ColPayment || col == ColDeposit || col == ColBalance)
                return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ToolTipRole:
            // The memo is shown only in the tooltip, after the payee.
            if (col == ColDescription && !e.memo.isEmpty())
                return QString(e.payee + QStringLiteral(" — ") + e.memo);
            if (col == ColStatus && voided && e.void_reason) return *e.void_reason;
            return {};
        case EntryIdRole:
            return e.id;
        case MemoRole:
            return e.memo;
        case StatusRole:
            return entryStatusText(e.status);
        case VoidedRole:
            return voided;
        case TickedRole:
            return ticked_.contains(e.id);
        case ActionsRole:
            return rowActions(e);
        default:
            return {};
    }
}

bool RegisterModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only a check-state change on the tick column is accepted. setTicked sends the notifications,
    // and true is returned even when the tick was already in that state.
    if (!index.isValid() || index.column() != ColTick || role != Qt::CheckStateRole) return false;
    const qint64 id = rows_[index.row()].id;
    setTicked(id, value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags RegisterModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Cells are enabled but not selectable or editable; the tick column is only user-checkable.
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (index.column() == ColTick) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant RegisterModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        // Names are in column order; the tick and action columns have blank headers.
        static const char* names[] = {"",        "Date",    "#",       "Type",   "Description",
                                      "Payment", "Deposit", "Balance", "Status", ""};
        return QString::fromLatin1(names[section]);
    }
    // Gives the unlabeled tick header a name for screen readers.
    if (role == Qt::AccessibleTextRole && section == ColTick) return QStringLiteral("Select all");
    if (role == Qt::TextAlignmentRole &&
        (section == ColPayment || section == ColDeposit || section == ColBalance))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

void RegisterModel::emitRowChanged(int row) {
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

QList<qint64> RegisterModel::tickedIds() const {
    // Walks rows_ rather than the set, so the ids come back in list order.
    QList<qint64> out;
    for (const Transaction& t : rows_)
        if (ticked_.contains(t.id)) out << t.id;
    return out;
}

// Comparing sizes is enough because ticked_ only ever holds listed ids: setTicked refuses unlisted
// ids, setRows intersects with the new rows, and toggleAll inserts only row ids.
bool RegisterModel::allTicked() const { return !rows_.isEmpty() && ticked_.size() == rows_.size(); }

void RegisterModel::setTicked(qint64 id, bool on) {
    // An unchanged state or an unlisted id returns early, so no signal fires.
    if (on == ticked_.contains(id)) return;
    const int row = rowOf(id);
    if (row < 0) return;
    if (on)
        ticked_.insert(id);
    else
        ticked_.remove(id);
    emitRowChanged(row);
    Q_EMIT ticksChanged();
}

void RegisterModel::toggleAll() {
    if (allTicked()) {
        ticked_.clear();
    } else {
        for (const Transaction& t : std::as_const(rows_)) ticked_.insert(t.id);
    }
    // Every cell is refreshed because both the check state and the row background change.
    if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    Q_EMIT ticksChanged();
}

void RegisterModel::clearTicks() {
    // Nothing ticked means nothing to refresh and no ticksChanged.
    if (ticked_.isEmpty()) return;
    ticked_.clear();
    if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    Q_EMIT ticksChanged();
}

}  // namespace tallivo
