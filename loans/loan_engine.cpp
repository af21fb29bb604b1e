#include "loans/loan_engine.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "loans/calendar.h"

namespace tallivo {

namespace {

// Nearest whole cent, halves toward positive infinity (-0.5 gives 0). Computed from the exact
// fractional part rather than floor(x + 0.5), whose own rounding can push 0.49999999999999994 up.
Cents roundHalfUp(double x) {
    const double f = std::floor(x);
    return Cents(f) + ((x - f) >= 0.5 ? 1 : 0);
}

// roundHalfUp for the billing step, where it lies on the chain of dependent arithmetic that a
// ledger walks month after month: the value is truncated once and the fraction measured from
// there, which settles the cent sooner than a floor does. Equal to roundHalfUp for every finite
// value: for x >= 0 the truncation is the floor; for x < 0 it is the floor plus one unless x is
// whole, and the fraction is then measured from above. (Past the range of Cents the two differ
// by one cent of a negative amount, which bills nothing and leaves the carried amount as it was.)
Cents billedCents(double x) {
    const Cents t = Cents(x);
    const double d = x - double(t);
    return t + (d >= 0.5 ? 1 : 0) - (d < -0.5 ? 1 : 0);
}

enum class LineKind : std::uint8_t { Origination, Interest, Payment, ExtraPrincipal, Advance };

// The texts a ledger repeats on every line are literals: copying one into a line allocates
// nothing and touches no reference count.
QString kindText(LineKind kind) {
    switch (kind) {
        case LineKind::Origination:
            return QStringLiteral("origination");
        case LineKind::Interest:
            return QStringLiteral("interest");
        case LineKind::Payment:
            return QStringLiteral("payment");
        case LineKind::ExtraPrincipal:
            return QStringLiteral("extra_principal");
        case LineKind::Advance:
            return QStringLiteral("advance");
    }
    return QString();
}

// Order of entries that share a date: due dates first, then advances, payments, extra principal.
enum Rank : std::uint8_t { kDue = 0, kAdvance = 1, kPayment = 2, kExtra = 3 };

// The rank of a stored type word; kNone for a word the schema does not admit (the engine never
// fails on data, so such an event is left out).
constexpr std::uint8_t kNone = 0xff;
std::uint8_t rankOfText(QStringView type) {
    // Compared in place rather than by a library call: this runs for every event.
    auto is = [type](const char16_t* word, qsizetype size) {
        return type.size() == size && std::memcmp(type.utf16(), word, std::size_t(size) * 2) == 0;
    };
    if (is(u"payment", 7)) return kPayment;
    if (is(u"extra_principal", 15)) return kExtra;
    if (is(u"advance", 7)) return kAdvance;
    return kNone;
}

// A day of the timeline: its number for ordering and actual days, its parts for 30/360.
struct Day {
    std::int32_t serial = 0;
    std::int16_t year = 0;
    std::int8_t month = 0;
    std::int8_t day = 0;
};

Day makeDay(const CivilDate& c) {
    return Day{std::int32_t(c.serial()), std::int16_t(c.year), std::int8_t(c.month),
               std::int8_t(c.day)};
}

int days30360(const Day& a, const Day& b) {
    const int d1 = a.day == 31 ? 30 : a.day;
    const int d2 = (b.day == 31 && d1 == 30) ? 30 : b.day;
    return 360 * (b.year - a.year) + 30 * (b.month - a.month) + (d2 - d1);
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int monthLength(int y, int m) {
    static constexpr std::int8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && isLeap(y)) ? 29 : kDays[m - 1];
}

// The due dates, walked month by month from the first one without building a list: each is the
// anchor day clipped to its month, found by adding month lengths to a running first-of-month.
class DueDates {
public:
    DueDates() = default;
    /// The walk from due date number `start` on (0 is the first payment date itself).
    DueDates(const CivilDate& first, int count, int start = 0)
        : count_(std::max(0, count)), anchor_(first.day), index_(start) {
        const long monthIndex = long(first.year) * 12 + (first.month - 1) + start;
        year_ = int(monthIndex >= 0 ? monthIndex / 12 : -((11 - monthIndex) / 12));
        month_ = int(monthIndex - long(year_) * 12) + 1;
        monthStart_ = std::int32_t(CivilDate{year_, month_, 1}.serial());
        settle();
    }
    bool done() const { return index_ >= count_; }
    int index() const { return index_; }
    int count() const { return count_; }
    const Day& day() const { return day_; }
    void next() {
        monthStart_ += monthLength(year_, month_);
        if (++month_ > 12) {
            month_ = 1;
            ++year_;
        }
        ++index_;
        settle();
    }

private:
    void settle() {
        const int dim = monthLength(year_, month_);
        const int d = anchor_ < dim ? anchor_ : dim;
        day_ = Day{monthStart_ + d - 1, std::int16_t(year_), std::int8_t(month_), std::int8_t(d)};
    }

    int count_ = 0;
    int anchor_ = 1;
    int year_ = 0;
    int month_ = 1;
    std::int32_t monthStart_ = 0;
    int index_ = 0;
    Day day_;
};

struct EventEntry {
    Day day;
    std::uint8_t rank = kNone;
    int index = 0;  // position in the caller's event list
};

// A warning as it arose; its text is written only when the result is handed back.
enum class WarningKind : std::uint8_t { BeforeOrigination, Overpaid, ExtraExceeds, InvalidDate };
struct Warning {
    WarningKind kind;
    std::int32_t day;  // for a due date
    int event;         // the event it concerns, or -1 for a due date
    Cents amount;      // the excess of an overpayment
};

// One line as the walk makes it: numbers only; texts are written once at the end.
struct Line {
    std::int32_t day;
    std::int32_t periodStart;  // interest lines: the first day of the period billed
    LineKind kind;
    bool projected;
    int event;  // the event it was made from, or -1
    Cents charge, payment, toInterest, toPrincipal, principalBalance, interestBalance;
};

struct Terms {
    bool valid = false;
    Day origination;
    bool haveDue = false;
    CivilDate first;
    int dueCount = 0;
    bool thirty360 = true;
    double basis = 360.0;
    double rate = 0.0;
};

Terms readTerms(const LoanTerms& terms) {
    Terms t;
    t.thirty360 = terms.dayCount == QLatin1String("30/360");
    t.basis = t.thirty360 ? 360.0 : 365.0;
    t.rate = terms.annualRatePct;
    const auto orig = parseIsoDate(terms.originationDate);
    if (!orig) return t;
    t.valid = true;
    t.origination = makeDay(*orig);
    if (const auto first = parseIsoDate(terms.firstPaymentDate)) {
        t.haveDue = true;
        t.first = *first;
        // The term's due dates and thirty more years of them, so that a loan still owing after
        // maturity keeps being billed.
        t.dueCount = std::max(0, terms.termMonths + 360);
    }
    return t;
}

DueDates dueWalk(const Terms& t) { return t.haveDue ? DueDates(t.first, t.dueCount) : DueDates(); }

// How many due dates fall on or before `day` at most: a bound for sizing, never too small.
int dueDatesThrough(const Terms& t, const Day& day) {
    if (!t.haveDue) return 0;
    const long months = long(day.year) * 12 + day.month - (long(t.first.year) * 12 + t.first.month);
    return int(std::clamp<long>(months + 1, 0, t.dueCount));
}

// Events dated on or before the as-of date, in the order they apply.
void orderEvents(const QList<LoanEvent>& events, std::int32_t asOf, std::vector<EventEntry>& out,
                 std::vector<Warning>& warnings) {
    out.reserve(std::size_t(events.size()));
    for (int i = 0; i < events.size(); ++i) {
        const LoanEvent& e = events[i];
        const std::uint8_t rank = rankOfText(e.type);
        if (rank == kNone) continue;  // the schema admits no other type
        const auto c = parseIsoDate(e.date);
        if (!c) {
            // A date that cannot be read cannot be placed; say so rather than drop money quietly.
            warnings.push_back(Warning{WarningKind::InvalidDate, 0, i, 0});
            continue;
        }
        const Day d = makeDay(*c);
        if (d.serial > asOf) continue;
        out.push_back(EventEntry{d, rank, i});
    }
    auto before = [](const EventEntry& a, const EventEntry& b) {
        return a.day.serial != b.day.serial ? a.day.serial < b.day.serial : a.rank < b.rank;
    };
    // Stored events arrive by date already; only a list out of order pays for the sort.
    if (!std::is_sorted(out.begin(), out.end(), before))
        std::stable_sort(out.begin(), out.end(), before);
}

// The figures of one run, and its lines and warnings in the order they arose.
struct Run {
    Run() = default;
    Run(std::vector<Line>&& keptLines, std::vector<Warning>&& keptWarnings)
        : lines(std::move(keptLines)), warnings(std::move(keptWarnings)) {}
    Cents principal = 0;
    Cents interestDue = 0;
    double accrued = 0.0;
    Day accrualDate;
    std::size_t warningsAsOf = 0;  // how many warnings had arisen when the walk passed the date
    Cents lastPaymentCents = 0;    // paymentCents of the last payment line
    std::vector<Line> lines;
    std::vector<Warning> warnings;
};

// One pass over the timeline. The entries dated on or before the as-of date are exactly those of
// a run without projection, and they all come before any later entry, so the figures as of that
// date are taken as a snapshot when the walk first passes it; a projection simply walks on.
void walk(const Terms& t, const LoanTerms& terms, const QList<LoanEvent>& events,
          const std::vector<EventEntry>& ordered, const Day& asOf, bool project, bool buildLines,
          Run& out) {
    Cents principal = terms.principalCents;
    Cents interest = 0;
    double accrued = 0.0;
    Day accrualDate = t.origination;
    std::int32_t periodStart = t.origination.serial;
    std::vector<Warning>& warnings = out.warnings;
    std::vector<Line>& lines = out.lines;

    // Inlined: made for every line, and a call here costs more than the line.
    auto addLine = [&](std::int32_t day, LineKind kind, int event) __attribute__((always_inline))
                       ->Line& {
        lines.push_back(Line{day, 0, kind, false, event, 0, 0, 0, 0, principal, interest});
        return lines.back();
    };

    if (buildLines) {
        // Without a projection only the due dates up to the as-of date can make lines; sizing
        // for all of them would allocate (and fault in) several times the memory every run.
        const std::size_t dueLines = std::size_t(project ? t.dueCount : dueDatesThrough(t, asOf));
        lines.reserve((dueLines + ordered.size()) * 2 + 1);
        addLine(t.origination.serial, LineKind::Origination, -1);
    }

    auto bill = [&](std::int32_t day, bool projectedLine) {
        const Cents amount = billedCents(accrued);
        accrued -= double(amount);
        if (amount > 0) {
            interest += amount;
            if (buildLines) {
                Line& l = addLine(day, LineKind::Interest, -1);
                l.periodStart = periodStart;
                l.charge = amount;
                l.projected = projectedLine;
            }
            periodStart = day;
        }
    };

    auto pay = [&](Cents amount, std::int32_t day, int event) {
        const Cents toInterest = std::min(amount, interest);
        interest -= toInterest;
        const Cents rest = amount - toInterest;
        const Cents toPrincipal = std::min(rest, principal);
        principal -= toPrincipal;
        const Cents left = rest - toPrincipal;
        if (left > 0) warnings.push_back(Warning{WarningKind::Overpaid, day, event, left});
        out.lastPaymentCents = amount;
        if (buildLines) {
            Line& l = addLine(day, LineKind::Payment, event);
            l.payment = amount;
            l.toInterest = toInterest;
            l.toPrincipal = toPrincipal;
            l.projected = event < 0;
        }
    };

    bool snapped = false;
    auto snapshot = [&] {
        snapped = true;
        out.principal = principal;
        out.interestDue = interest;
        out.accrued = accrued;
        out.accrualDate = accrualDate;
        out.warningsAsOf = warnings.size();
    };

    const double rate = t.rate;
    const double basis = t.basis;
    const bool thirty360 = t.thirty360;
    const std::int32_t origination = t.origination.serial;
    const int termMonths = terms.termMonths;
    auto days = [thirty360](const Day& a, const Day& b) -> int {
        return thirty360 ? days30360(a, b) : int(b.serial - a.serial);
    };

    DueDates due = dueWalk(t);
    std::size_t ei = 0;
    const std::size_t eventCount = ordered.size();
    while (!due.done() || ei < eventCount) {
        // Due entries come before events on the same date.
        const bool isDue =
            ei >= eventCount || (!due.done() && due.day().serial <= ordered[ei].day.serial);
        const Day& day = isDue ? due.day() : ordered[ei].day;

        if (day.serial > asOf.serial) {
            if (!snapped) snapshot();
            if (!project) break;
            if (principal == 0 && interest == 0) break;  // paid off: nothing more to project
        }

        if (day.serial < origination) {
            warnings.push_back(Warning{WarningKind::BeforeOrigination, day.serial,
                                       isDue ? -1 : ordered[ei].index, 0});
            if (isDue)
                due.next();
            else
                ++ei;
            continue;
        }

        if (isDue) {
            // Once nothing is owed, nothing accrues, the carried fraction bills nothing and no
            // event is left, the remaining due dates change nothing: the walk can stop early.
            if (principal == 0 && interest == 0 && ei >= eventCount && roundHalfUp(accrued) == 0 &&
                day.serial <= asOf.serial) {
                // The accrual date would have moved on to later due dates, but on a principal
                // of zero no figure depends on it.
                break;
            }
            if (day.serial > accrualDate.serial) {
                accrued +=
                    double(principal) * rate / 100.0 * double(days(accrualDate, day)) / basis;
                accrualDate = day;
            }
            const bool future = day.serial > asOf.serial;
            bill(day.serial, future);
            if (future) {
                const Cents owed = principal + interest;
                if (owed > 0) {
                    const bool last = due.index() + 1 >= termMonths;
                    pay(last ? owed : std::min(terms.paymentCents, owed), day.serial, -1);
                }
            }
            due.next();
            continue;
        }

        if (day.serial > accrualDate.serial) {
            accrued += double(principal) * rate / 100.0 * double(days(accrualDate, day)) / basis;
            accrualDate = day;
        }
        const EventEntry& entry = ordered[ei];
        const LoanEvent& e = events[entry.index];
        switch (entry.rank) {
            case kPayment:
                bill(day.serial, false);
                pay(e.amountCents, day.serial, entry.index);
                break;
            case kExtra: {
                const Cents applied = std::min(e.amountCents, principal);
                if (e.amountCents > principal)
                    warnings.push_back(
                        Warning{WarningKind::ExtraExceeds, day.serial, entry.index, 0});
                principal -= applied;
                if (buildLines) {
                    Line& l = addLine(day.serial, LineKind::ExtraPrincipal, entry.index);
                    l.payment = applied;
                    l.toPrincipal = applied;
                }
                break;
            }
            case kAdvance: {
                principal += e.amountCents;
                if (buildLines) {
                    Line& l = addLine(day.serial, LineKind::Advance, entry.index);
                    l.toPrincipal = -e.amountCents;
                }
                break;
            }
            default:
                break;
        }
        ++ei;
    }
    if (!snapped) snapshot();
}

// "Interest <from> to <to>", written in one allocation.
QString interestDescription(std::int32_t from, std::int32_t to) {
    static constexpr char16_t kHead[] = u"Interest ";
    static constexpr char16_t kMid[] = u" to ";
    const QString a = isoDateText(from);
    const QString b = isoDateText(to);
    QString out(9 + a.size() + 4 + b.size(), Qt::Uninitialized);
    char16_t* p = reinterpret_cast<char16_t*>(out.data());
    std::memcpy(p, kHead, 9 * sizeof(char16_t));
    p += 9;
    std::memcpy(p, a.constData(), std::size_t(a.size()) * sizeof(char16_t));
    p += a.size();
    std::memcpy(p, kMid, 4 * sizeof(char16_t));
    p += 4;
    std::memcpy(p, b.constData(), std::size_t(b.size()) * sizeof(char16_t));
    return out;
}

QString lineDescription(const Line& l, const QList<LoanEvent>& events) {
    switch (l.kind) {
        case LineKind::Origination:
            return QStringLiteral("Loan originated");
        case LineKind::Interest:
            return interestDescription(l.periodStart, l.day);
        case LineKind::Payment:
            if (l.event < 0) return QStringLiteral("Scheduled payment");
            if (const QString& memo = events[l.event].memo; !memo.isEmpty()) return memo;
            return QStringLiteral("Payment");
        case LineKind::ExtraPrincipal:
            if (const QString& memo = events[l.event].memo; !memo.isEmpty()) return memo;
            return QStringLiteral("Extra principal");
        case LineKind::Advance:
            if (const QString& memo = events[l.event].memo; !memo.isEmpty()) return memo;
            return QStringLiteral("Additional advance");
    }
    return QString();
}

// The date a warning begins with: an event's own text (which may be unreadable), else the day.
QString warningText(const Warning& w, const QList<LoanEvent>& events) {
    const QString date = w.event >= 0 ? events[w.event].date : isoDateText(w.day);
    switch (w.kind) {
        case WarningKind::BeforeOrigination:
            return date + QStringLiteral(": entry is before origination");
        case WarningKind::Overpaid:
            return date + QStringLiteral(": payment exceeds the amount owed by ") +
                   centsDecimal(w.amount);
        case WarningKind::ExtraExceeds:
            return date + QStringLiteral(": extra principal exceeds principal balance");
        case WarningKind::InvalidDate:
            return date + QStringLiteral(": entry has an invalid date");
    }
    return date;
}

QString invalidDateWarning(const QString& text) {
    return text + QStringLiteral(": entry has an invalid date");
}

// A run with unusable terms or as-of date: the loan as lent, and a warning saying why.
LoanState unusableDates(const LoanTerms& terms, const QString& badDate) {
    LoanState st;
    ScheduleLine l;
    l.date = terms.originationDate;
    l.kind = kindText(LineKind::Origination);
    l.description = QStringLiteral("Loan originated");
    l.principalBalance = terms.principalCents;
    st.lines.append(l);
    st.principal = terms.principalCents;
    st.payoffCents = terms.principalCents;
    st.paidOff = terms.principalCents == 0;
    st.warnings.append(invalidDateWarning(badDate));
    return st;
}

// Interest descriptions are the one text each ledger line of its own kind would allocate: they are
// written into one buffer instead, each in a slot of its own ended by a zero like any string, and
// each line's description is a string over its slot sharing the whole buffer. The buffer's
// reference count is set once to the number of lines that share it rather than counted up line
// by line; copying or destroying one of them is a reference count as for any string, and
// changing one copies it first, as always.
constexpr qsizetype kInterestTextSize = 33;  // "Interest yyyy-mm-dd to yyyy-mm-dd"
constexpr qsizetype kInterestSlot = kInterestTextSize + 1;

void writeInterestText(char16_t* p, const char16_t* from, const char16_t* to) {
    static constexpr char16_t kHead[] = u"Interest ";
    static constexpr char16_t kMid[] = u" to ";
    std::memcpy(p, kHead, 9 * sizeof(char16_t));
    std::memcpy(p + 9, from, 10 * sizeof(char16_t));
    std::memcpy(p + 19, kMid, 4 * sizeof(char16_t));
    std::memcpy(p + 23, to, 10 * sizeof(char16_t));
    p[kInterestTextSize] = u'\0';
}

// A string over text that lives as long as the process (a literal or a shared date text).
QString lasting(const char16_t* text, qsizetype size) {
    return QString(QString::DataPointer(nullptr, const_cast<char16_t*>(text), size));
}

// The shared date texts of a ledger's days, asked of the table once per block: a ledger's lines
// come in date order, so consecutive lines nearly always fall in one block.
class DateChars {
public:
    const char16_t* operator()(std::int64_t day) {
        if (day < block_.first || day >= block_.end) {
            block_ = isoDateTextBlock(day);
            if (!block_.chars) return nullptr;  // years the shared table does not hold
        }
        return block_.chars + std::size_t(day - block_.first) * kIsoDateTextStride;
    }

private:
    IsoDateTextBlock block_;
};

void writeLines(const LoanTerms& terms, const QList<LoanEvent>& events,
                const std::vector<Line>& lines, QList<ScheduleLine>& out) {
    qsizetype interestLines = 0;
    for (const Line& l : lines) interestLines += l.kind == LineKind::Interest ? 1 : 0;
    QTypedArrayData<char16_t>* texts = nullptr;
    char16_t* textCursor = nullptr;
    int textUsers = 0;
    if (interestLines > 0) {
        auto [header, data] = QTypedArrayData<char16_t>::allocate(interestLines * kInterestSlot);
        texts = header;
        textCursor = data;
        // As many references as could be handed out, so that lines destroyed on the way out of
        // a failed allocation never free it early; settled to the true count below.
        texts->ref_.storeRelaxed(int(interestLines));
    }

    // The lines are built in place: no line is made empty first and then assigned. The storage
    // is sized as QList::resize would size it (rounded up as for growth): a thirty-year ledger's
    // block is then large enough for the C library to raise its own thresholds after the first
    // one, instead of growing and trimming the heap's top, a page fault per 4 KB, every time.
    const qsizetype count = qsizetype(lines.size());
    auto [header, data] = QTypedArrayData<ScheduleLine>::allocate(count, QArrayData::Grow);
    QArrayDataPointer<ScheduleLine> built(header, data, 0);
    DateChars dateChars;
    DateChars periodChars;  // an interest period's start, often in the block before the line's
    for (const Line& l : lines) {
        // Made empty and then filled member by member: a brace initializer of the whole line
        // has the compiler clear all of it first, which costs more than the line's own stores.
        ScheduleLine* s = new (data + built.size) ScheduleLine;
        const char16_t* date = dateChars(l.day);
        if (l.kind == LineKind::Origination)
            s->date = terms.originationDate;
        else
            s->date = date ? lasting(date, 10) : isoDateText(l.day);
        s->kind = kindText(l.kind);
        s->chargeCents = l.charge;
        s->paymentCents = l.payment;
        s->toInterestCents = l.toInterest;
        s->toPrincipalCents = l.toPrincipal;
        s->principalBalance = l.principalBalance;
        s->interestBalance = l.interestBalance;
        s->projected = l.projected;
        if (l.event >= 0) s->eventId = events[l.event].id;
        ++built.size;
        if (l.kind == LineKind::Interest) {
            const char16_t* from = periodChars(l.periodStart);
            if (from && date) {
                writeInterestText(textCursor, from, date);
                s->description =
                    QString(QString::DataPointer(texts, textCursor, kInterestTextSize));
                ++textUsers;
                textCursor += kInterestSlot;
            } else {
                s->description = interestDescription(l.periodStart, l.day);
            }
        } else {
            s->description = lineDescription(l, events);
        }
    }
    if (texts) {
        if (textUsers > 0)
            texts->ref_.storeRelaxed(textUsers);
        else
            QTypedArrayData<char16_t>::deallocate(texts);
    }
    out = QList<ScheduleLine>(std::move(built));
}

// The first due date strictly after `asOf`, if any.
std::optional<std::int32_t> nextDueAfter(const Terms& t, const Day& asOf) {
    if (!t.haveDue || t.dueCount == 0) return std::nullopt;
    // Start a month before the as-of date's month (due dates never drift from their anchor, so
    // the one sought is at most two steps on) and step forward.
    const int skip = std::max(0, dueDatesThrough(t, asOf) - 2);
    for (DueDates due(t.first, t.dueCount, skip); !due.done(); due.next())
        if (due.day().serial > asOf.serial) return due.day().serial;
    return std::nullopt;
}

LoanState finish(const Terms& t, const LoanTerms& terms, const QList<LoanEvent>& events,
                 const Run& run, const Day& asOf, bool project, bool buildLines) {
    LoanState st;
    st.principal = run.principal;
    st.interestDue = run.interestDue;
    double tail = 0.0;
    if (asOf.serial > run.accrualDate.serial) {
        const int days = t.thirty360 ? days30360(run.accrualDate, asOf)
                                     : int(asOf.serial - run.accrualDate.serial);
        tail = double(run.principal) * t.rate / 100.0 * double(days) / t.basis;
    }
    st.accruedInterest = roundHalfUp(run.accrued + tail);
    st.payoffCents = st.principal + st.interestDue + st.accruedInterest;
    st.perDiemCents = double(st.principal) * t.rate / 100.0 / t.basis;
    st.paidOff = st.principal == 0 && st.interestDue + st.accruedInterest == 0;
    if (st.payoffCents != 0)
        if (const auto next = nextDueAfter(t, asOf)) st.nextDueDate = isoDateText(*next);

    if (buildLines) writeLines(terms, events, run.lines, st.lines);

    if (!run.warnings.empty()) {
        if (project) {
            // Warnings as of the date, then those of the projection, each text once.
            QSet<QString> seen;
            for (const Warning& w : run.warnings) {
                QString text = warningText(w, events);
                if (seen.contains(text)) continue;
                seen.insert(text);
                st.warnings.append(std::move(text));
            }
        } else {
            for (std::size_t i = 0; i < run.warningsAsOf; ++i)
                st.warnings.append(warningText(run.warnings[i], events));
        }
    }
    return st;
}

struct Computed {
    LoanState state;
    Cents lastPaymentCents = 0;
};

Computed runLoan(const Terms& t, const LoanTerms& terms, const QList<LoanEvent>& events,
                 const QString& asOfText, bool project, bool buildLines) {
    if (!t.valid) return Computed{unusableDates(terms, terms.originationDate), 0};
    const auto asOfCivil = parseIsoDate(asOfText);
    if (!asOfCivil) return Computed{unusableDates(terms, asOfText), 0};
    const Day asOf = makeDay(*asOfCivil);
    // The walk's working lists are kept per thread and reused: a ledger of thirty years is over
    // a hundred kilobytes of lines, and memory of that size fresh from the system costs a page
    // fault for every four kilobytes each time.
    thread_local Run run;
    thread_local std::vector<EventEntry> ordered;
    run = Run{std::move(run.lines), std::move(run.warnings)};
    run.lines.clear();
    run.warnings.clear();
    ordered.clear();
    orderEvents(events, asOf.serial, ordered, run.warnings);
    walk(t, terms, events, ordered, asOf, project, buildLines, run);
    return Computed{finish(t, terms, events, run, asOf, project, buildLines), run.lastPaymentCents};
}

}  // namespace

QStringList dueDates(const LoanTerms& terms, int count) {
    QStringList out;
    const auto first = parseIsoDate(terms.firstPaymentDate);
    if (!first || count <= 0) return out;
    out.reserve(count);
    for (DueDates due(*first, count); !due.done(); due.next())
        out.append(isoDateText(due.day().serial));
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
    const Terms t = readTerms(terms);
    LoanTerms probe = terms;
    const QList<LoanEvent> none;
    const std::vector<EventEntry> noEvents;
    auto finalPayment = [&](Cents s) {
        probe.paymentCents = s;
        if (!t.valid) return Cents(0);  // unusable terms make no payment lines
        Run run;
        walk(t, probe, none, noEvents, t.origination, true, false, run);
        return run.lastPaymentCents;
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
    return runLoan(readTerms(terms), terms, events, asOf, project, true).state;
}

LoanState computeLoanFigures(const LoanTerms& terms, const QList<LoanEvent>& events,
                             const QString& asOf) {
    return runLoan(readTerms(terms), terms, events, asOf, false, false).state;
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
        if (l.kind != QLatin1String("payment")) continue;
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
