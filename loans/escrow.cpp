/*
 * Works out escrow bills, projections, required deposits and running ledgers from plain lists, and
 * stores escrow items, events and rates. itemOccurrences expands one item into dated bills,
 * escrowBills merges and orders them, and projectEscrow and requiredEscrow walk the next twelve
 * months of bills against pay dates. escrowEntries joins the escrow part of loan payments with
 * escrow events into one list, which escrowLedger orders and balances. addEscrowEvent and
 * deleteEscrowEvent rebuild that list with their change applied and refuse it through
 * assertEscrowNonNegative before writing. Each write runs under a LoanWriteGuard and logs an audit
 * record before it commits.
 */
#include "loans/escrow.h"

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/db/db.h"
#include "core/db/query.h"
#include "core/format/dates.h"
#include "core/pdf/pdf_document.h"
#include "core/platform/errors.h"
#include "loans/calendar.h"
#include "loans/loan_types.h"
#include "loans/write_guard.h"

namespace tallivo {

namespace {

// Candidate dates looked at for one recurring item: two hundred years of monthly bills.
constexpr int kMaxOccurrences = 2400;

bool isInflow(const QString& kind) {
    // Only payments and deposits raise the balance. Disbursements, refunds and any other kind are
    // money out in the ledger.
    return kind == QLatin1String("payment") || kind == QLatin1String("deposit");
}

// For example, 1001 / 12 gives 83 with remainder 5, which becomes 84. A negative numerator already
// truncates toward zero, which is its ceiling, so -5 / 12 stays 0.
Cents ceilDiv(Cents num, Cents den) {
    // Callers pass a positive denominator; the quotient rounds toward positive infinity.
    Cents q = num / den;
    if (num % den != 0 && num > 0) ++q;
    return q;
}

// Descriptions compare as the user's language orders them. A process left in the C locale (a
// service, a test run) compares as US English would rather than by character codes.
const QCollator& descriptionCollator() {
    // Each thread builds one collator on its first call and keeps it. A locale change after that
    // is not seen.
    thread_local const QCollator collator = [] {
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        return QCollator(locale);
    }();
    return collator;
}

QString dumpJson(const nlohmann::ordered_json& o) {
    // Compact output with keys in insertion order. Invalid UTF-8 is replaced rather than thrown.
    return QString::fromStdString(
        o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace

// 0 means no recurrence: "once" and any unknown text both give it.
int frequencyMonths(const QString& frequency) {
    if (frequency == QLatin1String("annual")) return 12;
    if (frequency == QLatin1String("semiannual")) return 6;
    if (frequency == QLatin1String("quarterly")) return 3;
    if (frequency == QLatin1String("monthly")) return 1;
    return 0;
}

QString frequencyLabel(const QString& frequency) {
    if (frequency == QLatin1String("annual")) return QStringLiteral("Yearly");
    if (frequency == QLatin1String("semiannual")) return QStringLiteral("Twice a year");
    if (frequency == QLatin1String("quarterly")) return QStringLiteral("Quarterly");
    if (frequency == QLatin1String("monthly")) return QStringLiteral("Monthly");
    if (frequency == QLatin1String("once")) return QStringLiteral("One time");
    // An unknown frequency is shown as its stored text.
    return frequency;
}

QStringList escrowFrequencies() {
    return {QStringLiteral("annual"), QStringLiteral("semiannual"), QStringLiteral("quarterly"),
            QStringLiteral("monthly"), QStringLiteral("once")};
}

// Bills fall in the window after `after` and through `through`. A bill on `after` itself is left
// out.
QList<EscrowBill> itemOccurrences(const EscrowItem& item, const QString& after,
                                  const QString& through) {
    QList<EscrowBill> out;
    auto bill = [&](const QString& date) {
        return EscrowBill{date, item.id, item.description, item.payee, item.amountCents};
    };
    const int step = frequencyMonths(item.frequency);
    if (step == 0) {
        // A one-time item compares its due date as text, so it is never parsed, and a text that is
        // not a date can still land in the window.
        if (item.frequency == QLatin1String("once") && item.firstDueDate > after &&
            item.firstDueDate <= through)
            out.append(bill(item.firstDueDate));
        return out;
    }
    const auto first = parseIsoDate(item.firstDueDate);
    if (!first) return out;  // a date that cannot be read has no occurrences
    for (int k = 0; k < kMaxOccurrences; ++k) {
        // Each date is counted from the first due date with the first date's day as anchor, not
        // from the previous bill. Monthly from 2024-01-31 gives 02-29 and then 03-31, with no
        // drift to the 29th.
        const QString date = formatIsoDate(addMonths(*first, k * step, first->day));
        // Dates grow with k, so the first date past the window ends the walk.
        if (date > through) break;
        if (date > after) out.append(bill(date));
    }
    return out;
}

QList<EscrowBill> escrowBills(const QList<EscrowItem>& items, const QString& after,
                              const QString& through) {
    QList<EscrowBill> out;
    for (const EscrowItem& item : items) out.append(itemOccurrences(item, after, through));
    // The sort is stable, so bills with the same date and an equal description keep item order and
    // then occurrence order.
    std::stable_sort(out.begin(), out.end(), [](const EscrowBill& a, const EscrowBill& b) {
        if (a.date != b.date) return a.date < b.date;
        return descriptionCollator().compare(a.description, b.description) < 0;
    });
    return out;
}

// A one-time item adds nothing. For example, a semiannual bill of 600.00 adds 1,200.00.
Cents annualEscrowCents(const QList<EscrowItem>& items) {
    // 12 / months is a whole number for every frequency, so the yearly total is exact.
    Cents total = 0;
    for (const EscrowItem& item : items) {
        const int months = frequencyMonths(item.frequency);
        if (months > 0) total += item.amountCents * (12 / months);
    }
    return total;
}

EscrowProjection projectEscrow(const QString& asOf, const QList<EscrowItem>& items,
                               const QStringList& payDates, Cents monthlyCents,
                               Cents startBalance) {
    // The window runs from asOf (excluded) through twelve months later.
    const QString end = addMonths(asOf, 12);
    const QList<EscrowBill> bills = escrowBills(items, asOf, end);
    const QSet<QString> pay(payDates.begin(), payDates.end());
    // Rows are the distinct dates among every pay date and every bill date, in text order. Pay
    // dates are not limited to the window.
    QStringList dates = payDates;
    for (const EscrowBill& b : bills) dates.append(b.date);
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());

    EscrowProjection p;
    Cents balance = startBalance;
    Cents lowest = startBalance;
    int bi = 0;
    for (const QString& date : dates) {
        EscrowProjectionRow row;
        row.date = date;
        // A date can be both a pay date and a bill date. Its deposit and bills then net in one row
        // before the low point is checked. For example, start 100.00, deposit 50.00 and bill
        // 120.00 on the same date leave 30.00 as both the balance and the low point.
        row.depositCents = pay.contains(date) ? monthlyCents : 0;
        Cents out = 0;
        while (bi < bills.size() && bills[bi].date < date) ++bi;
        while (bi < bills.size() && bills[bi].date == date) {
            out += bills[bi].amountCents;
            row.bills.append(bills[bi]);
            ++bi;
        }
        balance += row.depositCents - out;
        // minDate is set only when the balance drops below the start. Otherwise it keeps its
        // default, and minBalance equals startBalance.
        if (balance < lowest) {
            lowest = balance;
            p.minDate = date;
        }
        row.balance = balance;
        p.rows.append(std::move(row));
    }
    p.minBalance = lowest;
    p.endBalance = balance;
    return p;
}

RequiredEscrow requiredEscrow(const QList<EscrowItem>& items, int cushionMonths,
                              const QString& asOf, Cents startBalance,
                              const QStringList& payDates) {
    RequiredEscrow r;
    const Cents annual = annualEscrowCents(items);
    // The monthly amount that pays a year of bills, rounded up to the cent.
    r.sustainCents = ceilDiv(annual, 12);
    // Half a cent and up rounds up; the product is never negative.
    r.cushionCents = (Cents(cushionMonths) * annual * 2 + 12) / 24;
    const QList<EscrowBill> bills = escrowBills(items, asOf, addMonths(asOf, 12));
    Cents cumulative = 0;
    for (int i = 0; i < bills.size();) {
        const QString date = bills[i].date;
        while (i < bills.size() && bills[i].date == date) cumulative += bills[i++].amountCents;
        Cents k = 0;
        // k counts the deposits made by the bill date, including pay dates before asOf.
        for (const QString& d : payDates)
            if (d <= date) ++k;
        // The shortfall if the account must hold the cushion after every bill so far. For example,
        // cushion 16667, bills of 60000 and start 20000 need 56667; with k = 3 that needs 18889 a
        // month.
        const Cents need = r.cushionCents + cumulative - startBalance;
        if (need <= 0) continue;
        // No deposit lands before this bill, so only a lump sum can cover it.
        if (k == 0)
            r.lumpSumCents = std::max(r.lumpSumCents, need);
        else
            r.projectionCents = std::max(r.projectionCents, ceilDiv(need, k));
    }
    // Never below the steady yearly rate, even when the projection needs less.
    r.monthlyCents = std::max(r.sustainCents, r.projectionCents);
    return r;
}

QList<EscrowEntry> escrowEntries(const QList<LoanEvent>& events,
                                 const QList<EscrowEventRow>& escrowEvents) {
    QList<EscrowEntry> out;
    out.reserve(events.size() + escrowEvents.size());
    for (const LoanEvent& e : events) {
        // Only payments with a positive escrow part become entries.
        if (e.type != loanEventTypeText(LoanEventType::Payment) || e.escrowCents <= 0) continue;
        out.append(EscrowEntry{e.date, QStringLiteral("payment"),
                               QStringLiteral("Escrow portion of payment"), e.escrowCents,
                               QLatin1Char('p') + QString::number(e.id), false});
    }
    for (const EscrowEventRow& r : escrowEvents) {
        QString description;
        if (r.type == QLatin1String("disbursement")) {
            description = r.memo.isEmpty() ? QStringLiteral("Bill paid") : r.memo;
            // With an empty memo and a payee set, the text becomes "Bill paid", an em dash, and
            // the payee.
            if (!r.payee.isEmpty()) description += QStringLiteral(" \u2014 ") + r.payee;
        } else if (r.type == QLatin1String("deposit")) {
            description = r.memo.isEmpty() ? QStringLiteral("Escrow deposit") : r.memo;
        } else if (r.type == QLatin1String("refund")) {
            description = r.memo.isEmpty() ? QStringLiteral("Escrow refund") : r.memo;
        } else {
            description = r.memo;
        }
        out.append(EscrowEntry{r.date, r.type, description, r.amount_cents,
                               QLatin1Char('e') + QString::number(r.id),
                               r.type == QLatin1String("deposit") && r.credits_installments != 0});
    }
    return out;
}

EscrowLedger escrowLedger(const QList<EscrowEntry>& entries,
                          const std::optional<QString>& through) {
    struct Ref {
        // Points into `entries`, which outlives the sort and the loop.
        const EscrowEntry* e;
        bool out;
    };
    std::vector<Ref> kept;
    kept.reserve(std::size_t(entries.size()));
    for (const EscrowEntry& e : entries)
        if (!through || e.date <= *through) kept.push_back(Ref{&e, !isInflow(e.kind)});
    std::stable_sort(kept.begin(), kept.end(), [](const Ref& a, const Ref& b) {
        if (a.e->date != b.e->date) return a.e->date < b.e->date;
        // On the same date, inflows come before outflows, so a same-day deposit covers a bill
        // before the balance is tested for going negative.
        return !a.out && b.out;
    });
    EscrowLedger ledger;
    ledger.lines.reserve(qsizetype(kept.size()));
    Cents balance = 0;
    for (const Ref& r : kept) {
        EscrowLedgerLine l;
        l.date = r.e->date;
        l.kind = r.e->kind;
        l.description = r.e->description;
        if (r.out) {
            l.outCents = r.e->cents;
            balance -= r.e->cents;
        } else {
            l.inCents = r.e->cents;
            balance += r.e->cents;
        }
        l.balance = balance;
        l.key = r.e->key;
        if (balance < ledger.minBalance) ledger.minBalance = balance;
        // firstNegative records the first line, in that order, that goes below zero.
        if (balance < 0 && !ledger.firstNegative) ledger.firstNegative = l;
        ledger.lines.append(std::move(l));
    }
    ledger.balance = balance;
    return ledger;
}

void assertEscrowNonNegative(const QList<EscrowEntry>& entries) {
    // The whole history is checked with no cut-off date, so a change that leaves a later date
    // negative is refused too.
    const EscrowLedger ledger = escrowLedger(entries);
    if (!ledger.firstNegative) return;
    throw UserError(QStringLiteral("Escrow would go negative on ") + ledger.firstNegative->date +
                    QStringLiteral(" (") + formatMoney(ledger.minBalance) +
                    QStringLiteral("). Deposit the shortage first."));
}

Cents rateInForce(const QList<EscrowRate>& rates, const QString& date) {
    const EscrowRate* best = nullptr;
    for (const EscrowRate& r : rates)
        if (r.effective <= date && (!best || r.effective >= best->effective)) best = &r;
    // 0 when no rate had started by `date`.
    return best ? best->cents : 0;
}

Cents escrowCredits(const QList<EscrowEntry>& entries, const QString& date) {
    Cents sum = 0;
    for (const EscrowEntry& e : entries) {
        if (e.date > date) continue;
        // Counts through `date` inclusive: payments' escrow parts, and only those deposits marked
        // to credit installments.
        if (e.kind == QLatin1String("payment") || (e.kind == QLatin1String("deposit") && e.credit))
            sum += e.cents;
    }
    return sum;
}

// ---- Storage ----

namespace {

// Shared by the one-loan and all-loan queries, so each mapper finds the same column names in both.
const QString kEscrowItemColumns =
    QStringLiteral("id,loan_id,description,payee,amount_cents,first_due_date,frequency");
const QString kEscrowEventColumns = QStringLiteral(
    "id,loan_id,date,type,amount_cents,item_id,payee,memo,created_at,credits_installments");
const QString kEscrowRateColumns = QStringLiteral("loan_id,effective_date,monthly_cents");

/// Reads an `escrow_items` row into an EscrowItem; the columns are found once per query.
class EscrowItemMapper {
public:
    // Column positions are looked up once here. read then uses them for every row of the same
    // query.
    explicit EscrowItemMapper(const DbQuery& q)
        : id_(q.column("id")),
          description_(q.column("description")),
          payee_(q.column("payee")),
          amount_(q.column("amount_cents")),
          firstDue_(q.column("first_due_date")),
          frequency_(q.column("frequency")) {}

    EscrowItem read(const DbQuery& q) {
        EscrowItem i;
        i.id = q.int64(id_);
        i.description = q.text(description_);
        i.payee = q.text(payee_);
        i.amountCents = q.cents(amount_);
        i.firstDueDate = q.text(firstDue_);
        i.frequency = frequency_.read(q);
        return i;
    }

private:
    int id_, description_, payee_, amount_, firstDue_;
    RepeatedText frequency_;
};

/// Reads an `escrow_events` row into an EscrowEventRow.
class EscrowEventMapper {
public:
    // The mapper must be built on the query whose rows it later reads, since it stores that
    // query's column positions.
    explicit EscrowEventMapper(const DbQuery& q)
        : id_(q.column("id")),
          loanId_(q.column("loan_id")),
          amount_(q.column("amount_cents")),
          itemId_(q.column("item_id")),
          payee_(q.column("payee")),
          memo_(q.column("memo")),
          credits_(q.column("credits_installments")),
          date_(q.column("date")),
          type_(q.column("type")),
          createdAt_(q.column("created_at")) {}

    EscrowEventRow read(const DbQuery& q) {
        EscrowEventRow e;
        e.id = q.int64(id_);
        e.loan_id = q.int64(loanId_);
        e.date = date_.read(q);
        e.type = type_.read(q);
        e.amount_cents = q.cents(amount_);
        e.item_id = q.optInt64(itemId_);
        e.payee = q.text(payee_);
        e.memo = q.text(memo_);
        e.created_at = createdAt_.read(q);
        e.credits_installments = int(q.int64(credits_));
        return e;
    }

private:
    int id_, loanId_, amount_, itemId_, payee_, memo_, credits_;
    RepeatedText date_, type_, createdAt_;
};

/// Reads an `escrow_rates` row into an EscrowRate.
class EscrowRateMapper {
public:
    explicit EscrowRateMapper(const DbQuery& q)
        : effective_(q.column("effective_date")), monthly_(q.column("monthly_cents")) {}

    EscrowRate read(const DbQuery& q) const {
        return EscrowRate{q.text(effective_), q.cents(monthly_)};
    }

private:
    int effective_, monthly_;
};

}  // namespace

QList<EscrowItem> listEscrowItems(std::int64_t loanId) {
    DbQuery q(QStringLiteral("SELECT ") + kEscrowItemColumns +
                  QStringLiteral(" FROM escrow_items WHERE loan_id=$1 "
                                 "ORDER BY first_due_date, description"),
              {qint64(loanId)});
    // Items come in due-date order, then description order.
    return readAll<EscrowItemMapper>(q);
}

QHash<std::int64_t, QList<EscrowItem>> listAllEscrowItems(Database& db) {
    // loan_id leads the ORDER BY, so the rows of each loan arrive together and in due-date order.
    DbQuery q(db, QStringLiteral("SELECT ") + kEscrowItemColumns +
                      QStringLiteral(" FROM escrow_items ORDER BY loan_id, first_due_date, "
                                     "description"));
    return readGrouped<EscrowItemMapper, std::int64_t>(q, "loan_id");
}

std::int64_t saveEscrowItem(std::int64_t loanId, const EscrowItem& item) {
    // The date and the texts are checked before the transaction opens, so a refused item touches
    // nothing.
    requireIsoDate(item.firstDueDate);
    checkDrawable({{QStringLiteral("The bill description"), item.description},
                   {QStringLiteral("The bill payee"), item.payee}});
    nlohmann::ordered_json d = nlohmann::ordered_json::object();
    d["loanId"] = loanId;
    // The audit record names the id only for an update.
    if (item.id != 0) d["id"] = item.id;
    d["description"] = item.description.toStdString();
    d["payee"] = item.payee.toStdString();
    d["amountCents"] = item.amountCents;
    d["firstDueDate"] = item.firstDueDate.toStdString();
    d["frequency"] = item.frequency.toStdString();

    LoanWriteGuard tx;
    std::int64_t id = item.id;
    if (item.id != 0) {
        // The loan_id condition means an id from another loan updates no row. The audit record is
        // still written.
        dbExecute(QStringLiteral("UPDATE escrow_items SET description=$1,payee=$2,amount_cents=$3,"
                                 "first_due_date=$4,frequency=$5 WHERE id=$6 AND loan_id=$7"),
                  {item.description, item.payee, qint64(item.amountCents), item.firstDueDate,
                   item.frequency, qint64(item.id), qint64(loanId)});
        logAudit(QStringLiteral("escrow_item_updated"), std::nullopt, std::nullopt, dumpJson(d));
    } else {
        id = dbExecute(QStringLiteral("INSERT INTO escrow_items(loan_id,description,payee,"
                                      "amount_cents,first_due_date,frequency) "
                                      "VALUES($1,$2,$3,$4,$5,$6)"),
                       {qint64(loanId), item.description, item.payee, qint64(item.amountCents),
                        item.firstDueDate, item.frequency})
                 .lastInsertId;
        logAudit(QStringLiteral("escrow_item_added"), std::nullopt, std::nullopt, dumpJson(d));
    }
    tx.commit();
    return id;
}

void deleteEscrowItem(std::int64_t itemId) {
    // Items only schedule bills and never enter the ledger, so deleting one needs no balance
    // check.
    LoanWriteGuard tx;
    dbExecute(QStringLiteral("DELETE FROM escrow_items WHERE id=$1"), {qint64(itemId)});
    logAudit(QStringLiteral("escrow_item_deleted"), std::nullopt, std::nullopt,
             QString::number(itemId));
    tx.commit();
}

QList<EscrowEventRow> listEscrowEvents(std::int64_t loanId) {
    DbQuery q(QStringLiteral("SELECT ") + kEscrowEventColumns +
                  QStringLiteral(" FROM escrow_events WHERE loan_id=$1 ORDER BY date,id"),
              {qint64(loanId)});
    return readAll<EscrowEventMapper>(q);
}

QHash<std::int64_t, QList<EscrowEventRow>> listAllEscrowEvents(Database& db) {
    DbQuery q(db, QStringLiteral("SELECT ") + kEscrowEventColumns +
                      QStringLiteral(" FROM escrow_events ORDER BY loan_id, date, id"));
    return readGrouped<EscrowEventMapper, std::int64_t>(q, "loan_id");
}

std::int64_t addEscrowEvent(std::int64_t loanId, const NewEscrowEvent& event,
                            const QList<LoanEvent>& loanEvents) {
    requireIsoDate(event.date);
    // The guard reads and the insert writes under one transaction, so no other write can slip
    // between the check and the row it approved.
    LoanWriteGuard tx;
    QList<EscrowEventRow> rows = listEscrowEvents(loanId);
    EscrowEventRow candidate;
    // -1 cannot match a stored id, so the candidate sits in the list as a new row.
    candidate.id = -1;
    candidate.loan_id = loanId;
    candidate.date = event.date;
    candidate.type = event.type;
    candidate.amount_cents = event.amountCents;
    candidate.item_id = event.itemId;
    candidate.payee = event.payee.value_or(QString());
    candidate.memo = event.memo.value_or(QString());
    candidate.credits_installments = event.creditsInstallments.value_or(false) ? 1 : 0;
    rows.append(candidate);
    // The check covers the whole history with the candidate in it, using the loan events the
    // caller passes.
    assertEscrowNonNegative(escrowEntries(loanEvents, rows));

    const std::int64_t id =
        dbExecute(QStringLiteral("INSERT INTO escrow_events(loan_id,date,type,amount_cents,"
                                 "item_id,payee,memo,credits_installments) "
                                 "VALUES($1,$2,$3,$4,$5,$6,$7,$8)"),
                  {qint64(loanId), candidate.date, candidate.type, qint64(candidate.amount_cents),
                   event.itemId ? QVariant(qint64(*event.itemId)) : QVariant(), candidate.payee,
                   candidate.memo, candidate.credits_installments})
            .lastInsertId;

    nlohmann::ordered_json d = nlohmann::ordered_json::object();
    d["loanId"] = loanId;
    d["date"] = event.date.toStdString();
    d["type"] = event.type.toStdString();
    d["amountCents"] = event.amountCents;
    if (event.itemId) d["itemId"] = *event.itemId;
    if (event.payee) d["payee"] = event.payee->toStdString();
    if (event.memo) d["memo"] = event.memo->toStdString();
    if (event.creditsInstallments) d["creditsInstallments"] = *event.creditsInstallments;
    // The audit action is the event type with an "escrow_" prefix, for example "escrow_deposit".
    // Optional fields appear in the record only when given.
    logAudit(QStringLiteral("escrow_") + event.type, std::nullopt, std::nullopt, dumpJson(d));
    tx.commit();
    return id;
}

void deleteEscrowEvent(std::int64_t loanId, std::int64_t eventId,
                       const QList<LoanEvent>& loanEvents) {
    LoanWriteGuard tx;
    QList<EscrowEventRow> rows = listEscrowEvents(loanId);
    // The rest of the history must stay non-negative without this event. For example, removing a
    // deposit that paid a later bill is refused.
    rows.removeIf([eventId](const EscrowEventRow& r) { return r.id == eventId; });
    assertEscrowNonNegative(escrowEntries(loanEvents, rows));
    // The loan_id condition keeps the delete to this loan's own event.
    dbExecute(QStringLiteral("DELETE FROM escrow_events WHERE id=$1 AND loan_id=$2"),
              {qint64(eventId), qint64(loanId)});
    logAudit(QStringLiteral("escrow_event_deleted"), std::nullopt, std::nullopt,
             QString::number(eventId));
    tx.commit();
}

QList<EscrowRate> listEscrowRates(std::int64_t loanId) {
    DbQuery q(QStringLiteral("SELECT ") + kEscrowRateColumns +
                  QStringLiteral(" FROM escrow_rates WHERE loan_id=$1 ORDER BY effective_date"),
              {qint64(loanId)});
    return readAll<EscrowRateMapper>(q);
}

QHash<std::int64_t, QList<EscrowRate>> listAllEscrowRates(Database& db) {
    DbQuery q(db, QStringLiteral("SELECT ") + kEscrowRateColumns +
                      QStringLiteral(" FROM escrow_rates ORDER BY loan_id, effective_date"));
    return readGrouped<EscrowRateMapper, std::int64_t>(q, "loan_id");
}

void saveEscrowSettings(std::int64_t loanId, const EscrowSettingsChange& change) {
    // The date is checked before the transaction opens, even when no rate is saved.
    if (change.effective) requireIsoDate(*change.effective);
    nlohmann::ordered_json d = nlohmann::ordered_json::object();
    d["loanId"] = loanId;
    LoanWriteGuard tx;
    // Each field given updates only its own column, and fields not given are left alone.
    if (change.enabled) {
        dbExecute(QStringLiteral("UPDATE loans SET escrow_enabled=$1 WHERE id=$2"),
                  {*change.enabled ? 1 : 0, qint64(loanId)});
        d["enabled"] = *change.enabled;
    }
    if (change.monthlyCents) {
        dbExecute(QStringLiteral("UPDATE loans SET escrow_monthly_cents=$1 WHERE id=$2"),
                  {qint64(*change.monthlyCents), qint64(loanId)});
        // Without an effective date the rate row is refused by the database, and nothing stays.
        dbExecute(QStringLiteral("INSERT INTO escrow_rates(loan_id,effective_date,monthly_cents) "
                                 "VALUES($1,$2,$3) ON CONFLICT(loan_id,effective_date) "
                                 "DO UPDATE SET monthly_cents=excluded.monthly_cents"),
                  {qint64(loanId), dbOptional(change.effective), qint64(*change.monthlyCents)});
        d["monthlyCents"] = *change.monthlyCents;
    }
    // An effective date given without a monthly amount is written only to the audit record.
    if (change.effective) d["effective"] = change.effective->toStdString();
    if (change.cushionMonths) {
        dbExecute(QStringLiteral("UPDATE loans SET escrow_cushion_months=$1 WHERE id=$2"),
                  {*change.cushionMonths, qint64(loanId)});
        d["cushionMonths"] = *change.cushionMonths;
    }
    // One audit record lists every field this call changed.
    logAudit(QStringLiteral("escrow_settings"), std::nullopt, std::nullopt, dumpJson(d));
    tx.commit();
}

EscrowBillInput escrowBillInput(const EscrowItem& item) {
    EscrowBillInput b;
    b.id = item.id;
    b.description = item.description;
    b.payee = item.payee;
    // A new item shows an empty amount. A stored one shows its amount with commas taken out.
    if (item.id != 0) b.amount = formatCents(item.amountCents).remove(QLatin1Char(','));
    b.frequency = item.frequency;
    b.firstDueDate = item.firstDueDate;
    return b;
}

std::int64_t saveEscrowBill(std::int64_t loanId, const EscrowBillInput& input) {
    // The checks run in this order, so the first failing field is the one reported. The frequency
    // is not checked here.
    if (input.description.trimmed().isEmpty())
        throw UserError(QStringLiteral("Description is required"));
    const std::optional<Cents> amount = parseMoney(input.amount);
    // Zero and negative amounts are refused along with text that cannot be read.
    if (!amount || *amount <= 0) throw UserError(QStringLiteral("Enter a valid amount"));
    if (!isIsoDate(input.firstDueDate)) throw UserError(QStringLiteral("Pick the next due date"));
    EscrowItem item;
    item.id = input.id;
    item.description = input.description;
    item.payee = input.payee;
    item.amountCents = *amount;
    item.frequency = input.frequency;
    item.firstDueDate = input.firstDueDate;
    return saveEscrowItem(loanId, item);
}

Cents recordEscrowEntry(std::int64_t loanId, const EscrowRecordInput& input,
                        const QList<LoanEvent>& loanEvents) {
    const std::optional<Cents> amount = parseMoney(input.amount);
    if (!amount || *amount <= 0) throw UserError(QStringLiteral("Enter a valid amount"));
    NewEscrowEvent ev;
    // A text that is no real date is refused by addEscrowEvent in the words every date field
    // uses.
    ev.date = input.date;
    // Deposits and prepaid installments both store as "deposit". The creditsInstallments flag set
    // below tells them apart.
    switch (input.kind) {
        case EscrowRecordKind::PayBill:
            ev.type = QStringLiteral("disbursement");
            ev.itemId = input.itemId;
            break;
        case EscrowRecordKind::Deposit:
        case EscrowRecordKind::PrepayInstallments:
            ev.type = QStringLiteral("deposit");
            break;
        case EscrowRecordKind::Refund:
            ev.type = QStringLiteral("refund");
            break;
    }
    ev.creditsInstallments = input.kind == EscrowRecordKind::PrepayInstallments;
    ev.amountCents = *amount;
    ev.payee = input.payee;
    ev.memo = input.memo;
    addEscrowEvent(loanId, ev, loanEvents);
    // The parsed amount is returned, not the stored row.
    return *amount;
}

}  // namespace tallivo
