/*
 * Checks cityStateZip row by row against a table of inputs and expected text, covering every mix
 * of empty and filled parts plus input with spaces around it.
 */
#include "core/format/address.h"

#include <gtest/gtest.h>

namespace tallivo {
namespace {

// Per the table, a comma and a space join city and state, one space comes before the zip, and an
// empty part drops its separator too.
TEST(CityStateZip, LeavesOutEmptyParts) {
    const struct {
        const char *city, *state, *zip, *expected;
    } cases[] = {
        {"Springfield", "IL", "62701", "Springfield, IL 62701"},
        {"Springfield", "", "62701", "Springfield 62701"},
        {"Springfield", "IL", "", "Springfield, IL"},
        {"", "IL", "62701", "IL 62701"},
        {"", "IL", "", "IL"},
        {"Springfield", "", "", "Springfield"},
        {"", "", "62701", "62701"},
        {"", "", "", ""},
        {" Springfield ", " IL", "62701 ", " Springfield ,  IL 62701 "},  // used unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.city) + "|" + c.state + "|" + c.zip);
        EXPECT_EQ(cityStateZip(QString::fromUtf8(c.city), QString::fromUtf8(c.state),
                               QString::fromUtf8(c.zip)),
                  QString::fromUtf8(c.expected));
    }
}

}  // namespace
}  // namespace tallivo
