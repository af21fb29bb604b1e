// A month-end statement run: statements for 500 loans with escrow, each over a year of activity,
// drawn into one PDF. Reports the document's size and page count next to the time.
#include <benchmark/benchmark.h>

#include "loans/lender.h"
#include "loans/loan_bundle.h"
#include "loans/loan_engine.h"
#include "loans/statement_document.h"

using namespace tallivo;

namespace {

// Builds one loan's bundle from the id alone. The principal grows by 10,000 cents per id, so id 1
// gives 15,010,000. There are eleven payments of the level payment, each carrying 35,000 cents of
// escrow, and two escrow bills, each paid once on its first due date.
LoanBundle escrowLoan(std::int64_t id) {
    Loan loan;
    loan.id = id;
    loan.borrower_name = QStringLiteral("Borrower %1").arg(id);
    loan.address1 = QStringLiteral("%1 Orchard Lane").arg(100 + id);
    loan.city = QStringLiteral("Salem");
    loan.state = QStringLiteral("OR");
    loan.zip = QStringLiteral("97301");
    loan.principal_cents = 15000000 + id * 10000;
    loan.annual_rate_pct = 6.5;
    loan.origination_date = QStringLiteral("2024-01-15");
    loan.first_payment_date = QStringLiteral("2024-02-15");
    loan.term_months = 360;
    loan.payment_cents = levelPayment(loan.principal_cents, loan.annual_rate_pct, 360);
    loan.escrow_enabled = 1;
    loan.escrow_monthly_cents = 35000;

    QList<LoanEvent> events;
    const QStringList dates = dueDates(loanTerms(loan), 11);  // 2024-02-15 .. 2024-12-15
    for (int i = 0; i < dates.size(); ++i)
        events << LoanEvent{i + 1,     dates[i], QStringLiteral("payment"), loan.payment_cents,
                            QString(), 35000};
    // The single rate starts at origination with the same 35,000 cents as escrow_monthly_cents and
    // each payment's escrow part, so the three sources agree.
    const QList<EscrowRate> rates{{loan.origination_date, 35000}};
    const QList<EscrowItem> items{
        {1, QStringLiteral("Property tax"), QStringLiteral("Marion County Tax Collector"), 180000,
         QStringLiteral("2024-05-15"), QStringLiteral("semiannual")},
        {2, QStringLiteral("Homeowners insurance"), QStringLiteral("Acme Mutual"), 120000,
         QStringLiteral("2024-09-01"), QStringLiteral("annual")}};
    QList<EscrowEventRow> escrowEvs;
    // Item ids 1 and 2 here must match the ids in the items list above, or a disbursement points
    // at no bill.
    const struct {
        const char* date;
        std::int64_t item;
        Cents cents;
    } paid[] = {{"2024-05-15", 1, 180000}, {"2024-09-01", 2, 120000}};
    std::int64_t next = 1;
    for (const auto& p : paid) {
        EscrowEventRow row;
        // Row ids restart at 1 for every loan; loan_id is what tells rows of different loans
        // apart.
        row.id = next++;
        row.loan_id = id;
        row.date = QString::fromLatin1(p.date);
        row.type = QStringLiteral("disbursement");
        row.amount_cents = p.cents;
        row.item_id = p.item;
        row.memo = p.item == 1 ? QStringLiteral("Property tax") : QStringLiteral("Insurance");
        escrowEvs << row;
    }
    return makeLoanBundle(loan, events, rates, items, escrowEvs);
}

// Every statement shares one lender and covers the 2024 calendar year. Each loan's bundle is
// rebuilt on every call, so calling this costs bundle building as well as statementFor.
QList<StatementData> statementRun(int loans) {
    LenderProfile lender;
    lender.name = QStringLiteral("Harbor Lending LLC");
    lender.address1 = QStringLiteral("500 Market Street");
    lender.city = QStringLiteral("Portland");
    lender.state = QStringLiteral("OR");
    lender.zip = QStringLiteral("97201");
    lender.phone = QStringLiteral("(503) 555-0100");
    lender.message = QStringLiteral("Thank you for your payments this year.");
    QList<StatementData> out;
    for (int i = 1; i <= loans; ++i)
        out << statementFor(escrowLoan(i), lender, QStringLiteral("2024-01-01"),
                            QStringLiteral("2024-12-31"));
    return out;
}

void BM_StatementsFor500EscrowLoansIntoOnePdf(benchmark::State& state) {
    // The records are built before the timed loop, so the loop measures only drawing and
    // serialization.
    const QList<StatementData> statements = statementRun(500);
    qint64 bytes = 0;
    int pages = 0;
    for (auto _ : state) {
        // The first statement starts the document and the rest are drawn into it, which needs at
        // least one statement. With 500 statements that is one document holding all 500.
        PdfDocument doc = renderStatement(statements.first());
        for (qsizetype i = 1; i < statements.size(); ++i) renderStatement(statements[i], doc);
        // Each iteration overwrites pages and bytes, so the counters report the last run; toBytes
        // runs inside the timing.
        pages = doc.pageCount();
        bytes = doc.toBytes().size();
    }
    state.counters["pdf_bytes"] = double(bytes);
    state.counters["pages"] = pages;
    // Activity lines are counted for the first loan only, which stands for the others.
    state.counters["activity_lines"] = double(statements.first().activity.size());
}
BENCHMARK(BM_StatementsFor500EscrowLoansIntoOnePdf)->Unit(benchmark::kMillisecond)->Iterations(3);

// The statement records themselves, for comparison: the engine and escrow rules over the year.
void BM_StatementDataFor500EscrowLoans(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(statementRun(500));
}
BENCHMARK(BM_StatementDataFor500EscrowLoans)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
