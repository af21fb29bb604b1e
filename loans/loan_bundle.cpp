#include "loans/loan_bundle.h"

#include <QHash>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/db/database.h"
#include "core/db/db.h"
#include "core/db/read_snapshot.h"
#include "core/format/address.h"
#include "core/format/phone.h"
#include "core/platform/errors.h"
#include "loans/calendar.h"
#include "loans/loan_types.h"

namespace tallivo {

namespace {

bool isPaymentOrExtra(const ScheduleLine& l) {
    return l.kind == QLatin1String("payment") || l.kind == QLatin1String("extra_principal");
}

AddressBlock addressBlock(const QString& name, const QString& address1, const QString& address2,
                          const QString& city, const QString& state, const QString& zip,
                          const QString& phone) {
    AddressBlock b;
    b.name = name;
    for (const QString& line : {address1, address2, cityStateZip(city, state, zip)})
        if (!line.isEmpty()) b.lines.append(line);
    b.phone = formatPhone(phone);
    return b;
}

AmountDue dueFor(const LoanBundle& bundle, const QString& date, Cents payoffCents) {
    const bool escrowOn = bundle.loan.escrow_enabled != 0;
    return amountDue(bundle.terms, bundle.events, escrowOn ? bundle.rates : QList<EscrowRate>(),
                     escrowCredits(bundle.raw, date), date, payoffCents);
}

}  // namespace

LoanBundle makeLoanBundle(Loan loan, QList<LoanEvent> events, QList<EscrowRate> rates,
                          QList<EscrowItem> items, QList<EscrowEventRow> escrowEvs) {
    LoanBundle b;
    b.terms = loanTerms(loan);
    b.loan = std::move(loan);
    b.events = std::move(events);
    b.rates = std::move(rates);
    b.items = std::move(items);
    b.escrowEvs = std::move(escrowEvs);
    b.raw = escrowEntries(b.events, b.escrowEvs);
    return b;
}

std::optional<LoanBundle> loadLoanBundle(std::int64_t loanId) {
    std::optional<Loan> loan = getLoan(loanId);
    if (!loan) return std::nullopt;
    return makeLoanBundle(std::move(*loan), listLoanEvents(loanId), listEscrowRates(loanId),
                          listEscrowItems(loanId), listEscrowEvents(loanId));
}

QList<LoanBundle> loadLoanBundles() { return loadLoanBundles(*openDatabase()); }

QList<LoanBundle> loadLoanBundles(Database& db) {
    // One read per table instead of five per loan: the dashboard recomputes every loan.
    const auto lock = db.lock();
    // The reads see one state of the file even when another connection writes between them.
    const ReadSnapshot snapshot(db);
    const QList<Loan> loans = listLoans(db);
    QHash<std::int64_t, QList<LoanEvent>> events = listAllLoanEvents(db);
    QHash<std::int64_t, QList<EscrowRate>> rates = listAllEscrowRates(db);
    QHash<std::int64_t, QList<EscrowItem>> items = listAllEscrowItems(db);
    QHash<std::int64_t, QList<EscrowEventRow>> escrowEvs = listAllEscrowEvents(db);

    QList<LoanBundle> out;
    out.reserve(loans.size());
    for (Loan loan : loans) {
        const std::int64_t id = loan.id;
        out.append(makeLoanBundle(std::move(loan), events.take(id), rates.take(id), items.take(id),
                                  escrowEvs.take(id)));
    }
    return out;
}

namespace {

AmountDue dueFromSums(const LoanTerms& terms, Cents past, Cents through,
                      const std::optional<QString>& current, Cents paid, Cents instPast,
                      Cents instThrough, Cents escrowCreditsCents, Cents payoffCents) {
    const Cents pi = std::max<Cents>(0, through * terms.paymentCents - paid);
    const Cents piPast = std::min(pi, std::max<Cents>(0, past * terms.paymentCents - paid));
    const Cents e = std::max<Cents>(0, instThrough - escrowCreditsCents);
    const Cents ePast = std::min(e, std::max<Cents>(0, instPast - escrowCreditsCents));

    const Cents piDue = std::min(pi, payoffCents);
    const Cents piPastDue = std::min(piPast, piDue);

    AmountDue due;
    if (payoffCents != 0) due.dueDate = current;
    due.piPastDue = piPastDue;
    due.escrowPastDue = ePast;
    due.pastDueCents = piPastDue + ePast;
    due.currentPICents = piDue - piPastDue;
    due.currentEscrowCents = e - ePast;
    due.totalCents = piDue + e;
    return due;
}

// The first `termMonths` due dates of the terms, as the string form compares them.
AmountDue amountDueByText(const LoanTerms& terms, const QList<LoanEvent>& events,
                          const QList<EscrowRate>& rates, Cents escrowCreditsCents,
                          const QString& asOf, Cents payoffCents) {
    const QStringList dates = dueDates(terms, terms.termMonths);
    Cents past = 0;
    std::optional<QString> current;
    for (const QString& d : dates) {
        if (d < asOf) {
            ++past;
        } else {
            current = d;
            break;
        }
    }
    const Cents through = current ? past + 1 : Cents(terms.termMonths);
    Cents paid = 0;
    for (const LoanEvent& e : events)
        if (e.type == QLatin1String("payment") && e.date <= asOf) paid += e.amountCents;
    Cents instPast = 0, instThrough = 0;
    for (int i = 0; i < dates.size() && i < through; ++i) {
        const Cents r = rateInForce(rates, dates[i]);
        if (i < past) instPast += r;
        instThrough += r;
    }
    return dueFromSums(terms, past, through, current, paid, instPast, instThrough,
                       escrowCreditsCents, payoffCents);
}

}  // namespace

PaymentDays paymentDays(const QList<LoanEvent>& events) {
    PaymentDays out;
    out.byDay.reserve(std::size_t(events.size()));
    for (const LoanEvent& e : events) {
        if (e.type != QLatin1String("payment")) continue;
        if (const auto c = parseIsoDate(e.date))
            out.byDay.push_back({std::int32_t(c->serial()), e.amountCents});
        else
            out.unreadable.append({e.date, e.amountCents});
    }
    return out;
}

namespace {

// The installments of the term as numbers: where each falls is arithmetic on the first one, so
// a question about thirty years of them costs the same as one about a single month.
class Installments {
public:
    Installments(const CivilDate& first, int term) : first_(first), term_(std::max(0, term)) {}
    int term() const { return term_; }

    /// How many installments fall before the real date `d`. Due dates never drift from their
    /// anchor, so only the one in d's month needs its day compared.
    int before(const CivilDate& d) const {
        const long k = long(d.year) * 12 + d.month - (long(first_.year) * 12 + first_.month);
        if (k < 0) return 0;
        if (k >= term_) return term_;
        return std::min(first_.day, daysInMonth(d.year, d.month)) < d.day ? int(k + 1) : int(k);
    }

    CivilDate at(int i) const { return addMonths(first_, i, first_.day); }

    /// Whether every installment is written with a four-digit year, the form whose text order
    /// is the order of the dates.
    bool fourDigitYears() const { return term_ == 0 || at(term_ - 1).year <= 9999; }

private:
    CivilDate first_;
    int term_;
};

// The payment word, compared without a call: this runs for every event of every loan.
bool isPaymentWord(const QString& type) {
    static constexpr char16_t kWord[] = u"payment";
    return type.size() == 7 && std::memcmp(type.constData(), kWord, 7 * sizeof(char16_t)) == 0;
}

struct RateDay {
    CivilDate day;
    Cents cents;
};

// The sum over the first `n` installments of the escrow rate in force on each: every rate is in
// force from the first installment on or after its effective date until the next rate's.
Cents installmentEscrow(const Installments& inst, const RateDay* rates, int count, int n) {
    Cents sum = 0;
    for (int j = 0; j < count; ++j) {
        const int from = std::min(n, inst.before(rates[j].day));
        const int to = j + 1 < count ? std::min(n, inst.before(rates[j + 1].day)) : n;
        if (to > from) sum += Cents(to - from) * rates[j].cents;
    }
    return sum;
}

// The amount due from the installments' numbers; `paid` is the payments dated on or before the
// as-of date. Nothing when a date must be compared as text (see amountDueByText).
std::optional<AmountDue> amountDueByNumbers(const LoanTerms& terms, const CivilDate& asOf,
                                            const QList<EscrowRate>& rates, Cents paid,
                                            Cents escrowCreditsCents, Cents payoffCents) {
    const auto first = parseIsoDate(terms.firstPaymentDate);
    if (!first) return std::nullopt;
    const Installments inst(*first, terms.termMonths);
    if (!inst.fourDigitYears()) return std::nullopt;
    // Rates are few; their dates are read on each call.
    constexpr int kMaxRates = 16;
    RateDay rateDays[kMaxRates];
    if (rates.size() > kMaxRates) return std::nullopt;
    int n = 0;
    for (const EscrowRate& r : rates) {
        const auto day = parseIsoDate(r.effective);
        if (!day) return std::nullopt;
        rateDays[n++] = RateDay{*day, r.cents};
    }
    // The rate in force on a day: the latest effective on or before it, the later one in the
    // list among equals. An insertion sort keeps equals in list order and, for so few, asks the
    // heap for nothing.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && rateDays[j].day.key() < rateDays[j - 1].day.key(); --j)
            std::swap(rateDays[j], rateDays[j - 1]);

    const int past = inst.before(asOf);
    const bool haveCurrent = past < inst.term();
    const Cents through = haveCurrent ? Cents(past) + 1 : Cents(terms.termMonths);
    const int throughCount = int(std::clamp<Cents>(through, 0, inst.term()));
    const Cents instPast = installmentEscrow(inst, rateDays, n, past);
    const Cents instThrough = installmentEscrow(inst, rateDays, n, throughCount);
    // The current due date's text is made only when it is handed back.
    std::optional<QString> current;
    if (haveCurrent && payoffCents != 0) current = isoDateText(inst.at(past).serial());
    return dueFromSums(terms, past, through, current, paid, instPast, instThrough,
                       escrowCreditsCents, payoffCents);
}

}  // namespace

AmountDue amountDue(const LoanTerms& terms, const PaymentDays& payments,
                    const QList<EscrowRate>& rates, Cents escrowCreditsCents, const QString& asOf,
                    Cents payoffCents) {
    if (const auto asOfCivil = parseIsoDate(asOf)) {
        const std::int32_t d = std::int32_t(asOfCivil->serial());
        Cents paid = 0;
        for (const auto& [day, cents] : payments.byDay) paid += day <= d ? cents : 0;
        // Text that is not a date orders as text.
        for (const auto& [date, cents] : payments.unreadable) paid += date <= asOf ? cents : 0;
        if (const auto due =
                amountDueByNumbers(terms, *asOfCivil, rates, paid, escrowCreditsCents, payoffCents))
            return *due;
    }
    QList<LoanEvent> events;
    for (const auto& [day, cents] : payments.byDay)
        events.append(LoanEvent{0, isoDateText(day), QStringLiteral("payment"), cents, {}, 0});
    for (const auto& [date, cents] : payments.unreadable)
        events.append(LoanEvent{0, date, QStringLiteral("payment"), cents, {}, 0});
    return amountDueByText(terms, events, rates, escrowCreditsCents, asOf, payoffCents);
}

AmountDue amountDue(const LoanTerms& terms, const QList<LoanEvent>& events,
                    const QList<EscrowRate>& rates, Cents escrowCreditsCents, const QString& asOf,
                    Cents payoffCents) {
    if (const auto asOfCivil = parseIsoDate(asOf)) {
        // Dates of the yyyy-mm-dd shape order as their yyyymmdd numbers do, read without
        // checking month or day; anything else is compared as the text it is.
        const int asOfKey = asOfCivil->key();
        Cents paid = 0;
        for (const LoanEvent& e : events) {
            if (!isPaymentWord(e.type)) continue;
            const int key = isoShapeKey(e.date);
            paid += (key >= 0 ? key <= asOfKey : e.date <= asOf) ? e.amountCents : 0;
        }
        if (const auto due =
                amountDueByNumbers(terms, *asOfCivil, rates, paid, escrowCreditsCents, payoffCents))
            return *due;
    }
    return amountDueByText(terms, events, rates, escrowCreditsCents, asOf, payoffCents);
}

Cents escrowNow(const LoanBundle& bundle, const QString& date) {
    if (bundle.loan.escrow_enabled == 0) return 0;
    if (bundle.rates.isEmpty()) return bundle.loan.escrow_monthly_cents;
    const Cents inForce = rateInForce(bundle.rates, date);
    if (inForce != 0) return inForce;
    const EscrowRate* earliest = &bundle.rates.first();
    for (const EscrowRate& r : bundle.rates)
        if (r.effective < earliest->effective) earliest = &r;
    return earliest->cents;
}

LoanSnapshot loanSnapshot(const LoanBundle& bundle, const QString& date) {
    LoanSnapshot s;
    s.state = computeLoan(bundle.terms, bundle.events, date);
    s.due = dueFor(bundle, date, s.state.payoffCents);
    s.escrowBalance = escrowLedger(bundle.raw, date).balance;
    s.escrowNow = escrowNow(bundle, date);
    return s;
}

AddressBlock borrowerBlock(const Loan& loan) {
    return addressBlock(loan.borrower_name, loan.address1, loan.address2, loan.city, loan.state,
                        loan.zip, loan.phone);
}

AddressBlock lenderBlock(const LenderProfile& lender) {
    return addressBlock(lender.name, lender.address1, lender.address2, lender.city, lender.state,
                        lender.zip, lender.phone);
}

QString loanNumber(std::int64_t loanId) {
    QString digits = QString::number(loanId);
    if (digits.size() < 4) digits.prepend(QString(4 - digits.size(), QLatin1Char('0')));
    return QStringLiteral("L-") + digits;
}

QString rateLabel(double rate) {
    // The shortest digits that read back as the same double, laid out as a plain decimal for
    // everyday magnitudes and with an exponent beyond them.
    QString text;
    if (std::isnan(rate)) {
        text = QStringLiteral("NaN");
    } else if (std::isinf(rate)) {
        text = rate < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    } else if (rate == 0.0) {
        text = QStringLiteral("0");
    } else {
        char buf[64];
        const auto res =
            std::to_chars(buf, buf + sizeof buf, std::fabs(rate), std::chars_format::scientific);
        const std::string sci(buf, res.ptr);
        const std::size_t ePos = sci.find('e');
        std::string digits = sci.substr(0, ePos);
        digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
        const int exp = std::atoi(sci.c_str() + ePos + 1);
        const int k = int(digits.size());
        const int n = exp + 1;
        std::string out;
        if (k <= n && n <= 21) {
            out = digits + std::string(std::size_t(n - k), '0');
        } else if (0 < n && n <= 21) {
            out = digits.substr(0, std::size_t(n)) + '.' + digits.substr(std::size_t(n));
        } else if (-6 < n && n <= 0) {
            out = "0." + std::string(std::size_t(-n), '0') + digits;
        } else {
            out = digits.substr(0, 1);
            if (k > 1) out += '.' + digits.substr(1);
            out += 'e';
            out += (n - 1 >= 0 ? '+' : '-');
            out += std::to_string(std::abs(n - 1));
        }
        if (rate < 0) out.insert(out.begin(), '-');
        text = QString::fromStdString(out);
    }
    return text + QLatin1Char('%');
}

StatementData statementFor(const LoanBundle& bundle, const LenderProfile& lender,
                           const QString& from, const QString& to) {
    StatementData s;
    const bool escrowOn = bundle.loan.escrow_enabled != 0;
    s.lender = lenderBlock(lender);
    s.borrower = borrowerBlock(bundle.loan);
    s.loanNumber = loanNumber(bundle.loan.id);
    s.from = from;
    s.to = to;
    s.message = lender.message;
    s.rateLabel = rateLabel(bundle.terms.annualRatePct);
    s.originalPrincipal = bundle.terms.principalCents;
    s.paymentPI = bundle.terms.paymentCents;
    s.paymentEscrow = escrowOn ? escrowNow(bundle, to) : 0;
    s.dayCount = bundle.terms.dayCount;

    const LoanState state = computeLoan(bundle.terms, bundle.events, to);
    s.summary.previousPrincipal = bundle.terms.principalCents;
    QList<ScheduleLine> period;
    for (const ScheduleLine& l : state.lines) {
        if (l.date < from)
            s.summary.previousPrincipal = l.principalBalance;
        else if (l.date <= to)
            period.append(l);
    }
    if (escrowOn) period = withEscrowPortions(std::move(period), bundle.events, Cents(0));
    for (const ScheduleLine& l : period) {
        s.summary.interestCharged += l.chargeCents;
        if (isPaymentOrExtra(l)) {
            s.summary.paymentsToPrincipal += l.toPrincipalCents;
            s.summary.interestPaid += l.toInterestCents;
        } else if (l.kind == QLatin1String("advance")) {
            s.summary.advances += -l.toPrincipalCents;
        }
    }
    s.summary.newPrincipal = state.principal;
    s.summary.interestOwed = state.interestDue + state.accruedInterest;
    s.summary.payoff = state.payoffCents;
    s.activity = std::move(period);

    s.ytd.year = to.left(4);
    const QString janFirst = s.ytd.year + QStringLiteral("-01-01");
    for (const ScheduleLine& l : state.lines) {
        if (l.date < janFirst || l.date > to || !isPaymentOrExtra(l)) continue;
        s.ytd.interestPaid += l.toInterestCents;
        s.ytd.principalPaid += l.toPrincipalCents;
    }
    for (const EscrowEntry& e : bundle.raw) {
        if (e.date < janFirst || e.date > to) continue;
        if (e.kind == QLatin1String("payment"))
            s.ytd.escrowPaid += e.cents;
        else if (e.kind == QLatin1String("disbursement"))
            s.ytd.escrowDisbursed += e.cents;
    }

    s.due = dueFor(bundle, to, state.payoffCents);

    if (escrowOn) {
        StatementEscrow esc;
        const EscrowLedger ledger = escrowLedger(bundle.raw, to);
        esc.balance = ledger.balance;
        esc.monthlyCents = escrowNow(bundle, to);
        for (const EscrowLedgerLine& l : ledger.lines)
            if (l.date >= from) esc.activity.append(l);
        const QString until = addMonths(to, 3);
        for (const EscrowItem& item : bundle.items)
            esc.upcoming.append(itemOccurrences(item, to, until));
        std::stable_sort(esc.upcoming.begin(), esc.upcoming.end(),
                         [](const EscrowBill& a, const EscrowBill& b) { return a.date < b.date; });
        s.escrow = std::move(esc);
    }
    s.warnings = state.warnings;
    return s;
}

}  // namespace tallivo
