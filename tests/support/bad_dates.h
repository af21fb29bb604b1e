#pragma once

#include <QStringList>

namespace tallivo::test {

/// Texts a date field may hold that are not real yyyy-mm-dd dates: a day the month lacks, a
/// word, a US-style date, a thirteenth month, nothing, a leap day in a common year, a stray
/// space, and missing zeros.
inline QStringList badDates() {
    return {QStringLiteral("2024-02-30"), QStringLiteral("soon"),
            QStringLiteral("12/01/2026"), QStringLiteral("2025-13-01"),
            QString(),                    QStringLiteral("2023-02-29"),
            QStringLiteral(" 2024-01-01"), QStringLiteral("2024-1-1")};
}

}  // namespace tallivo::test
