// The engine walks day numbers and writes texts only at the end; these cases hold the places where
// that could part from the text rules: the shared date texts at the edges of their table, the
// walk stopping once a loan has nothing left to change, and the amount due read from numbers
// against the same rule read from texts.

#include <gtest/gtest.h>

#include <random>

#include "loans/calendar.h"
#include "loans/escrow.h"
#include "loans/loan_bundle.h"
#include "loans/loan_engine.h"

using namespace tallivo;

namespace {

QString q(const char* s) { return QString::fromLatin1(s); }

LoanTerms referenceLoan() {
    LoanTerms t;
    t.principalCents = 1000000;
    t.annualRatePct = 6;
    t.originationDate = q("2024-01-15");
    t.firstPaymentDate = q("2024-02-15");
    t.termMonths = 12;
    t.paymentCents = 86066;
    return t;
}

LoanEvent event(std::int64_t id, const char* date, const char* type, Cents amount) {
    return LoanEvent{id, q(date), q(type), amount, QString(), 0};
}

}  // namespace

TEST(LoanNumbers, SharedDateTextsMatchTheFormatterAcrossTheTableAndBeyond) {
    const std::int64_t from = parseIsoDate(u"1899-12-25")->serial();
    const std::int64_t to = parseIsoDate(u"2300-01-05")->serial();
    for (std::int64_t s = from; s <= to; ++s) {
        const QString text = isoDateText(s);
        ASSERT_EQ(text, formatIsoDate(civilFromSerial(s))) << s;
        ASSERT_EQ(text.size(), 10);
    }
    // Far outside the table the texts are formatted each time, years beyond four digits included.
    EXPECT_EQ(isoDateText(parseIsoDate(u"0001-01-01")->serial()), q("0001-01-01"));
    EXPECT_EQ(isoDateText(parseIsoDate(u"9999-12-31")->serial()), q("9999-12-31"));
    // A shared text behaves as any other: changing a copy leaves the table alone.
    QString copy = isoDateText(parseIsoDate(u"2024-02-29")->serial());
    copy[0] = QLatin1Char('X');
    EXPECT_EQ(isoDateText(parseIsoDate(u"2024-02-29")->serial()), q("2024-02-29"));
    // Asked for a terminated string, it gives one.
    const QString shared = isoDateText(parseIsoDate(u"2024-02-29")->serial());
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(shared.utf16())),
              q("2024-02-29"));
}

// Extra principal clears the principal ten days in: the interest of those ten days is still
// accrued, unbilled, and the next due date must bill it although nothing more can accrue.
TEST(LoanNumbers, PaidOffPrincipalStillBillsItsAccruedInterest) {
    const QList<LoanEvent> events{event(1, "2024-01-25", "extra_principal", 1000000)};
    for (const char* asOf : {"2024-03-01", "9999-12-31"}) {
        const LoanState s = computeLoan(referenceLoan(), events, q(asOf));
        ASSERT_EQ(s.lines.size(), 3) << asOf;
        EXPECT_EQ(s.lines[2].kind, q("interest"));
        EXPECT_EQ(s.lines[2].date, q("2024-02-15"));
        EXPECT_EQ(s.lines[2].description, q("Interest 2024-01-15 to 2024-02-15"));
        EXPECT_EQ(s.lines[2].chargeCents, 1667);  // 10 days of 30/360 on 10,000.00 at 6 %
        EXPECT_EQ(s.principal, 0);
        EXPECT_EQ(s.interestDue, 1667);
        EXPECT_EQ(s.payoffCents, 1667);
        EXPECT_FALSE(s.paidOff);
    }
    // Paid, it stays paid off to the end of time, and there is no next due date.
    const QList<LoanEvent> paid{events[0], event(2, "2024-02-20", "payment", 1667)};
    const LoanState s = computeLoan(referenceLoan(), paid, q("9999-12-31"));
    EXPECT_TRUE(s.paidOff);
    EXPECT_EQ(s.payoffCents, 0);
    EXPECT_FALSE(s.nextDueDate.has_value());
    EXPECT_EQ(s.lines.size(), 4);
}

// After the term, due dates keep billing interest on what is still owed for thirty more years;
// the walk may stop only once nothing is owed.
TEST(LoanNumbers, AnUnpaidLoanIsBilledToTheLastExtraDueDate) {
    const LoanState s = computeLoan(referenceLoan(), {}, q("9999-12-31"));
    int interestLines = 0;
    for (const ScheduleLine& l : s.lines) interestLines += l.kind == q("interest") ? 1 : 0;
    EXPECT_EQ(interestLines, 12 + 360);
    EXPECT_EQ(s.lines.last().date, q("2055-01-15"));
    EXPECT_EQ(s.lines.last().description, q("Interest 2054-12-15 to 2055-01-15"));
    EXPECT_FALSE(s.nextDueDate.has_value());
    // As of a date inside the thirty years the next due date is found without walking to it.
    EXPECT_EQ(computeLoan(referenceLoan(), {}, q("2040-06-15")).nextDueDate, q("2040-07-15"));
    EXPECT_EQ(computeLoan(referenceLoan(), {}, q("2040-06-14")).nextDueDate, q("2040-06-15"));
    EXPECT_EQ(computeLoan(referenceLoan(), {}, q("2023-01-01")).nextDueDate, q("2024-02-15"));
}

TEST(LoanNumbers, FiguresWithoutLinesAreThoseOfTheLedger) {
    const QList<LoanEvent> events{event(1, "2024-03-20", "payment", 86066),
                                  event(2, "2024-05-01", "advance", 50000),
                                  event(3, "2024-05-02", "payment", 500000000)};
    for (const char* asOf : {"2024-01-10", "2024-04-01", "2024-05-01", "2030-01-01"}) {
        const LoanState full = computeLoan(referenceLoan(), events, q(asOf));
        const LoanState figures = computeLoanFigures(referenceLoan(), events, q(asOf));
        EXPECT_TRUE(figures.lines.isEmpty());
        EXPECT_EQ(figures.principal, full.principal) << asOf;
        EXPECT_EQ(figures.interestDue, full.interestDue) << asOf;
        EXPECT_EQ(figures.accruedInterest, full.accruedInterest) << asOf;
        EXPECT_EQ(figures.payoffCents, full.payoffCents) << asOf;
        EXPECT_EQ(figures.nextDueDate, full.nextDueDate) << asOf;
        EXPECT_EQ(figures.paidOff, full.paidOff) << asOf;
        EXPECT_EQ(figures.warnings, full.warnings) << asOf;
    }
}

namespace {

// The amount due read straight from its rule, on texts: installment dates compared as text,
// payments summed by text date, the escrow rate in force looked up per installment.
AmountDue referenceAmountDue(const LoanTerms& terms, const QList<LoanEvent>& events,
                             const QList<EscrowRate>& rates, Cents credits, const QString& asOf,
                             Cents payoff) {
    const QStringList dates = dueDates(terms, terms.termMonths);
    Cents past = 0;
    std::optional<QString> current;
    for (const QString& d : dates) {
        if (d < asOf) {
            ++past;
            continue;
        }
        current = d;
        break;
    }
    const Cents through = current ? past + 1 : Cents(terms.termMonths);
    Cents paid = 0;
    for (const LoanEvent& e : events)
        if (e.type == q("payment") && e.date <= asOf) paid += e.amountCents;
    Cents instPast = 0, instThrough = 0;
    for (int i = 0; i < dates.size() && i < through; ++i) {
        const Cents r = rateInForce(rates, dates[i]);
        if (i < past) instPast += r;
        instThrough += r;
    }
    const Cents pi = std::max<Cents>(0, through * terms.paymentCents - paid);
    const Cents piPast = std::min(pi, std::max<Cents>(0, past * terms.paymentCents - paid));
    const Cents e = std::max<Cents>(0, instThrough - credits);
    const Cents ePast = std::min(e, std::max<Cents>(0, instPast - credits));
    const Cents piDue = std::min(pi, payoff);
    const Cents piPastDue = std::min(piPast, piDue);
    AmountDue due;
    if (payoff != 0) due.dueDate = current;
    due.piPastDue = piPastDue;
    due.escrowPastDue = ePast;
    due.pastDueCents = piPastDue + ePast;
    due.currentPICents = piDue - piPastDue;
    due.currentEscrowCents = e - ePast;
    due.totalCents = piDue + e;
    return due;
}

void expectSame(const AmountDue& a, const AmountDue& b, const std::string& where) {
    EXPECT_EQ(a.dueDate, b.dueDate) << where;
    EXPECT_EQ(a.pastDueCents, b.pastDueCents) << where;
    EXPECT_EQ(a.piPastDue, b.piPastDue) << where;
    EXPECT_EQ(a.escrowPastDue, b.escrowPastDue) << where;
    EXPECT_EQ(a.currentPICents, b.currentPICents) << where;
    EXPECT_EQ(a.currentEscrowCents, b.currentEscrowCents) << where;
    EXPECT_EQ(a.totalCents, b.totalCents) << where;
}

}  // namespace

TEST(LoanNumbers, AmountDueFromNumbersAgreesWithTheTextRule) {
    std::mt19937_64 gen(20261214);
    auto between = [&](int lo, int hi) -> int {
        return lo + int(gen() % std::uint64_t(hi - lo + 1));
    };
    auto date = [&](int y0, int y1) {
        const int y = between(y0, y1), m = between(1, 12);
        return formatIsoDate(CivilDate{y, m, between(1, daysInMonth(y, m))});
    };
    for (int n = 0; n < 400; ++n) {
        LoanTerms t = referenceLoan();
        const int fy = between(2019, 2026), fm = between(1, 12);
        t.firstPaymentDate = formatIsoDate(
            CivilDate{fy, fm, between(1, 31) > 28 ? daysInMonth(fy, fm) : between(1, 28)});
        t.termMonths = between(-2, 400);
        t.paymentCents = between(0, 200000);
        QList<LoanEvent> events;
        for (int i = between(0, 40); i > 0; --i) {
            const char* type = between(0, 5) == 0 ? "extra_principal" : "payment";
            // Now and then a date that is not one: it orders as text.
            const QString d = between(0, 30) == 0 ? q("2024-2-15") : date(2018, 2060);
            events.append(LoanEvent{i, d, q(type), between(1, 300000), QString(), 0});
        }
        QList<EscrowRate> rates;
        for (int i = between(0, 4); i > 0; --i) {
            // Sometimes two rates of one date: the later in the list is in force.
            const QString effective =
                !rates.isEmpty() && between(0, 3) == 0 ? rates.first().effective : date(2018, 2030);
            rates.append(EscrowRate{effective, Cents(between(0, 50000))});
        }
        const Cents credits = between(0, 3) == 0 ? between(0, 500000) : 0;
        const Cents payoff = between(0, 4) == 0 ? between(0, 100000) : between(0, 1) * 99999999;
        for (int k = 0; k < 4; ++k) {
            const QString asOf = date(2018, 2060);
            const std::string where = "loan " + std::to_string(n) + " as of " + asOf.toStdString();
            const AmountDue expected = referenceAmountDue(t, events, rates, credits, asOf, payoff);
            expectSame(amountDue(t, events, rates, credits, asOf, payoff), expected, where);
            expectSame(amountDue(t, paymentDays(events), rates, credits, asOf, payoff), expected,
                       where);
        }
    }
}

// Stored dates of the right shape that are not real days ("2024-02-30", "2024-13-01") are read
// by their digits, not parsed; they must still order as their texts do against the as-of date,
// and the amount due must count them exactly as the text rule does.
TEST(LoanNumbers, AmountDueCountsPaymentsOfUnrealDatesAsTheirTextsOrder) {
    const LoanTerms t = referenceLoan();
    const QList<LoanEvent> events = {
        event(1, "2024-02-15", "payment", 86066), event(2, "2024-02-30", "payment", 1000),
        event(3, "2024-03-00", "payment", 200),   event(4, "2024-13-01", "payment", 30),
        event(5, "2024-0x-15", "payment", 4),     event(6, "2024-03-16", "extra_principal", 5)};
    const QList<EscrowRate> rates = {EscrowRate{q("2024-01-01"), 25000}};
    struct Case {
        const char* asOf;
        Cents pastDue;
        Cents total;
    };
    // As of 02-29 only the first payment counts; by 03-15 the 02-30 and 03-00 texts do too; by
    // 12-31 also "2024-0x-15" ('0' before '1'), never "2024-13-01".
    const Case cases[] = {{"2024-02-29", 25000, 136066},
                          {"2024-03-15", 25000, 134866},
                          {"2024-12-31", 1134456, 1245522}};
    for (const Case& c : cases) {
        const QString asOf = q(c.asOf);
        const AmountDue expected = referenceAmountDue(t, events, rates, 0, asOf, 99999999);
        EXPECT_EQ(expected.pastDueCents, c.pastDue) << c.asOf;
        EXPECT_EQ(expected.totalCents, c.total) << c.asOf;
        expectSame(amountDue(t, events, rates, 0, asOf, 99999999), expected, c.asOf);
        expectSame(amountDue(t, paymentDays(events), rates, 0, asOf, 99999999), expected, c.asOf);
    }
}
