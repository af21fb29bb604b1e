// The check register: entries, their statuses, check numbering and the running balance.

#include "accounts/register.h"

#include <algorithm>
#include <string_view>

#include "core/db/db.h"
#include "core/db/query.h"
#include "core/format/dates.h"
#include "core/format/money.h"
#include "core/pdf/pdf_document.h"
#include "core/platform/errors.h"

namespace tallivo {

namespace {

/// Every column of `transactions`, in table order (what the record and an audit copy hold).
const QString kTransactionColumns = QStringLiteral(
    "id,account_id,type,check_number,date,payee,memo,category,amount_cents,status,printed_at,"
    "cleared_at,voided_at,void_reason,created_at,contact_id");

/// Reads a `transactions` row into a Transaction; the columns are found once per query, and a
/// text equal to the row before's is shared with it.
class TransactionMapper {
public:
    explicit TransactionMapper(const DbQuery& q)
        : id_(q.column("id")),
          accountId_(q.column("account_id")),
          type_(q.column("type")),
          checkNumber_(q.column("check_number")),
          amount_(q.column("amount_cents")),
          status_(q.column("status")),
          contactId_(q.column("contact_id")),
          payee_(q.column("payee")),
          date_(q.column("date")),
          memo_(q.column("memo")),
          category_(q.column("category")),
          printedAt_(q.column("printed_at")),
          clearedAt_(q.column("cleared_at")),
          voidedAt_(q.column("voided_at")),
          voidReason_(q.column("void_reason")),
          createdAt_(q.column("created_at")) {}

    Transaction read(const DbQuery& q) {
        Transaction t;
        readInto(q, t);
        return t;
    }

    void readInto(const DbQuery& q, Transaction& t) {
        t.id = q.int64(id_);
        t.account_id = q.int64(accountId_);
        t.type = entryTypeFromText(QUtf8StringView(q.utf8(type_)));
        t.check_number = q.optInt64(checkNumber_);
        t.date = date_.read(q);
        t.payee = q.text(payee_);  // payees rarely repeat from one row to the next
        t.memo = memo_.read(q);
        t.category = category_.read(q);
        t.amount_cents = q.cents(amount_);
        t.status = entryStatusFromText(QUtf8StringView(q.utf8(status_)));
        t.printed_at = printedAt_.readOpt(q);
        t.cleared_at = clearedAt_.readOpt(q);
        t.voided_at = voidedAt_.readOpt(q);
        t.void_reason = voidReason_.readOpt(q);
        t.created_at = createdAt_.read(q);
        t.contact_id = q.optInt64(contactId_);
    }

private:
    int id_, accountId_, type_, checkNumber_, amount_, status_, contactId_, payee_;
    RepeatedText date_, memo_, category_, printedAt_, clearedAt_, voidedAt_, voidReason_,
        createdAt_;
};

/// An audit copy of a deleted entry: its columns in table order with their stored values.
DbRow auditRow(const Transaction& t) {
    DbRow r;
    r.columns = kTransactionColumns.split(u',');
    auto opt = [](const auto& v) { return v ? QVariant(*v) : QVariant(); };
    r.values = {qlonglong(t.id),
                qlonglong(t.account_id),
                entryTypeText(t.type),
                t.check_number ? QVariant(qlonglong(*t.check_number)) : QVariant(),
                t.date,
                t.payee,
                t.memo,
                t.category,
                qlonglong(t.amount_cents),
                entryStatusText(t.status),
                opt(t.printed_at),
                opt(t.cleared_at),
                opt(t.voided_at),
                opt(t.void_reason),
                t.created_at,
                t.contact_id ? QVariant(qlonglong(*t.contact_id)) : QVariant()};
    return r;
}

}  // namespace

namespace {

/// Where `text` stands in `texts` (plain ASCII words, in enumeration order), or -1. Compared
/// byte by byte: the mapper calls it twice for every row it reads.
char32_t codeOf(QChar c) { return c.unicode(); }
char32_t codeOf(QLatin1Char c) { return c.unicode(); }
char32_t codeOf(char c) { return static_cast<unsigned char>(c); }

template <std::size_t N>
int indexOfText(QAnyStringView text, const std::string_view (&texts)[N]) {
    return text.visit([&](auto view) {
        for (std::size_t i = 0; i < N; ++i) {
            const std::string_view word = texts[i];
            if (view.size() != qsizetype(word.size())) continue;
            bool same = true;
            for (std::size_t k = 0; k < word.size() && same; ++k)
                same = codeOf(view[qsizetype(k)]) == char32_t(word[k]);
            if (same) return int(i);
        }
        return -1;
    });
}

[[noreturn]] void unknownType(EntryType type) {
    // Only a cast gone wrong gets here: every enumerator has its text.
    throw UserError(QStringLiteral("Unknown entry type: %1").arg(int(type)));
}

}  // namespace

const QList<EntryType>& entryTypes() {
    static const QList<EntryType> types = {
        EntryType::Check,    EntryType::Deposit,  EntryType::Withdrawal, EntryType::Ach,
        EntryType::Transfer, EntryType::Interest, EntryType::Adjustment};
    return types;
}

QString entryTypeLabel(EntryType type) {
    switch (type) {
        case EntryType::Check:
            return QStringLiteral("Check");
        case EntryType::Deposit:
            return QStringLiteral("Deposit");
        case EntryType::Withdrawal:
            return QStringLiteral("Withdrawal");
        case EntryType::Ach:
            return QStringLiteral("Epay/ACH");
        case EntryType::Transfer:
            return QStringLiteral("Transfer");
        case EntryType::Interest:
            return QStringLiteral("Interest");
        case EntryType::Adjustment:
            return QStringLiteral("Adjustment");
    }
    unknownType(type);
}

bool isDebitType(EntryType type) {
    switch (type) {
        case EntryType::Check:
        case EntryType::Withdrawal:
        case EntryType::Ach:
        case EntryType::Transfer:
        case EntryType::Adjustment:
            return true;
        case EntryType::Deposit:
        case EntryType::Interest:
            return false;
    }
    unknownType(type);
}

QString entryTypeText(EntryType type) {
    switch (type) {
        case EntryType::Check:
            return QStringLiteral("check");
        case EntryType::Deposit:
            return QStringLiteral("deposit");
        case EntryType::Withdrawal:
            return QStringLiteral("withdrawal");
        case EntryType::Ach:
            return QStringLiteral("ach");
        case EntryType::Transfer:
            return QStringLiteral("transfer");
        case EntryType::Interest:
            return QStringLiteral("interest");
        case EntryType::Adjustment:
            return QStringLiteral("adjustment");
    }
    unknownType(type);
}

EntryType entryTypeFromText(QAnyStringView text) {
    static constexpr std::string_view kTexts[] = {"check",    "deposit",  "withdrawal", "ach",
                                                  "transfer", "interest", "adjustment"};
    if (const int i = indexOfText(text, kTexts); i >= 0) return static_cast<EntryType>(i);
    throw DbError(QStringLiteral("unknown entry type \"%1\" in transactions").arg(text.toString()));
}

QString entryStatusText(EntryStatus status) {
    switch (status) {
        case EntryStatus::Pending:
            return QStringLiteral("pending");
        case EntryStatus::Queued:
            return QStringLiteral("queued");
        case EntryStatus::Printed:
            return QStringLiteral("printed");
        case EntryStatus::Cleared:
            return QStringLiteral("cleared");
        case EntryStatus::Voided:
            return QStringLiteral("voided");
    }
    throw UserError(QStringLiteral("Unknown entry status: %1").arg(int(status)));
}

EntryStatus entryStatusFromText(QAnyStringView text) {
    static constexpr std::string_view kTexts[] = {"pending", "queued", "printed", "cleared",
                                                  "voided"};
    if (const int i = indexOfText(text, kTexts); i >= 0) return static_cast<EntryStatus>(i);
    throw DbError(
        QStringLiteral("unknown entry status \"%1\" in transactions").arg(text.toString()));
}

QList<Transaction> listTransactions(const TransactionFilters& filters) {
    return listTransactions(*openDatabase(), filters);
}

QList<Transaction> listTransactions(Database& db, const TransactionFilters& filters) {
    QStringList conditions;
    DbParams params;
    if (filters.accountId) {
        params << qlonglong(*filters.accountId);
        conditions << QStringLiteral("account_id=$%1").arg(params.size());
    }
    if (filters.status) {
        params << entryStatusText(*filters.status);
        conditions << QStringLiteral("status=$%1").arg(params.size());
    }
    if (filters.search) {
        // Wildcards typed by the user stay wildcards; the text is still bound, never spliced.
        params << QString(u'%' + *filters.search + u'%');
        conditions << QStringLiteral("(payee LIKE $%1 OR memo LIKE $%1)").arg(params.size());
    }
    QString sql =
        QStringLiteral("SELECT ") + kTransactionColumns + QStringLiteral(" FROM transactions");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // Read oldest first, then turn the list round. Entries are mostly added in date order, so
    // walking the date index forwards visits the table's rows in rising id order, and SQLite
    // steps from one row to the next instead of searching the table for each (a quarter less
    // work on a long register); backwards it has no such shortcut. (date, id) is unique, so the
    // reversed list is exactly newest first.
    sql += QStringLiteral(" ORDER BY date, id");
    DbQuery q(db, sql, params);
    QList<Transaction> rows = readAll<TransactionMapper>(q);
    std::reverse(rows.begin(), rows.end());
    return rows;
}

qint64 countTransactions(EntryStatus status) { return countTransactions(*openDatabase(), status); }

qint64 countTransactions(Database& db, EntryStatus status) {
    DbQuery q(db, QStringLiteral("SELECT COUNT(*) FROM transactions WHERE status=$1"),
              {entryStatusText(status)});
    return q.next() ? q.int64(0) : 0;
}

std::optional<Transaction> getTransaction(qint64 id) {
    DbQuery q(QStringLiteral("SELECT ") + kTransactionColumns +
                  QStringLiteral(" FROM transactions WHERE id=$1"),
              {id});
    return readFirst<TransactionMapper>(q);
}

Cents signedAmount(const Transaction& entry) {
    if (entry.status == EntryStatus::Voided) return 0;
    return isDebitType(entry.type) ? -entry.amount_cents : entry.amount_cents;
}

Cents accountBalance(qint64 accountId) { return accountBalance(*openDatabase(), accountId); }

Cents accountBalance(Database& db, qint64 accountId) {
    // The same rule as signedAmount, summed by the database so a long register is not loaded.
    DbQuery q(
        db,
        QStringLiteral(
            "SELECT COALESCE((SELECT opening_balance_cents FROM accounts WHERE id=$1), 0) + "
            "COALESCE((SELECT SUM(CASE WHEN status='voided' THEN 0 "
            "WHEN type IN ('check','withdrawal','ach','transfer','adjustment') THEN -amount_cents "
            "ELSE amount_cents END) FROM transactions WHERE account_id=$1), 0) AS balance"),
        {accountId});
    return q.next() ? q.cents(q.column("balance")) : 0;
}

qint64 takeCheckNumber(qint64 accountId) {
    DbQuery q(
        QStringLiteral("UPDATE accounts SET next_check_number = next_check_number + 1 WHERE id=$1 "
                       "RETURNING next_check_number - 1 AS n"),
        {accountId});
    if (!q.next()) throw UserError("That account no longer exists");
    const qint64 n = q.int64(q.column("n"));
    q.exec();  // runs the update to its end before the lock is let go
    return n;
}

EntryResult addEntry(const EntryInput& input) {
    // Checked before a number is taken, so a bad call never burns a check number.
    requireIsoDate(input.date);
    const QString typeText = entryTypeText(input.type);
    if (input.amountCents < 0) throw UserError("Amount cannot be negative");
    if (input.type == EntryType::Check)  // only a check prints them
        checkDrawable({{QStringLiteral("The payee"), input.payee}, {QStringLiteral("The memo"), input.memo}});

    const bool isCheck = input.type == EntryType::Check;
    // The number, the entry and its audit row commit together: a crash never leaves a number
    // taken without its check, or a check without its "check_created" row.
    DbTransaction tx;
    std::optional<qint64> number;
    if (isCheck) number = takeCheckNumber(input.accountId);

    ExecResult r;
    try {
        r = dbExecute(
            QStringLiteral("INSERT INTO transactions(account_id,type,check_number,date,payee,memo,"
                           "category,amount_cents,status) VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9)"),
            {qlonglong(input.accountId), typeText,
             number ? QVariant(qlonglong(*number)) : QVariant(), input.date, input.payee,
             input.memo, input.category, qlonglong(input.amountCents),
             entryStatusText(isCheck ? EntryStatus::Queued : EntryStatus::Pending)});
    } catch (const DbError& e) {
        // The number is already on another check of this account (the counter was set back on
        // the account form). Keeping the counter past it lets the next attempt succeed instead
        // of failing on the same number for ever; nothing else was written.
        if (number && isUniqueClash(e)) tx.commit();
        throw;
    }

    QString detail =
        typeText + u' ' + input.payee + u' ' + QString::number(input.amountCents) + u'c';
    if (number) detail += QStringLiteral(" #") + QString::number(*number);
    logAudit(isCheck ? QStringLiteral("check_created") : QStringLiteral("entry_created"),
             input.accountId, r.lastInsertId, detail);
    tx.commit();
    return EntryResult{r.lastInsertId, number};
}

EntryResult recordEntry(const RegisterEntryInput& input) {
    const std::optional<Cents> cents = parseMoney(input.amount);
    if (!cents || *cents == 0) throw UserError("Enter a valid amount");
    if (input.type == EntryType::Check) throw UserError("Use Write Check to create checks");
    if (!isIsoDate(input.date)) throw UserError("Enter a valid date");
    EntryInput in;
    in.accountId = input.accountId;
    in.type = input.type;
    in.date = input.date;
    in.payee = input.description;
    in.amountCents = *cents;
    return addEntry(in);
}

void markPrinted(const QList<qint64>& ids, bool reprint, const QString& document) {
    DbTransaction tx;
    for (const qint64 id : ids) {
        dbExecute(
            QStringLiteral("UPDATE transactions SET status='printed', printed_at=datetime('now') "
                           "WHERE id=$1 AND status IN ('queued','printed')"),
            {id});
        logAudit(reprint ? QStringLiteral("check_reprinted") : QStringLiteral("check_printed"),
                 std::nullopt, id, document);
    }
    tx.commit();
}

bool checksPrintedTo(const QString& document) {
    if (document.isEmpty()) return false;
    return !dbSelect(QStringLiteral("SELECT 1 FROM audit_log WHERE action IN "
                                    "('check_printed','check_reprinted') AND detail=$1 LIMIT 1"),
                     {document})
                .isEmpty();
}

void unqueueCheck(qint64 id) {
    dbExecute(
        QStringLiteral("UPDATE transactions SET status='pending' WHERE id=$1 AND status='queued'"),
        {id});
}

void requeueCheck(qint64 id) {
    dbExecute(QStringLiteral("UPDATE transactions SET status='queued' WHERE id=$1 AND type='check' "
                             "AND status IN ('pending','printed')"),
              {id});
}

void setEntryContact(qint64 id, std::optional<qint64> contactId) {
    dbExecute(QStringLiteral("UPDATE transactions SET contact_id=$1 WHERE id=$2"),
              {dbOptional(contactId), id});
}

void setCleared(qint64 id, bool cleared) {
    DbTransaction tx;
    if (cleared)
        dbExecute(
            QStringLiteral("UPDATE transactions SET status='cleared', cleared_at=datetime('now') "
                           "WHERE id=$1 AND status<>'voided'"),
            {id});
    else
        dbExecute(QStringLiteral("UPDATE transactions SET status='pending', cleared_at=NULL "
                                 "WHERE id=$1 AND status<>'voided'"),
                  {id});
    tx.commit();
}

void voidEntry(qint64 id, const QString& givenReason) {
    const QString trimmed = givenReason.trimmed();
    const QString reason = trimmed.isEmpty() ? QStringLiteral("Voided") : trimmed;
    DbTransaction tx;
    const ExecResult r = dbExecute(
        QStringLiteral("UPDATE transactions SET status='voided', voided_at=datetime('now'), "
                       "void_reason=$2 WHERE id=$1"),
        {id, reason});
    // No audit row for an entry that is not there: nothing was voided.
    if (r.rowsAffected > 0) logAudit(QStringLiteral("voided"), std::nullopt, id, reason);
    tx.commit();
}

DeletionResult deleteEntries(const QList<qint64>& ids) {
    DeletionResult result;
    QList<qint64> unique;
    for (const qint64 id : ids)
        if (!unique.contains(id)) unique << id;
    if (unique.isEmpty()) return result;

    // Every deletion, its audit row and any number given back commit as one.
    DbTransaction tx;
    QStringList placeholders;
    DbParams params;
    for (const qint64 id : unique) {
        params << qlonglong(id);
        placeholders << QStringLiteral("$%1").arg(params.size());
    }
    QList<Transaction> rows;
    {
        DbQuery q(QStringLiteral("SELECT ") + kTransactionColumns +
                      QStringLiteral(" FROM transactions WHERE id IN (") + placeholders.join(u',') +
                      u')',
                  params);
        rows = readAll<TransactionMapper>(q);
    }
    // Highest number first, so a run of the latest numbers is given back in full.
    std::stable_sort(rows.begin(), rows.end(), [](const Transaction& a, const Transaction& b) {
        return a.check_number.value_or(0) > b.check_number.value_or(0);
    });

    for (const Transaction& row : rows) {
        const qint64 id = row.id;
        const qint64 accountId = row.account_id;
        const ExecResult del =
            dbExecute(QStringLiteral("DELETE FROM transactions WHERE id=$1"), {id});
        if (del.rowsAffected == 0) continue;
        logAudit(QStringLiteral("entry_deleted"), accountId, id, auditRow(row).toJson());
        ++result.deleted;

        const auto number = row.check_number;
        const EntryStatus status = row.status;
        const bool neverUsed = row.type == EntryType::Check && !row.printed_at &&
                               (status == EntryStatus::Queued || status == EntryStatus::Pending);
        if (!neverUsed || !number) continue;
        const DbRows back =
            dbSelect(QStringLiteral("UPDATE accounts SET next_check_number = next_check_number - 1 "
                                    "WHERE id=$1 AND next_check_number - 1 = $2 RETURNING id"),
                     {accountId, qlonglong(*number)});
        if (back.isEmpty()) continue;
        result.numbersReused << *number;
        logAudit(QStringLiteral("check_number_reused"), accountId, id, QString::number(*number));
    }
    tx.commit();
    return result;
}

QList<Cents> runningBalances(const QList<Transaction>& newestFirst, Cents opening) {
    QList<Cents> out(newestFirst.size());
    Cents total = opening;
    for (qsizetype i = newestFirst.size() - 1; i >= 0; --i) {
        total += signedAmount(newestFirst[i]);
        out[i] = total;
    }
    return out;
}

QList<Transaction> queueOrder(QList<Transaction> rows) {
    // stable: equal numbers (different accounts) keep the register order
    std::stable_sort(rows.begin(), rows.end(), [](const Transaction& a, const Transaction& b) {
        return a.check_number.value_or(0) < b.check_number.value_or(0);
    });
    return rows;
}

QList<qint64> accountsInOrder(const QList<Transaction>& queue) {
    QList<qint64> ids;
    for (const Transaction& t : queue)
        if (!ids.contains(t.account_id)) ids << t.account_id;
    return ids;
}

}  // namespace tallivo
