/*
 * Turns the typed fields of a new loan into engine terms and saves the loan with its borrower
 * contact. completeLoanTerms checks everything but the payment, and pricedLoanTerms adds the
 * payment on top of it. newLoanProblem makes the same checks, adding the borrower name, and names
 * the first one that fails. createLoan asks newLoanProblem first and only then builds the terms.
 * The contact and the loan are both written under one write guard.
 */
#include "loans/loan_form.h"

#include <QRegularExpression>
#include <cmath>

#include "contacts/contacts.h"
#include "core/format/dates.h"
#include "core/format/money.h"
#include "core/platform/errors.h"
#include "loans/loan_store.h"
#include "loans/write_guard.h"

namespace tallivo {

// The pattern is anchored at the start and allows leading spaces, a sign, a fraction such as ".5"
// and an exponent; anything after the number is ignored. "6.5%" gives 6.5, and "abc" gives none. A
// value too large to be finite, such as "1e999", is also refused.
std::optional<double> leadingNumber(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral("^\\s*([+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    const double v = m.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Gives none at the first rule that fails. The rate may be 0 or 100, as both bounds are inclusive.
// The dates compare as plain strings, which orders yyyy-mm-dd correctly: "2024-02-01" >
// "2024-01-15".
std::optional<LoanTerms> completeLoanTerms(const NewLoanForm& form) {
    const std::optional<Cents> principal = parseMoney(form.principal);
    const std::optional<double> rate = leadingNumber(form.rate);
    const QString& from = form.originationDate;
    const QString& first = form.firstPaymentDate;
    if (!principal || *principal <= 0) return std::nullopt;
    if (!rate || *rate < 0 || *rate > 100) return std::nullopt;
    if (form.termMonths <= 0) return std::nullopt;
    // Both dates must be real dates for the engine; an unreadable one leaves the terms incomplete.
    if (!isIsoDate(from) || !isIsoDate(first) || !(first > from)) return std::nullopt;
    LoanTerms t;
    t.principalCents = *principal;
    t.annualRatePct = *rate;
    t.originationDate = from;
    t.firstPaymentDate = first;
    t.termMonths = form.termMonths;
    t.paymentCents = 0;
    t.dayCount = form.dayCount;
    return t;
}

std::optional<LoanTerms> pricedLoanTerms(const NewLoanForm& form) {
    std::optional<LoanTerms> t = completeLoanTerms(form);
    const std::optional<Cents> pay = parseMoney(form.payment);
    if (!t || !pay || *pay <= 0) return std::nullopt;
    t->paymentCents = *pay;
    return t;
}

// Checks run in the order of the messages. An unreadable date gives invalidDateMessage before the
// date order is tested.
std::optional<QString> newLoanProblem(const NewLoanForm& form) {
    if (form.borrower.trimmed().isEmpty()) return QStringLiteral("Borrower name is required");
    const std::optional<Cents> principal = parseMoney(form.principal);
    if (!principal || *principal <= 0) return QStringLiteral("Enter the principal amount");
    const std::optional<double> rate = leadingNumber(form.rate);
    if (!rate || *rate < 0 || *rate > 100)
        return QStringLiteral("Interest rate must be between 0 and 100");
    if (form.termMonths <= 0) return QStringLiteral("Term must be at least 1 month");
    const QString& from = form.originationDate;
    const QString& first = form.firstPaymentDate;
    if (!isIsoDate(from) || !isIsoDate(first)) return invalidDateMessage();
    if (!(first > from)) return QStringLiteral("First payment must be after the loan date");
    const std::optional<Cents> pay = parseMoney(form.payment);
    if (!pay || *pay <= 0) return QStringLiteral("Enter the monthly payment, or click Calculate");
    return std::nullopt;
}

std::int64_t createLoan(const NewLoanInput& input) {
    if (const std::optional<QString> problem = newLoanProblem(input.terms))
        throw UserError(*problem);
    // newLoanProblem has already passed every check that pricedLoanTerms makes, so the optional is
    // set here.
    const LoanTerms t = *pricedLoanTerms(input.terms);
    Loan loan;
    loan.borrower_name = input.terms.borrower.trimmed();
    loan.address1 = input.address1;
    loan.address2 = input.address2;
    loan.city = input.city;
    loan.state = input.state;
    loan.zip = input.zip;
    loan.phone = input.phone;
    loan.email = input.email;
    loan.notes = input.notes;
    loan.principal_cents = t.principalCents;
    loan.annual_rate_pct = t.annualRatePct;
    loan.payment_cents = t.paymentCents;
    loan.origination_date = t.originationDate;
    loan.first_payment_date = t.firstPaymentDate;
    loan.term_months = t.termMonths;
    loan.day_count = t.dayCount;

    // c.id is the picked contact when there is one. The name is the trimmed borrower name, so the
    // stored contact and the loan carry the same text.
    Contact c = newContact();
    c.id = input.contactId;
    c.name = loan.borrower_name;
    c.address1 = loan.address1;
    c.address2 = loan.address2;
    c.city = loan.city;
    c.state = loan.state;
    c.zip = loan.zip;
    c.phone = loan.phone;
    c.email = loan.email;

    // The borrower's contact belongs to the contact store, which loans link below them: its
    // rows are written by that store's own function, not by SQL of the loans. Both writes nest
    // in this one transaction (each store's own transaction becomes a savepoint), so a loan that
    // is refused or fails takes back the contact filed for it, and their audit rows with them.
    LoanWriteGuard tx;
    // The contact is written first, because saveLoan needs its id in contact_id.
    loan.contact_id = upsertContactByName(c);
    const std::int64_t id = saveLoan(loan);
    tx.commit();
    return id;
}

}  // namespace tallivo
