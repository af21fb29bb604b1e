#include "loans/loan_store.h"

#include <nlohmann/json.hpp>

#include "core/db/db.h"
#include "loans/write_guard.h"

namespace tallivo {

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

QString dumpJson(const nlohmann::ordered_json& o) {
    return QString::fromStdString(
        o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace

Loan loanFromRow(const DbRow& r) {
    Loan l;
    l.id = r.integer(QStringLiteral("id"));
    l.borrower_name = r.text(QStringLiteral("borrower_name"));
    l.address1 = r.text(QStringLiteral("address1"));
    l.address2 = r.text(QStringLiteral("address2"));
    l.city = r.text(QStringLiteral("city"));
    l.state = r.text(QStringLiteral("state"));
    l.zip = r.text(QStringLiteral("zip"));
    l.phone = r.text(QStringLiteral("phone"));
    l.email = r.text(QStringLiteral("email"));
    l.notes = r.text(QStringLiteral("notes"));
    l.principal_cents = r.integer(QStringLiteral("principal_cents"));
    l.annual_rate_pct = r.value(QStringLiteral("annual_rate_pct")).toDouble();
    l.origination_date = r.text(QStringLiteral("origination_date"));
    l.first_payment_date = r.text(QStringLiteral("first_payment_date"));
    l.term_months = int(r.integer(QStringLiteral("term_months")));
    l.payment_cents = r.integer(QStringLiteral("payment_cents"));
    l.day_count = r.text(QStringLiteral("day_count"));
    l.status = r.text(QStringLiteral("status"));
    l.created_at = r.text(QStringLiteral("created_at"));
    l.escrow_enabled = int(r.integer(QStringLiteral("escrow_enabled")));
    l.escrow_monthly_cents = r.integer(QStringLiteral("escrow_monthly_cents"));
    l.escrow_cushion_months = int(r.integer(QStringLiteral("escrow_cushion_months")));
    l.contact_id = r.optInteger(QStringLiteral("contact_id"));
    return l;
}

LoanTerms loanTerms(const Loan& loan) {
    LoanTerms t;
    t.principalCents = loan.principal_cents;
    t.annualRatePct = loan.annual_rate_pct;
    t.originationDate = loan.origination_date;
    t.firstPaymentDate = loan.first_payment_date;
    t.termMonths = loan.term_months;
    t.paymentCents = loan.payment_cents;
    t.dayCount = loan.day_count;
    return t;
}

QList<Loan> listLoans() {
    QList<Loan> out;
    for (const DbRow& r :
         dbSelect(QStringLiteral("SELECT * FROM loans ORDER BY status, borrower_name")))
        out.append(loanFromRow(r));
    return out;
}

std::optional<Loan> getLoan(std::int64_t loanId) {
    const DbRows rows =
        dbSelect(QStringLiteral("SELECT * FROM loans WHERE id=$1"), {qint64(loanId)});
    if (rows.isEmpty()) return std::nullopt;
    return loanFromRow(rows.first());
}

std::int64_t saveLoan(const Loan& loan) {
    const DbParams params{loan.borrower_name,
                          loan.address1,
                          loan.address2,
                          loan.city,
                          loan.state,
                          loan.zip,
                          loan.phone,
                          loan.email,
                          loan.notes,
                          qint64(loan.principal_cents),
                          loan.annual_rate_pct,
                          loan.origination_date,
                          loan.first_payment_date,
                          loan.term_months,
                          qint64(loan.payment_cents),
                          loan.day_count,
                          dbOptional(std::optional<qint64>(loan.contact_id))};
    LoanWriteGuard tx;
    if (loan.id != 0) {
        DbParams p = params;
        p.append(qint64(loan.id));
        dbExecute(QStringLiteral(
                      "UPDATE loans SET borrower_name=$1,address1=$2,address2=$3,city=$4,state=$5,"
                      "zip=$6,phone=$7,email=$8,notes=$9,principal_cents=$10,annual_rate_pct=$11,"
                      "origination_date=$12,first_payment_date=$13,term_months=$14,"
                      "payment_cents=$15,day_count=$16,contact_id=$17 WHERE id=$18"),
                  p);
        logAudit(QStringLiteral("loan_updated"), std::nullopt, std::nullopt,
                 QStringLiteral("loan ") + QString::number(loan.id));
        tx.commit();
        return loan.id;
    }
    const ExecResult res = dbExecute(
        QStringLiteral("INSERT INTO loans(borrower_name,address1,address2,city,state,zip,phone,"
                       "email,notes,principal_cents,annual_rate_pct,origination_date,"
                       "first_payment_date,term_months,payment_cents,day_count,contact_id) "
                       "VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15,$16,$17)"),
        params);
    const std::int64_t id = res.lastInsertId;
    logAudit(QStringLiteral("loan_created"), std::nullopt, std::nullopt,
             QStringLiteral("loan ") + QString::number(id) + QLatin1Char(' ') + loan.borrower_name);
    tx.commit();
    return id;
}

void setLoanStatus(std::int64_t loanId, const QString& status) {
    dbExecute(QStringLiteral("UPDATE loans SET status=$1 WHERE id=$2"), {status, qint64(loanId)});
}

void deleteLoan(std::int64_t loanId) {
    LoanWriteGuard tx;
    const DbRows rows =
        dbSelect(QStringLiteral("SELECT * FROM loans WHERE id=$1"), {qint64(loanId)});
    if (rows.isEmpty()) return;  // nothing to delete, nothing to record
    dbExecute(QStringLiteral("DELETE FROM loans WHERE id=$1"), {qint64(loanId)});
    logAudit(QStringLiteral("loan_deleted"), std::nullopt, std::nullopt, rows.first().toJson());
    tx.commit();
}

QList<LoanEvent> listLoanEvents(std::int64_t loanId) {
    QList<LoanEvent> out;
    const DbRows rows = dbSelect(
        QStringLiteral("SELECT id,date,type,amount_cents,memo,escrow_cents FROM loan_events "
                       "WHERE loan_id=$1 ORDER BY date, id"),
        {qint64(loanId)});
    out.reserve(rows.size());
    for (const DbRow& r : rows) {
        LoanEvent e;
        e.id = r.values.value(0).toLongLong();
        e.date = r.values.value(1).toString();
        e.type = r.values.value(2).toString();
        e.amountCents = r.values.value(3).toLongLong();
        e.memo = r.values.value(4).toString();
        e.escrowCents = r.values.value(5).toLongLong();
        out.append(std::move(e));
    }
    return out;
}

std::int64_t addLoanEvent(std::int64_t loanId, const NewLoanEvent& event) {
    LoanWriteGuard tx;
    const ExecResult res = dbExecute(
        QStringLiteral("INSERT INTO loan_events(loan_id,date,type,amount_cents,memo,escrow_cents) "
                       "VALUES($1,$2,$3,$4,$5,$6)"),
        {qint64(loanId), event.date, event.type, qint64(event.amountCents),
         event.memo.value_or(QString()), qint64(event.escrowCents.value_or(0))});
    nlohmann::ordered_json d = nlohmann::ordered_json::object();
    d["loanId"] = loanId;
    d["date"] = utf8(event.date);
    d["type"] = utf8(event.type);
    d["amountCents"] = event.amountCents;
    if (event.memo) d["memo"] = utf8(*event.memo);
    if (event.escrowCents) d["escrowCents"] = *event.escrowCents;
    logAudit(QStringLiteral("loan_event_added"), std::nullopt, std::nullopt, dumpJson(d));
    tx.commit();
    return res.lastInsertId;
}

void deleteLoanEvent(std::int64_t eventId) {
    LoanWriteGuard tx;
    const DbRows rows =
        dbSelect(QStringLiteral("SELECT * FROM loan_events WHERE id=$1"), {qint64(eventId)});
    if (rows.isEmpty()) return;
    dbExecute(QStringLiteral("DELETE FROM loan_events WHERE id=$1"), {qint64(eventId)});
    logAudit(QStringLiteral("loan_event_deleted"), std::nullopt, std::nullopt,
             rows.first().toJson());
    tx.commit();
}

}  // namespace tallivo
