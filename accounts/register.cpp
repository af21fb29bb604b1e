// The check register: entries, their statuses, check numbering and the running balance.

#include "accounts/register.h"

#include <algorithm>

#include "core/db/db.h"
#include "core/platform/errors.h"

namespace tallivo {

namespace {

Transaction transactionFromRow(const DbRow& r) {
    Transaction t;
    t.id = r.integer(QStringLiteral("id"));
    t.account_id = r.integer(QStringLiteral("account_id"));
    t.type = r.text(QStringLiteral("type"));
    t.check_number = r.optInteger(QStringLiteral("check_number"));
    t.date = r.text(QStringLiteral("date"));
    t.payee = r.text(QStringLiteral("payee"));
    t.memo = r.text(QStringLiteral("memo"));
    t.category = r.text(QStringLiteral("category"));
    t.amount_cents = r.integer(QStringLiteral("amount_cents"));
    t.status = r.text(QStringLiteral("status"));
    t.printed_at = r.optText(QStringLiteral("printed_at"));
    t.cleared_at = r.optText(QStringLiteral("cleared_at"));
    t.voided_at = r.optText(QStringLiteral("voided_at"));
    t.void_reason = r.optText(QStringLiteral("void_reason"));
    t.created_at = r.text(QStringLiteral("created_at"));
    t.contact_id = r.optInteger(QStringLiteral("contact_id"));
    return t;
}

bool isCheckNumberClash(const DbError& e) {
    const QString m = e.message();
    return m.contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive) &&
           m.contains(QLatin1String("check_number"));
}

}  // namespace

const QList<EntryType>& entryTypes() {
    static const QList<EntryType> types = {
        {QStringLiteral("check"), QStringLiteral("Check"), true},
        {QStringLiteral("deposit"), QStringLiteral("Deposit"), false},
        {QStringLiteral("withdrawal"), QStringLiteral("Withdrawal"), true},
        {QStringLiteral("ach"), QStringLiteral("Epay/ACH"), true},
        {QStringLiteral("transfer"), QStringLiteral("Transfer"), true},
        {QStringLiteral("interest"), QStringLiteral("Interest"), false},
        {QStringLiteral("adjustment"), QStringLiteral("Adjustment"), true},
    };
    return types;
}

bool isDebitType(const QString& type) {
    for (const EntryType& t : entryTypes())
        if (t.type == type) return t.debit;
    return false;
}

QList<Transaction> listTransactions(const TransactionFilters& filters) {
    QStringList conditions;
    DbParams params;
    if (filters.accountId) {
        params << qlonglong(*filters.accountId);
        conditions << QStringLiteral("account_id=$%1").arg(params.size());
    }
    if (filters.status) {
        params << *filters.status;
        conditions << QStringLiteral("status=$%1").arg(params.size());
    }
    if (filters.search) {
        // Wildcards typed by the user stay wildcards; the text is still bound, never spliced.
        params << QString(u'%' + *filters.search + u'%');
        conditions << QStringLiteral("(payee LIKE $%1 OR memo LIKE $%1)").arg(params.size());
    }
    QString sql = QStringLiteral("SELECT * FROM transactions");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY date DESC, id DESC");
    QList<Transaction> out;
    for (const DbRow& r : dbSelect(sql, params)) out << transactionFromRow(r);
    return out;
}

std::optional<Transaction> getTransaction(qint64 id) {
    const DbRows rows = dbSelect(QStringLiteral("SELECT * FROM transactions WHERE id=$1"), {id});
    if (rows.isEmpty()) return std::nullopt;
    return transactionFromRow(rows.first());
}

Cents signedAmount(const Transaction& entry) {
    if (entry.status == QLatin1String("voided")) return 0;
    return isDebitType(entry.type) ? -entry.amount_cents : entry.amount_cents;
}

Cents accountBalance(qint64 accountId) {
    // The same rule as signedAmount, summed by the database so a long register is not loaded.
    const DbRows rows = dbSelect(
        QStringLiteral(
            "SELECT COALESCE((SELECT opening_balance_cents FROM accounts WHERE id=$1), 0) + "
            "COALESCE((SELECT SUM(CASE WHEN status='voided' THEN 0 "
            "WHEN type IN ('check','withdrawal','ach','transfer','adjustment') THEN -amount_cents "
            "ELSE amount_cents END) FROM transactions WHERE account_id=$1), 0) AS balance"),
        {accountId});
    return rows.isEmpty() ? 0 : rows.first().integer(QStringLiteral("balance"));
}

qint64 takeCheckNumber(qint64 accountId) {
    const DbRows rows = dbSelect(
        QStringLiteral("UPDATE accounts SET next_check_number = next_check_number + 1 WHERE id=$1 "
                       "RETURNING next_check_number - 1 AS n"),
        {accountId});
    if (rows.isEmpty()) throw UserError("That account no longer exists");
    return rows.first().integer(QStringLiteral("n"));
}

EntryResult addEntry(const EntryInput& input) {
    const bool known = std::any_of(entryTypes().begin(), entryTypes().end(),
                                   [&](const EntryType& t) { return t.type == input.type; });
    // Checked before a number is taken, so a bad call never burns a check number.
    if (!known) throw UserError(QStringLiteral("Unknown entry type: ") + input.type);
    if (input.amountCents < 0) throw UserError("Amount cannot be negative");

    const bool isCheck = input.type == QLatin1String("check");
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
            {qlonglong(input.accountId), input.type,
             number ? QVariant(qlonglong(*number)) : QVariant(), input.date, input.payee,
             input.memo, input.category, qlonglong(input.amountCents),
             isCheck ? QStringLiteral("queued") : QStringLiteral("pending")});
    } catch (const DbError& e) {
        // The number is already on another check of this account (the counter was set back on
        // the account form). Keeping the counter past it lets the next attempt succeed instead
        // of failing on the same number for ever; nothing else was written.
        if (number && isCheckNumberClash(e)) tx.commit();
        throw;
    }

    QString detail =
        input.type + u' ' + input.payee + u' ' + QString::number(input.amountCents) + u'c';
    if (number) detail += QStringLiteral(" #") + QString::number(*number);
    logAudit(isCheck ? QStringLiteral("check_created") : QStringLiteral("entry_created"),
             input.accountId, r.lastInsertId, detail);
    tx.commit();
    return EntryResult{r.lastInsertId, number};
}

void markPrinted(const QList<qint64>& ids, bool reprint) {
    DbTransaction tx;
    for (const qint64 id : ids) {
        dbExecute(
            QStringLiteral("UPDATE transactions SET status='printed', printed_at=datetime('now') "
                           "WHERE id=$1 AND status IN ('queued','printed')"),
            {id});
        logAudit(reprint ? QStringLiteral("check_reprinted") : QStringLiteral("check_printed"),
                 std::nullopt, id);
    }
    tx.commit();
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

void voidEntry(qint64 id, const QString& reason) {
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
    DbRows rows = dbSelect(
        QStringLiteral("SELECT * FROM transactions WHERE id IN (") + placeholders.join(u',') + u')',
        params);
    // Highest number first, so a run of the latest numbers is given back in full.
    std::stable_sort(rows.begin(), rows.end(), [](const DbRow& a, const DbRow& b) {
        return a.optInteger(QStringLiteral("check_number")).value_or(0) >
               b.optInteger(QStringLiteral("check_number")).value_or(0);
    });

    for (const DbRow& row : rows) {
        const qint64 id = row.integer(QStringLiteral("id"));
        const qint64 accountId = row.integer(QStringLiteral("account_id"));
        const ExecResult del =
            dbExecute(QStringLiteral("DELETE FROM transactions WHERE id=$1"), {id});
        if (del.rowsAffected == 0) continue;
        logAudit(QStringLiteral("entry_deleted"), accountId, id, row.toJson());
        ++result.deleted;

        const auto number = row.optInteger(QStringLiteral("check_number"));
        const QString status = row.text(QStringLiteral("status"));
        const bool neverUsed =
            row.text(QStringLiteral("type")) == QLatin1String("check") &&
            row.isNull(QStringLiteral("printed_at")) &&
            (status == QLatin1String("queued") || status == QLatin1String("pending"));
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
