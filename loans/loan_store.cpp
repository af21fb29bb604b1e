/*
 * Stores loans and their events and turns their rows into Loan and LoanEvent values. Each read
 * builds a mapper that looks up its columns by name once, then converts every row through it. A
 * stored status or event type that names no known word throws DbError and ends the read. Each
 * write opens a LoanWriteGuard, runs its statement, logs its audit row and only then commits, so a
 * return or throw before commit() skips the commit. Deletes first copy the row they remove, inside
 * the same guard, so the audit detail holds what was deleted.
 */
#include "loans/loan_store.h"

#include <nlohmann/json.hpp>

#include "core/db/db.h"
#include "core/db/query.h"
#include "core/format/dates.h"
#include "core/pdf/pdf_document.h"
#include "loans/write_guard.h"

namespace tallivo {

namespace {

// Converts to UTF-8 for nlohmann::json, which holds std::string.
std::string utf8(const QString& s) { return s.toStdString(); }

// Dumps compactly, with no indent. Invalid UTF-8 in a memo or name is replaced rather than thrown
// on, so a bad string cannot stop the audit row. ordered_json keeps keys in the order they were
// set.
QString dumpJson(const nlohmann::ordered_json& o) {
    return QString::fromStdString(
        o.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace

namespace {

/// Every column of `loans`, in table order (what the record and an audit copy hold).
const QString kLoanColumns = QStringLiteral(
    "id,borrower_name,address1,address2,city,state,zip,phone,email,notes,principal_cents,"
    "annual_rate_pct,origination_date,first_payment_date,term_months,payment_cents,day_count,"
    "status,created_at,escrow_enabled,escrow_monthly_cents,escrow_cushion_months,contact_id");

/// Reads a `loans` row into a Loan; the columns are found once per query.
class LoanMapper {
public:
    // Resolves every column index up front, so read() does no name lookups per row. The query must
    // select every name used here, as kLoanColumns does.
    explicit LoanMapper(const DbQuery& q)
        : id_(q.column("id")),
          borrowerName_(q.column("borrower_name")),
          address1_(q.column("address1")),
          address2_(q.column("address2")),
          city_(q.column("city")),
          state_(q.column("state")),
          zip_(q.column("zip")),
          phone_(q.column("phone")),
          email_(q.column("email")),
          notes_(q.column("notes")),
          principal_(q.column("principal_cents")),
          rate_(q.column("annual_rate_pct")),
          origination_(q.column("origination_date")),
          firstPayment_(q.column("first_payment_date")),
          term_(q.column("term_months")),
          payment_(q.column("payment_cents")),
          escrowEnabled_(q.column("escrow_enabled")),
          escrowMonthly_(q.column("escrow_monthly_cents")),
          escrowCushion_(q.column("escrow_cushion_months")),
          contactId_(q.column("contact_id")),
          status_(q.column("status")),
          dayCount_(q.column("day_count")),
          createdAt_(q.column("created_at")) {}

    Loan read(const DbQuery& q) {
        Loan l;
        l.id = q.int64(id_);
        l.borrower_name = q.text(borrowerName_);
        l.address1 = q.text(address1_);
        l.address2 = q.text(address2_);
        l.city = q.text(city_);
        l.state = q.text(state_);
        l.zip = q.text(zip_);
        l.phone = q.text(phone_);
        l.email = q.text(email_);
        l.notes = q.text(notes_);
        l.principal_cents = q.cents(principal_);
        l.annual_rate_pct = q.real(rate_);
        l.origination_date = q.text(origination_);
        l.first_payment_date = q.text(firstPayment_);
        l.term_months = int(q.int64(term_));
        l.payment_cents = q.cents(payment_);
        l.day_count = dayCount_.read(q);
        // An unknown status word throws DbError, so one bad row fails the whole list rather than
        // being skipped.
        l.status = loanStatusFromText(QUtf8StringView(q.utf8(status_)));
        l.created_at = createdAt_.read(q);
        l.escrow_enabled = int(q.int64(escrowEnabled_));
        l.escrow_monthly_cents = q.cents(escrowMonthly_);
        l.escrow_cushion_months = int(q.int64(escrowCushion_));
        // contact_id may be NULL and then comes back as an empty optional.
        l.contact_id = q.optInt64(contactId_);
        return l;
    }

private:
    int id_, borrowerName_, address1_, address2_, city_, state_, zip_, phone_, email_, notes_,
        principal_, rate_, origination_, firstPayment_, term_, payment_, escrowEnabled_,
        escrowMonthly_, escrowCushion_, contactId_, status_;
    RepeatedText dayCount_, createdAt_;
};

/// Reads a `loan_events` row (without its loan_id) into a LoanEvent.
class LoanEventMapper {
public:
    explicit LoanEventMapper(const DbQuery& q)
        : id_(q.column("id")),
          date_(q.column("date")),
          amount_(q.column("amount_cents")),
          escrow_(q.column("escrow_cents")),
          type_(q.column("type")),
          memo_(q.column("memo")) {}

    LoanEvent read(const DbQuery& q) {
        LoanEvent e;
        e.id = q.int64(id_);
        e.date = q.text(date_);
        // The engine takes the type as its word: a known word comes back as the one shared text
        // of its type, anything else is refused here rather than skipped by the engine.
        e.type = loanEventTypeText(loanEventTypeFromText(QUtf8StringView(q.utf8(type_))));
        e.amountCents = q.cents(amount_);
        e.memo = memo_.read(q);
        e.escrowCents = q.cents(escrow_);
        return e;
    }

private:
    int id_, date_, amount_, escrow_, type_;
    RepeatedText memo_;
};

// loan_id is left out so one mapper serves both lists; listAllLoanEvents selects it in front for
// grouping.
const QString kLoanEventColumns = QStringLiteral("id,date,type,amount_cents,memo,escrow_cents");

/// The audit copy of a row about to be deleted: every column in table order.
std::optional<DbRow> auditCopy(const QString& sql, std::int64_t id) {
    // Returns none when no row has the id; the callers then return without deleting, committing or
    // auditing.
    DbQuery q(sql, {qint64(id)});
    if (!q.next()) return std::nullopt;
    return q.row();
}

}  // namespace

// Copies only the seven fields the engine computes from; names, contact and escrow settings do not
// reach it.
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

// Uses the connection openDatabase() gives.
QList<Loan> listLoans() { return listLoans(*openDatabase()); }

QList<Loan> listLoans(Database& db) {
    // status is stored as its word, so ordering by text puts "active" before "closed"; ties are
    // broken by borrower name.
    DbQuery q(db, QStringLiteral("SELECT ") + kLoanColumns +
                      QStringLiteral(" FROM loans ORDER BY status, borrower_name"));
    return readAll<LoanMapper>(q);
}

// Returns none when no loan has the id.
std::optional<Loan> getLoan(std::int64_t loanId) {
    DbQuery q(QStringLiteral("SELECT ") + kLoanColumns + QStringLiteral(" FROM loans WHERE id=$1"),
              {qint64(loanId)});
    return readFirst<LoanMapper>(q);
}

std::int64_t saveLoan(const Loan& loan) {
    // These checks run before the guard opens, so invalid input throws before any statement runs.
    requireIsoDate(loan.origination_date);
    requireIsoDate(loan.first_payment_date);
    // The address fields are checked as one concatenated text under a single label.
    checkDrawable({{QStringLiteral("The borrower name"), loan.borrower_name},
                   {QStringLiteral("The borrower address"),
                    loan.address1 + loan.address2 + loan.city + loan.state + loan.zip},
                   {QStringLiteral("The borrower phone number"), loan.phone}});
    // Seventeen values in the order of $1..$17 in both the UPDATE and the INSERT below. status,
    // created_at and the escrow columns are not among them, so a save never changes those.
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
    // A nonzero id updates; the id is appended as $18.
    if (loan.id != 0) {
        DbParams p = params;
        p.append(qint64(loan.id));
        dbExecute(QStringLiteral(
                      "UPDATE loans SET borrower_name=$1,address1=$2,address2=$3,city=$4,state=$5,"
                      "zip=$6,phone=$7,email=$8,notes=$9,principal_cents=$10,annual_rate_pct=$11,"
                      "origination_date=$12,first_payment_date=$13,term_months=$14,"
                      "payment_cents=$15,day_count=$16,contact_id=$17 WHERE id=$18"),
                  p);
        // The audit detail names only the loan id, not the changed fields.
        logAudit(QStringLiteral("loan_updated"), std::nullopt, std::nullopt,
                 QStringLiteral("loan ") + QString::number(loan.id));
        tx.commit();
        // The given id is returned whether or not a row matched it.
        return loan.id;
    }
    const ExecResult res = dbExecute(
        QStringLiteral("INSERT INTO loans(borrower_name,address1,address2,city,state,zip,phone,"
                       "email,notes,principal_cents,annual_rate_pct,origination_date,"
                       "first_payment_date,term_months,payment_cents,day_count,contact_id) "
                       "VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15,$16,$17)"),
        params);
    // The new row's id is used both as the result and in the audit detail, as "loan 42 " followed
    // by the borrower name.
    const std::int64_t id = res.lastInsertId;
    logAudit(QStringLiteral("loan_created"), std::nullopt, std::nullopt,
             QStringLiteral("loan ") + QString::number(id) + QLatin1Char(' ') + loan.borrower_name);
    tx.commit();
    return id;
}

// Runs a single statement with no guard and no audit row.
void setLoanStatus(std::int64_t loanId, LoanStatus status) {
    dbExecute(QStringLiteral("UPDATE loans SET status=$1 WHERE id=$2"),
              {loanStatusText(status), qint64(loanId)});
}

void deleteLoan(std::int64_t loanId) {
    // The copy is read inside the same guard as the delete, so the audited row is the one the
    // delete removes.
    LoanWriteGuard tx;
    const auto row = auditCopy(
        QStringLiteral("SELECT ") + kLoanColumns + QStringLiteral(" FROM loans WHERE id=$1"),
        loanId);
    if (!row) return;  // nothing to delete, nothing to record
    dbExecute(QStringLiteral("DELETE FROM loans WHERE id=$1"), {qint64(loanId)});
    // The detail is the whole row as JSON, every column of kLoanColumns.
    logAudit(QStringLiteral("loan_deleted"), std::nullopt, std::nullopt, row->toJson());
    tx.commit();
}

QList<LoanEvent> listLoanEvents(std::int64_t loanId) {
    // Dates are ISO text, so text order is date order; id breaks ties between events on one date.
    DbQuery q(QStringLiteral("SELECT ") + kLoanEventColumns +
                  QStringLiteral(" FROM loan_events WHERE loan_id=$1 ORDER BY date, id"),
              {qint64(loanId)});
    return readAll<LoanEventMapper>(q);
}

QHash<std::int64_t, QList<LoanEvent>> listAllLoanEvents() {
    return listAllLoanEvents(*openDatabase());
}

QHash<std::int64_t, QList<LoanEvent>> listAllLoanEvents(Database& db) {
    // Sorting by loan_id first keeps each loan's rows together, and date, id gives each group the
    // same order as listLoanEvents.
    DbQuery q(db, QStringLiteral("SELECT loan_id,") + kLoanEventColumns +
                      QStringLiteral(" FROM loan_events ORDER BY loan_id, date, id"));
    return readGrouped<LoanEventMapper, std::int64_t>(q, "loan_id");
}

std::int64_t addLoanEvent(std::int64_t loanId, const NewLoanEvent& event) {
    // The date and memo are checked before the guard opens; an absent memo is checked as empty
    // text.
    requireIsoDate(event.date);
    const QString type = loanEventTypeText(event.type);
    checkDrawable(QStringLiteral("The memo"), event.memo.value_or(QString()));
    LoanWriteGuard tx;
    const ExecResult res = dbExecute(
        QStringLiteral("INSERT INTO loan_events(loan_id,date,type,amount_cents,memo,escrow_cents) "
                       "VALUES($1,$2,$3,$4,$5,$6)"),
        {qint64(loanId), event.date, type, qint64(event.amountCents),
         event.memo.value_or(QString()), qint64(event.escrowCents.value_or(0))});
    nlohmann::ordered_json d = nlohmann::ordered_json::object();
    d["loanId"] = loanId;
    d["date"] = utf8(event.date);
    d["type"] = utf8(type);
    d["amountCents"] = event.amountCents;
    if (event.memo) d["memo"] = utf8(*event.memo);
    if (event.escrowCents) d["escrowCents"] = *event.escrowCents;
    // For a payment of 120000 cents with neither memo nor escrow part, the detail holds loanId,
    // date, type "payment" and amountCents 120000, in that order, and nothing more.
    logAudit(QStringLiteral("loan_event_added"), std::nullopt, std::nullopt, dumpJson(d));
    tx.commit();
    return res.lastInsertId;
}

void deleteLoanEvent(std::int64_t eventId) {
    LoanWriteGuard tx;
    // This copy also selects loan_id and created_at, which the event mapper does not read, so the
    // audit row tells which loan lost the event.
    const auto row = auditCopy(
        QStringLiteral("SELECT id,loan_id,date,type,amount_cents,memo,created_at,escrow_cents "
                       "FROM loan_events WHERE id=$1"),
        eventId);
    if (!row) return;
    dbExecute(QStringLiteral("DELETE FROM loan_events WHERE id=$1"), {qint64(eventId)});
    logAudit(QStringLiteral("loan_event_deleted"), std::nullopt, std::nullopt, row->toJson());
    tx.commit();
}

}  // namespace tallivo
