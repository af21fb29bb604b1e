/*
 * Accepts a routing number only if it is exactly nine ASCII digits whose 3-7-1 weighted sum is a
 * multiple of 10.
 */
#include "core/banking/routing.h"

namespace tallivo {

bool isValidRouting(const QString& routing) {
    if (routing.size() != 9) return false;
    static constexpr int weights[9] = {3, 7, 1, 3, 7, 1, 3, 7, 1};
    int sum = 0;
    for (int i = 0; i < 9; ++i) {
        const QChar c = routing[i];
        // Comparing code units rejects non-ASCII digits as well as letters.
        if (c < u'0' || c > u'9') return false;
        sum += weights[i] * (c.unicode() - u'0');
    }
    return sum % 10 == 0;
}

}  // namespace tallivo
