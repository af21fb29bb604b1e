#include "core/banking/routing.h"

#include <gtest/gtest.h>

namespace tallivo {
namespace {

TEST(IsValidRouting, ChecksumAndShape) {
    const struct {
        const char* routing;
        bool valid;
    } cases[] = {
        {"123456780", true},   {"123456789", false}, {"000000000", true},  // sum 0
        {"021000021", true},                                               // a real routing number
        {"011000015", true},   {"12345678", false},                        // eight digits
        {"1234567800", false},                                             // ten digits
        {" 12345678", false},                         // leading blank, not trimmed
        {"123456780 ", false}, {"12345678O", false},  // letter O for zero
        {"1234-5678", false},  {"", false},          {"١٢٣٤٥٦٧٨٠", false},  // non-ASCII digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.routing);
        EXPECT_EQ(isValidRouting(QString::fromUtf8(c.routing)), c.valid);
    }
}

}  // namespace
}  // namespace tallivo
