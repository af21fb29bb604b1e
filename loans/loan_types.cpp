/*
 * Maps the loan status and event-type enumerations to the words stored in the database and back.
 * Enumerator to word goes through a switch. Word to enumerator looks the text up in a word array
 * and casts its index, so each array must list its words in enumerator order. A word no array
 * holds is corrupt data and throws DbError, while an enumerator value the switch does not cover
 * throws UserError.
 */
#include "loans/loan_types.h"

#include "core/platform/errors.h"

namespace tallivo {

namespace {

/// Where `text` stands in `words` (enumeration order), or -1.
template <qsizetype N>
int indexOfWord(QAnyStringView text, const QLatin1StringView (&words)[N]) {
    // A linear scan over lists of two and three words. The comparison is exact, so "Active"
    // matches nothing.
    for (qsizetype i = 0; i < N; ++i)
        if (QAnyStringView::equal(text, words[i])) return int(i);
    return -1;
}

constexpr QLatin1StringView kStatusWords[] = {QLatin1StringView("active"),
                                              QLatin1StringView("closed")};
// Index 2 casts to LoanEventType::Advance; a new enumerator needs its word here, at its position,
// as well as in the switch.
constexpr QLatin1StringView kEventTypeWords[] = {QLatin1StringView("payment"),
                                                 QLatin1StringView("extra_principal"),
                                                 QLatin1StringView("advance")};

}  // namespace

QString loanStatusText(LoanStatus status) {
    switch (status) {
        case LoanStatus::Active:
            return QStringLiteral("active");
        case LoanStatus::Closed:
            return QStringLiteral("closed");
    }
    // Only a cast gone wrong gets here: every enumerator has its text.
    throw UserError(QStringLiteral("Unknown loan status: %1").arg(int(status)));
}

LoanStatus loanStatusFromText(QAnyStringView text) {
    if (const int i = indexOfWord(text, kStatusWords); i >= 0) return static_cast<LoanStatus>(i);
    throw DbError(QStringLiteral("unknown loan status \"%1\" in loans").arg(text.toString()));
}

QString loanEventTypeText(LoanEventType type) {
    switch (type) {
        case LoanEventType::Payment:
            return QStringLiteral("payment");
        case LoanEventType::ExtraPrincipal:
            return QStringLiteral("extra_principal");
        case LoanEventType::Advance:
            return QStringLiteral("advance");
    }
    throw UserError(QStringLiteral("Unknown loan event type: %1").arg(int(type)));
}

LoanEventType loanEventTypeFromText(QAnyStringView text) {
    if (const int i = indexOfWord(text, kEventTypeWords); i >= 0)
        return static_cast<LoanEventType>(i);
    throw DbError(
        QStringLiteral("unknown loan event type \"%1\" in loan_events").arg(text.toString()));
}

}  // namespace tallivo
