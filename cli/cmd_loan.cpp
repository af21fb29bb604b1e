/*
 * Reports one loan's standing on a chosen date. bundleFor parses and loads the loan, loanSnapshot
 * computes the figures, and run prints them either as tab-separated money lines or as one JSON
 * object. The per-diem interest, a fraction of a cent, is kept as a whole count of millionths of a
 * cent, so both outputs derive from the same integer.
 */
#include <cmath>

#include "cli/cli.h"
#include "cli/loan_lookup.h"
#include "core/format/dates.h"
#include "core/format/money.h"
#include "core/platform/errors.h"
#include "loans/loan_bundle.h"
#include "loans/loan_store.h"

namespace tallivo::cli {

LoanBundle bundleFor(const QString& text) {
    // The number is accepted with or without the prefix, in any case: "L-0007", "l-7" and "7" all
    // give id 7.
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("L-"), Qt::CaseInsensitive)) t = t.mid(2);
    bool ok = false;
    const qint64 id = t.toLongLong(&ok);
    // Text that is not a positive whole number is a usage error (exit 2). A well-formed number
    // with no loan behind it is a refusal instead.
    if (!ok || id <= 0) throw UsageError(QStringLiteral("Not a loan number: ") + text);
    std::optional<LoanBundle> b = loadLoanBundle(id);
    if (!b) throw UserError(QStringLiteral("No loan ") + loanNumber(id));
    return *b;
}

namespace {

int run(const QCommandLineParser& p) {
    // --as-of defaults to today's date when it is not given.
    const QString asOf = checkedDate(p, QStringLiteral("as-of"), todayIso());
    const LoanBundle b = bundleFor(p.positionalArguments().value(0));
    const LoanSnapshot snap = loanSnapshot(b, asOf);
    // Interest owed adds the interest already due to the interest accrued since.
    const Cents interestOwed = snap.state.interestDue + snap.state.accruedInterest;
    // One day's interest is a fraction of a cent: kept to the millionth of a cent, exactly, as
    // text and as a whole number, never as a binary fraction.
    const std::int64_t perDiemMicroCents = std::llround(snap.state.perDiemCents * 1e6);
    const QString perDiemCents = decimalText(perDiemMicroCents, 6);
    if (p.isSet(QStringLiteral("json"))) {
        // Dates that may be absent become JSON null rather than an empty string.
        outJson({{"loan", s(loanNumber(b.loan.id))},
                 {"borrower", s(b.loan.borrower_name)},
                 {"status", s(loanStatusText(b.loan.status))},
                 {"asOf", s(asOf)},
                 {"principalCents", snap.state.principal},
                 {"interestOwedCents", interestOwed},
                 {"payoffCents", snap.state.payoffCents},
                 {"perDiemCents", s(perDiemCents)},
                 {"perDiemMicroCents", perDiemMicroCents},
                 {"nextDueDate",
                  snap.state.nextDueDate ? json(s(*snap.state.nextDueDate)) : json(nullptr)},
                 {"amountDueCents", snap.due.totalCents},
                 {"pastDueCents", snap.due.pastDueCents},
                 {"dueDate", snap.due.dueDate ? json(s(*snap.due.dueDate)) : json(nullptr)},
                 {"escrowEnabled", b.loan.escrow_enabled != 0},
                 {"escrowBalanceCents", snap.escrowBalance},
                 {"paidOff", snap.state.paidOff}});
        return kOk;
    }
    out(loanNumber(b.loan.id) + QStringLiteral(" ") + b.loan.borrower_name +
        QStringLiteral(" as of ") + asOf);
    out(QStringLiteral("Principal\t") + formatMoney(snap.state.principal));
    out(QStringLiteral("Interest owed\t") + formatMoney(interestOwed));
    out(QStringLiteral("Payoff\t") + formatMoney(snap.state.payoffCents));
    // In dollars to the hundredth of a cent.
    out(QStringLiteral("Per diem\t") + decimalText((perDiemMicroCents + 5000) / 10000, 4));
    out(QStringLiteral("Amount due\t") + formatMoney(snap.due.totalCents) +
        (snap.due.dueDate ? QStringLiteral(" (due ") + *snap.due.dueDate + QLatin1Char(')')
                          : QString()));
    out(QStringLiteral("Past due\t") + formatMoney(snap.due.pastDueCents));
    // Text shows the escrow line only for loans with escrow, while JSON always carries the balance
    // next to escrowEnabled.
    if (b.loan.escrow_enabled)
        out(QStringLiteral("Escrow balance\t") + formatMoney(snap.escrowBalance));
    return kOk;
}

}  // namespace

Command loanCommand() {
    return {QStringLiteral("loan"),
            QStringLiteral("L-0007 [--as-of DATE] [--json]"),
            QStringLiteral("  Principal, interest owed, payoff, per diem, amount due with past due,\n"
                           "  escrow balance. In JSON, perDiemCents is an exact decimal text\n"
                           "  (\"27.397260\") and perDiemMicroCents the same as a whole number."),
            {QCommandLineOption(QStringLiteral("as-of"),
                                QStringLiteral("The date to compute for (default: today)."),
                                QStringLiteral("DATE")),
             jsonOption()},
            {QStringLiteral("LOAN")},
            DataAccess::Read,
            false,
            QStringLiteral("read the loan"),
            run};
}

}  // namespace tallivo::cli
