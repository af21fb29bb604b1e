/*
 * Spells a cent amount the way a check writes it. The dollars are cut into three-digit groups from
 * the right, and each nonzero group is spelled by groupWords and given its scale name. The cents
 * follow as a two-digit fraction over 100. Negative cents and more than 999,999,999 dollars are
 * refused with AmountRangeError before any words are built.
 */
#include "core/banking/amount_words.h"

#include <QStringList>

namespace tallivo {

namespace {

// Indexed by a value from 0 to 19; entry 0 is empty because a zero units digit adds no word.
const char* const kUnits[20] = {"",        "One",     "Two",       "Three",    "Four",
                                "Five",    "Six",     "Seven",     "Eight",    "Nine",
                                "Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                                "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
// Indexed by the tens digit; entries 0 and 1 are empty because values below 20 are spelled from
// kUnits.
const char* const kTens[10] = {"",      "",      "Twenty",  "Thirty", "Forty",
                               "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};

/// Words of a group from 1 to 999, with no "and" between hundreds and the rest.
QString groupWords(int n) {
    QStringList parts;
    // For 342, 342 / 100 = 3 gives "Three Hundred" and leaves r = 42.
    if (n >= 100) parts << QLatin1String(kUnits[n / 100]) + QLatin1String(" Hundred");
    const int r = n % 100;
    if (r >= 20) {
        QString t = QLatin1String(kTens[r / 10]);
        // A remainder of 42 gives "Forty-Two"; 40 stays "Forty" with no hyphen.
        if (r % 10 != 0) t += u'-' + QLatin1String(kUnits[r % 10]);
        parts << t;
    } else if (r > 0) {
        parts << QLatin1String(kUnits[r]);
    }
    return parts.join(u' ');
}

}  // namespace

QString amountInWords(Cents cents) {
    if (cents < 0) throw AmountRangeError("cents must be a non-negative integer");
    const Cents dollars = cents / 100;
    // Three groups (units, Thousand, Million) can name at most 999,999,999; a fourth group would
    // index past groupNames.
    if (dollars > 999'999'999) throw AmountRangeError("amount too large for a check");

    static const char* const groupNames[3] = {"", " Thousand", " Million"};
    QStringList written;
    Cents rest = dollars;
    // Example: for 1,002,034 dollars, g=0 takes 34 "Thirty-Four", g=1 takes 2 "Two Thousand" and
    // g=2 takes 1 "One Million"; prepending puts them back in reading order.
    for (int g = 0; rest > 0; ++g, rest /= 1000) {
        const int group = int(rest % 1000);
        // Zero groups are skipped, so 1,000,005 reads "One Million Five" with no "Thousand".
        if (group != 0) written.prepend(groupWords(group) + QLatin1String(groupNames[g]));
    }
    // Under one dollar there are no groups, so 45 cents reads "Zero and 45/100".
    const QString words = written.isEmpty() ? QStringLiteral("Zero") : written.join(u' ');
    // Single-digit cents are padded, so 7 cents gives "07/100".
    return words + QLatin1String(" and ") + QString::number(cents % 100).rightJustified(2, u'0') +
           QLatin1String("/100");
}

}  // namespace tallivo
