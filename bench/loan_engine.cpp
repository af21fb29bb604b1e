// The loans dashboard and the receipts list recompute every loan from scratch on each change of
// data or date, so one computation must stay far below a millisecond.

#include "loans/loan_engine.h"

#include <benchmark/benchmark.h>

#include "loans/calendar.h"
#include "loans/loan_bundle.h"

using namespace tallivo;

namespace {

LoanTerms thirtyYearLoan(const char* dayCount) {
    LoanTerms t;
    t.principalCents = 32500000;
    t.annualRatePct = 6.5;
    t.originationDate = QStringLiteral("2020-01-15");
    t.firstPaymentDate = QStringLiteral("2020-02-15");
    t.termMonths = 360;
    t.dayCount = QString::fromLatin1(dayCount);
    t.paymentCents = levelPayment(t.principalCents, t.annualRatePct, t.termMonths);
    return t;
}

// One payment on every due date, the way a well-kept loan's history looks after thirty years.
QList<LoanEvent> monthlyPayments(const LoanTerms& t, int count) {
    QList<LoanEvent> events;
    const QStringList dates = dueDates(t, count);
    for (int i = 0; i < dates.size(); ++i)
        events.append(
            LoanEvent{i + 1, dates[i], QStringLiteral("payment"), t.paymentCents, QString(), 0});
    return events;
}

void BM_ComputeLoan30YearsAsOfEndOfTime(benchmark::State& state) {
    const LoanTerms t = thirtyYearLoan("30/360");
    const QList<LoanEvent> events = monthlyPayments(t, 360);
    const QString asOf = QStringLiteral("9999-12-31");
    for (auto _ : state) benchmark::DoNotOptimize(computeLoan(t, events, asOf));
}
BENCHMARK(BM_ComputeLoan30YearsAsOfEndOfTime)->Unit(benchmark::kMicrosecond);

void BM_ProjectLoan30YearsAsOfEndOfTime(benchmark::State& state) {
    const LoanTerms t = thirtyYearLoan("30/360");
    const QList<LoanEvent> events = monthlyPayments(t, 360);
    const QString asOf = QStringLiteral("9999-12-31");
    for (auto _ : state) benchmark::DoNotOptimize(projectLoan(t, events, asOf));
}
BENCHMARK(BM_ProjectLoan30YearsAsOfEndOfTime)->Unit(benchmark::kMicrosecond);

// Half the history recorded, the other half projected: what the loan detail screen asks for.
void BM_ProjectLoan30YearsMidLife(benchmark::State& state) {
    const LoanTerms t = thirtyYearLoan("30/360");
    const QList<LoanEvent> events = monthlyPayments(t, 180);
    const QString asOf = addMonths(t.firstPaymentDate, 180);
    for (auto _ : state) benchmark::DoNotOptimize(projectLoan(t, events, asOf));
}
BENCHMARK(BM_ProjectLoan30YearsMidLife)->Unit(benchmark::kMicrosecond);

// The dashboard's question: balances as of today, lines included.
void BM_ComputeLoan30YearsMidLife(benchmark::State& state) {
    const LoanTerms t = thirtyYearLoan("30/360");
    const QList<LoanEvent> events = monthlyPayments(t, 180);
    const QString asOf = addMonths(t.firstPaymentDate, 180);
    for (auto _ : state) benchmark::DoNotOptimize(computeLoan(t, events, asOf));
}
BENCHMARK(BM_ComputeLoan30YearsMidLife)->Unit(benchmark::kMicrosecond);

void BM_SuggestPayment30YearsActual365(benchmark::State& state) {
    const LoanTerms t = thirtyYearLoan("actual/365");
    for (auto _ : state) benchmark::DoNotOptimize(suggestPayment(t));
}
BENCHMARK(BM_SuggestPayment30YearsActual365)->Unit(benchmark::kMicrosecond);

void BM_AmortizationSchedule30Years(benchmark::State& state) {
    const LoanTerms t = thirtyYearLoan("actual/365");
    for (auto _ : state) benchmark::DoNotOptimize(amortizationSchedule(t));
}
BENCHMARK(BM_AmortizationSchedule30Years)->Unit(benchmark::kMicrosecond);

// The amount due of a loan with thirty years of payments and two escrow rates, as the dashboard
// and the accept payment screen ask for it: near the end of the term and with every payment read.
void BM_AmountDue30Years(benchmark::State& state) {
    const LoanTerms t = thirtyYearLoan("30/360");
    const QList<LoanEvent> events = monthlyPayments(t, 359);
    const QList<EscrowRate> rates = {EscrowRate{QStringLiteral("2020-01-15"), 25000},
                                     EscrowRate{QStringLiteral("2030-01-01"), 27500}};
    const QString asOf = addMonths(t.firstPaymentDate, 359);
    for (auto _ : state)
        benchmark::DoNotOptimize(amountDue(t, events, rates, 8975000, asOf, 1000000));
}
BENCHMARK(BM_AmountDue30Years)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
