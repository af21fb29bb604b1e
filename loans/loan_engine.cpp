#include "loans/loan_engine.h"

#include <QHash>
#include <QSet>
#include <QStringBuilder>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/platform/errors.h"
#include "loans/calendar.h"
#include "loans/loan_types.h"

namespace tallivo {

namespace {

// Nearest whole cent, halves toward positive infinity (-0.5 gives 0). Computed from the exact
// fractional part rather than floor(x + 0.5), whose own rounding can push 0.49999999999999994 up.
Cents roundHalfUp(double x) {
    const double f = std::floor(x);
    return Cents(f) + ((x - f) >= 0.5 ? 1 : 0);
}


const QString& kindOrigination() {
    static const QString s = QStringLiteral("origination");
    return s;
}
const QString& kindInterest() {
    static const QString s = QStringLiteral("interest");
    return s;
}
const QString& kindPayment() {
    static const QString s = QStringLiteral("payment");
    return s;
}
const QString& kindExtra() {
    static const QString s = QStringLiteral("extra_principal");
    return s;
}
const QString& kindAdvance() {
    static const QString s = QStringLiteral("advance");
    return s;
}

// Order of entries that share a date: due dates first, then advances, payments, extra principal.
enum Rank : int { kDue = 0, kAdvance = 1, kPayment = 2, kExtra = 3 };

int rankOf(LoanEventType type) {
    switch (type) {
        case LoanEventType::Advance:
            return kAdvance;
        case LoanEventType::Payment:
            return kPayment;
        case LoanEventType::ExtraPrincipal:
            return kExtra;
    }
    return kExtra;  // unreachable: every enumerator is listed
}

struct Day {
    CivilDate civil;
    int key = 0;
    std::int64_t serial = 0;
};

Day makeDay(const CivilDate& c) { return Day{c, c.key(), c.serial()}; }

struct EventEntry {
    int key;
    int rank;
    int index;  // position in the caller's event list
    Day day;
};

// Everything that depends only on the terms, prepared once and reusable across runs (the payment
// search runs the same schedule some twenty times with different payments).
struct Timeline {
    bool valid = false;
    Day origination;
    bool thirty360 = true;
    double basis = 360.0;
    double rate = 0.0;
    std::vector<Day> due;                  // termMonths + 360 due dates
    mutable std::vector<QString> dueText;  // formatted on first use

    const QString& dueString(std::size_t i) const {
        if (dueText[i].isNull()) dueText[i] = formatIsoDate(due[i].civil);
        return dueText[i];
    }
};

Timeline makeTimeline(const LoanTerms& terms) {
    Timeline t;
    t.thirty360 = terms.dayCount == QLatin1String("30/360");
    t.basis = t.thirty360 ? 360.0 : 365.0;
    t.rate = terms.annualRatePct;
    const auto orig = parseIsoDate(terms.originationDate);
    if (!orig) return t;
    t.valid = true;
    t.origination = makeDay(*orig);
    const auto first = parseIsoDate(terms.firstPaymentDate);
    if (first) {
        // The term's due dates and thirty more years of them, so that a loan still owing after
        // maturity keeps being billed.
        const int count = std::max(0, terms.termMonths + 360);
        t.due.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i) t.due.push_back(makeDay(addMonths(*first, i, first->day)));
        t.dueText.resize(t.due.size());
    }
    return t;
}

QString invalidDateWarning(const QString& text) {
    return text + QStringLiteral(": entry has an invalid date");
}

// Events dated on or before the as-of date, in the order they apply.
std::vector<EventEntry> orderEvents(const QList<LoanEvent>& events, int asOfKey,
                                    QStringList& warnings) {
    std::vector<EventEntry> out;
    out.reserve(std::size_t(events.size()));
    for (int i = 0; i < events.size(); ++i) {
        const LoanEvent& e = events[i];
        int rank;
        try {
            rank = rankOf(loanEventTypeFromText(e.type));
        } catch (const DbError&) {
            continue;  // the schema admits no other type, and the engine never fails on data
        }
        const auto c = parseIsoDate(e.date);
        if (!c) {
            // A date that cannot be read cannot be placed; say so rather than drop money quietly.
            warnings.append(invalidDateWarning(e.date));
            continue;
        }
        const Day d = makeDay(*c);
        if (d.key > asOfKey) continue;
        out.push_back(EventEntry{d.key, rank, i, d});
    }
    std::stable_sort(out.begin(), out.end(), [](const EventEntry& a, const EventEntry& b) {
        return a.key != b.key ? a.key < b.key : a.rank < b.rank;
    });
    return out;
}

struct RunResult {
    LoanState state;
    Cents lastPaymentCents = 0;  // paymentCents of the last payment line
};

// One pass over the timeline. The entries dated on or before the as-of date are exactly those of
// a run without projection, and they all come before any later entry, so the figures as of that
// date are taken as a snapshot when the walk first passes it; a projection simply walks on.
RunResult run(const Timeline& t, const LoanTerms& terms, const QList<LoanEvent>& events,
              const std::vector<EventEntry>& ordered, QStringList warnings, const Day& asOf,
              bool project, bool buildLines) {
    RunResult result;
    LoanState& st = result.state;

    Cents principal = terms.principalCents;
    Cents interest = 0;
    double accrued = 0.0;
    Day accrualDate = t.origination;
    QString periodStart = terms.originationDate;

    auto days = [&](const Day& a, const Day& b) -> int {
        return t.thirty360 ? days30360(a.civil, b.civil) : int(b.serial - a.serial);
    };

    auto addLine = [&](const QString& date, const QString& kind, QString description) {
        ScheduleLine l;
        l.date = date;
        l.kind = kind;
        l.description = std::move(description);
        l.principalBalance = principal;
        l.interestBalance = interest;
        st.lines.append(std::move(l));
        return &st.lines.last();
    };

    if (buildLines) {
        // Without a projection only the due dates up to the as-of date can make lines; sizing
        // for all of them would allocate (and fault in) several times the memory every run.
        std::size_t dueLines = t.due.size();
        if (!project)
            dueLines =
                std::size_t(std::upper_bound(t.due.begin(), t.due.end(), asOf.key,
                                             [](int key, const Day& d) { return key < d.key; }) -
                            t.due.begin());
        st.lines.reserve(int(dueLines + ordered.size()) * 2 + 1);
        addLine(terms.originationDate, kindOrigination(), QStringLiteral("Loan originated"));
    }

    auto bill = [&](const QString& date, bool projectedLine) {
        const Cents amount = roundHalfUp(accrued);
        accrued -= double(amount);
        if (amount > 0) {
            interest += amount;
            if (buildLines) {
                ScheduleLine* l = addLine(
                    date, kindInterest(),
                    QStringLiteral("Interest ") % periodStart % QStringLiteral(" to ") % date);
                l->chargeCents = amount;
                l->projected = projectedLine;
            }
            periodStart = date;
        }
    };

    auto pay = [&](Cents amount, const QString& date, bool scheduled, const LoanEvent* event) {
        const Cents toInterest = std::min(amount, interest);
        interest -= toInterest;
        const Cents rest = amount - toInterest;
        const Cents toPrincipal = std::min(rest, principal);
        principal -= toPrincipal;
        const Cents left = rest - toPrincipal;
        if (left > 0)
            warnings.append(date + QStringLiteral(": payment exceeds the amount owed by ") +
                            centsDecimal(left));
        result.lastPaymentCents = amount;
        if (buildLines) {
            QString description = scheduled               ? QStringLiteral("Scheduled payment")
                                  : event->memo.isEmpty() ? QStringLiteral("Payment")
                                                          : event->memo;
            ScheduleLine* l = addLine(date, kindPayment(), std::move(description));
            l->paymentCents = amount;
            l->toInterestCents = toInterest;
            l->toPrincipalCents = toPrincipal;
            l->projected = scheduled;
            if (event) l->eventId = event->id;
        }
    };

    bool snapped = false;
    Cents snapPrincipal = 0, snapInterest = 0;
    double snapAccrued = 0.0;
    Day snapAccrualDate;
    int snapWarnings = 0;
    auto snapshot = [&] {
        snapped = true;
        snapPrincipal = principal;
        snapInterest = interest;
        snapAccrued = accrued;
        snapAccrualDate = accrualDate;
        snapWarnings = int(warnings.size());
    };

    const double rate = t.rate;
    const double basis = t.basis;
    const int originationKey = t.origination.key;
    const int termMonths = terms.termMonths;

    std::size_t di = 0, ei = 0;
    const std::size_t dueCount = t.due.size();
    while (di < dueCount || ei < ordered.size()) {
        // Due entries come before events on the same date.
        const bool isDue =
            ei >= ordered.size() || (di < dueCount && t.due[di].key <= ordered[ei].key);
        const Day& day = isDue ? t.due[di] : ordered[ei].day;

        if (day.key > asOf.key) {
            if (!snapped) snapshot();
            if (!project) break;
            if (principal == 0 && interest == 0) break;  // paid off: nothing more to project
        }

        const QString& date = isDue ? t.dueString(di) : events[ordered[ei].index].date;
        if (day.key < originationKey) {
            warnings.append(date + QStringLiteral(": entry is before origination"));
            if (isDue)
                ++di;
            else
                ++ei;
            continue;
        }

        if (day.key > accrualDate.key) {
            accrued += double(principal) * rate / 100.0 * double(days(accrualDate, day)) / basis;
            accrualDate = day;
        }

        if (isDue) {
            const bool future = day.key > asOf.key;
            bill(date, future);
            if (future) {
                const Cents owed = principal + interest;
                if (owed > 0) {
                    const bool last = std::int64_t(di) + 1 >= termMonths;
                    pay(last ? owed : std::min(terms.paymentCents, owed), date, true, nullptr);
                }
            }
            ++di;
            continue;
        }

        const LoanEvent& e = events[ordered[ei].index];
        switch (ordered[ei].rank) {
            case kPayment:
                bill(date, false);
                pay(e.amountCents, date, false, &e);
                break;
            case kExtra: {
                const Cents applied = std::min(e.amountCents, principal);
                if (e.amountCents > principal)
                    warnings.append(date +
                                    QStringLiteral(": extra principal exceeds principal balance"));
                principal -= applied;
                if (buildLines) {
                    ScheduleLine* l =
                        addLine(date, kindExtra(),
                                e.memo.isEmpty() ? QStringLiteral("Extra principal") : e.memo);
                    l->paymentCents = applied;
                    l->toPrincipalCents = applied;
                    l->eventId = e.id;
                }
                break;
            }
            case kAdvance: {
                principal += e.amountCents;
                if (buildLines) {
                    ScheduleLine* l =
                        addLine(date, kindAdvance(),
                                e.memo.isEmpty() ? QStringLiteral("Additional advance") : e.memo);
                    l->toPrincipalCents = -e.amountCents;
                    l->eventId = e.id;
                }
                break;
            }
            default:
                break;
        }
        ++ei;
    }
    if (!snapped) snapshot();

    st.principal = snapPrincipal;
    st.interestDue = snapInterest;
    double tail = 0.0;
    if (asOf.key > snapAccrualDate.key)
        tail = double(snapPrincipal) * rate / 100.0 * double(days(snapAccrualDate, asOf)) / basis;
    st.accruedInterest = roundHalfUp(snapAccrued + tail);
    st.payoffCents = st.principal + st.interestDue + st.accruedInterest;
    st.perDiemCents = double(st.principal) * rate / 100.0 / basis;
    st.paidOff = st.principal == 0 && st.interestDue + st.accruedInterest == 0;
    if (st.payoffCents != 0) {
        const auto next = std::upper_bound(t.due.begin(), t.due.end(), asOf.key,
                                           [](int key, const Day& d) { return key < d.key; });
        if (next != t.due.end()) st.nextDueDate = t.dueString(std::size_t(next - t.due.begin()));
    }

    if (project) {
        // Warnings as of the date, then those of the projection, each text once.
        QSet<QString> seen;
        for (const QString& w : warnings) {
            if (seen.contains(w)) continue;
            seen.insert(w);
            st.warnings.append(w);
        }
    } else {
        st.warnings = warnings.mid(0, snapWarnings);
    }
    return result;
}

// A run with unusable terms or as-of date: the loan as lent, and a warning saying why.
LoanState unusableDates(const LoanTerms& terms, const QString& badDate) {
    LoanState st;
    ScheduleLine l;
    l.date = terms.originationDate;
    l.kind = kindOrigination();
    l.description = QStringLiteral("Loan originated");
    l.principalBalance = terms.principalCents;
    st.lines.append(l);
    st.principal = terms.principalCents;
    st.payoffCents = terms.principalCents;
    st.paidOff = terms.principalCents == 0;
    st.warnings.append(invalidDateWarning(badDate));
    return st;
}

RunResult runLoan(const Timeline& t, const LoanTerms& terms, const QList<LoanEvent>& events,
                  const QString& asOfText, bool project, bool buildLines) {
    if (!t.valid) return RunResult{unusableDates(terms, terms.originationDate), 0};
    const auto asOfCivil = parseIsoDate(asOfText);
    if (!asOfCivil) return RunResult{unusableDates(terms, asOfText), 0};
    const Day asOf = makeDay(*asOfCivil);
    QStringList warnings;
    const std::vector<EventEntry> ordered = orderEvents(events, asOf.key, warnings);
    return run(t, terms, events, ordered, std::move(warnings), asOf, project, buildLines);
}

}  // namespace

QStringList dueDates(const LoanTerms& terms, int count) {
    QStringList out;
    const auto first = parseIsoDate(terms.firstPaymentDate);
    if (!first || count <= 0) return out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) out.append(formatIsoDate(addMonths(*first, i, first->day)));
    return out;
}

Cents levelPayment(Cents principalCents, double annualRatePct, int months) {
    if (months <= 0) return principalCents;
    const double r = annualRatePct / 100.0 / 12.0;
    if (r == 0.0) {
        // Round up so that the last installment is the smaller one.
        const Cents q = principalCents / months;
        return q + ((principalCents % months) > 0 ? 1 : 0);
    }
    return roundHalfUp(double(principalCents) * r / (1.0 - std::pow(1.0 + r, -months)));
}

Cents suggestPayment(const LoanTerms& terms) {
    const Cents e = levelPayment(terms.principalCents, terms.annualRatePct, terms.termMonths);
    if (terms.dayCount == QLatin1String("30/360") || terms.annualRatePct == 0.0) return e;

    // With actual days the periods differ in length, so search for the payment whose schedule
    // ends on a final payment closest to the regular one.
    const Timeline t = makeTimeline(terms);
    LoanTerms probe = terms;
    const QList<LoanEvent> none;
    auto finalPayment = [&](Cents s) {
        probe.paymentCents = s;
        return runLoan(t, probe, none, terms.originationDate, true, false).lastPaymentCents;
    };
    Cents lo = std::max<Cents>(1, Cents(std::floor(0.9 * double(e))));
    Cents hi = Cents(std::ceil(1.1 * double(e)));
    while (hi - lo > 1) {
        const Cents mid = lo + (hi - lo) / 2;
        if (finalPayment(mid) > mid)
            lo = mid;
        else
            hi = mid;
    }
    const Cents dLo = finalPayment(lo) - lo;
    const Cents dHi = finalPayment(hi) - hi;
    return std::llabs(dLo) <= std::llabs(dHi) ? lo : hi;
}

LoanState computeLoan(const LoanTerms& terms, const QList<LoanEvent>& events, const QString& asOf,
                      bool project) {
    const Timeline t = makeTimeline(terms);
    return runLoan(t, terms, events, asOf, project, true).state;
}

LoanState amortizationSchedule(const LoanTerms& terms) {
    return computeLoan(terms, {}, terms.originationDate, true);
}

LoanState projectLoan(const LoanTerms& terms, const QList<LoanEvent>& events, const QString& asOf) {
    return computeLoan(terms, events, asOf, true);
}

ScheduleTotals scheduleTotals(const QList<ScheduleLine>& lines) {
    ScheduleTotals totals;
    for (const ScheduleLine& l : lines) {
        totals.interest += l.chargeCents;
        totals.paid += l.paymentCents;
    }
    return totals;
}

QList<ScheduleLine> withEscrowPortions(QList<ScheduleLine> lines, const QList<LoanEvent>& events,
                                       const std::function<Cents(const QString&)>& escrowFor) {
    QHash<std::int64_t, Cents> byId;
    for (const LoanEvent& e : events)
        if (!byId.contains(e.id)) byId.insert(e.id, e.escrowCents);
    for (ScheduleLine& l : lines) {
        if (l.kind != kindPayment()) continue;
        if (l.projected)
            l.escrowCents = escrowFor ? escrowFor(l.date) : Cents(0);
        else
            l.escrowCents = l.eventId ? byId.value(*l.eventId, 0) : Cents(0);
    }
    return lines;
}

QList<ScheduleLine> withEscrowPortions(QList<ScheduleLine> lines, const QList<LoanEvent>& events,
                                       Cents escrowPerPayment) {
    return withEscrowPortions(std::move(lines), events,
                              [escrowPerPayment](const QString&) { return escrowPerPayment; });
}

}  // namespace tallivo
