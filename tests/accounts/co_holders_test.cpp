/*
 * Checks the account layer's co-holder and bank-block rules through its public functions.
 * parseCoHolders reads stored JSON text into at most three named co-holders, and
 * serializeCoHolders writes that same shape back. holderNameLine joins the co-holders into one
 * printed line. bankBlockLines and bankBlockWebsite pick what the bank block shows from an
 * Account's print ticks and stored fields. Parsing and serializing follow the same rules: names
 * are trimmed, blank ones are dropped, and only three are kept. So a list that already meets those
 * rules comes back unchanged from a round trip.
 */
#include <gtest/gtest.h>

#include "accounts/accounts.h"
#include "test_helpers.h"

namespace tallivo {
namespace {

// "but" is outside the known joiners, so it reads as "and". The second object has an empty name,
// so it is dropped and only one holder is left.
TEST(ParseCoHolders, UnknownJoinerReadsAndNamesTrimmedEmptyDropped) {
    const auto list = parseCoHolders(
        QStringLiteral(R"([{"joiner":"but","name":"  Ann  "},{"joiner":"or","name":""}])"));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].joiner, QStringLiteral("and"));
    EXPECT_EQ(list[0].name, QStringLiteral("Ann"));
}

// "and/or" and "or" are kept as written. The upper-case "AND" comes out as "and", the same as any
// joiner outside the known set.
TEST(ParseCoHolders, KnownJoinersStayOthersBecomeAnd) {
    const auto list = parseCoHolders(QStringLiteral(
        R"([{"joiner":"and/or","name":"A"},{"joiner":"or","name":"B"},{"joiner":"AND","name":"C"}])"));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0], (CoHolder{QStringLiteral("and/or"), QStringLiteral("A")}));
    EXPECT_EQ(list[1], (CoHolder{QStringLiteral("or"), QStringLiteral("B")}));
    EXPECT_EQ(list[2], (CoHolder{QStringLiteral("and"), QStringLiteral("C")}));
}

TEST(ParseCoHolders, AnythingButAJsonArrayGivesNothing) {
    // Covers empty and blank text, text that is not JSON, a lone object, a lone string, an array
    // of non-objects and a nameless object, and a truncated array. Each one must give an empty
    // list.
    for (const char* text : {"", "   ", "not json", "{\"joiner\":\"and\",\"name\":\"A\"}", "\"A\"",
                             "[1, \"A\", null, {\"joiner\":\"and\"}]", "[{\"name\":\"A\""}) {
        EXPECT_TRUE(parseCoHolders(QString::fromUtf8(text)).isEmpty()) << text;
    }
}

// The blank first name is dropped before the cap is applied, so A, B and C are kept and D is cut.
// An object with no joiner key also gets "and".
TEST(ParseCoHolders, KeepsTheFirstThreeNamedOnes) {
    const auto list = parseCoHolders(
        QStringLiteral(R"([{"name":" "},{"name":"A"},{"name":"B"},{"name":"C"},{"name":"D"}])"));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].name, QStringLiteral("A"));
    EXPECT_EQ(list[2].name, QStringLiteral("C"));
    EXPECT_EQ(list[0].joiner, QStringLiteral("and"));
}

// Output puts joiner before name, escapes the quotes inside a name and keeps non-ASCII letters as
// they are. The two blank names are dropped first, so the three kept are B, C and D, and E is cut.
TEST(SerializeCoHolders, KeysInOrderNamesTrimmedEmptyDroppedAtMostThree) {
    EXPECT_EQ(serializeCoHolders({}), QStringLiteral("[]"));
    EXPECT_EQ(serializeCoHolders({{QStringLiteral("and"), QStringLiteral(" Jane Smith ")}}),
              QStringLiteral(R"([{"joiner":"and","name":"Jane Smith"}])"));
    EXPECT_EQ(
        serializeCoHolders({{QStringLiteral("or"), QStringLiteral("")},
                            {QStringLiteral("or"), QStringLiteral("   ")},
                            {QStringLiteral("and/or"), QStringLiteral("B \"Bo\" Ü")},
                            {QStringLiteral("and"), QStringLiteral("C")},
                            {QStringLiteral("and"), QStringLiteral("D")},
                            {QStringLiteral("and"), QStringLiteral("E")}}),
        QString::fromUtf8(
            R"([{"joiner":"and/or","name":"B \"Bo\" Ü"},{"joiner":"and","name":"C"},{"joiner":"and","name":"D"}])"));
}

TEST(SerializeCoHolders, RoundTripsThroughParse) {
    const QList<CoHolder> list = {{QStringLiteral("or"), QStringLiteral("Bob Jones")},
                                  {QStringLiteral("and/or"), QStringLiteral("Ann Lee")}};
    // These names are already trimmed, non-empty, use known joiners and number under three, so the
    // parsed list must equal the original exactly.
    EXPECT_EQ(parseCoHolders(serializeCoHolders(list)), list);
}

TEST(HolderNameLine, JoinsEachCoHolderWithItsJoiner) {
    EXPECT_EQ(holderNameLine(QStringLiteral("John Smith"),
                             {{QStringLiteral("and"), QStringLiteral("Jane Smith")},
                              {QStringLiteral("or"), QStringLiteral("Bob Jones")}}),
              QStringLiteral("John Smith and Jane Smith or Bob Jones"));
    // With no co-holders the line is just the holder's name, with no joiner after it.
    EXPECT_EQ(holderNameLine(QStringLiteral("John Smith"), {}), QStringLiteral("John Smith"));
}

// The bank address is either complete or wholly empty. This lets each table row set the print
// ticks separately from whether any address data exists.
Account bankAccount(bool printAddress, bool withAddress, bool printWebsite, const char* website) {
    Account a;
    a.bank_name = QStringLiteral("First Bank");
    if (withAddress) {
        a.bank_address1 = QStringLiteral("1 Main St");
        a.bank_city = QStringLiteral("Springfield");
        a.bank_state = QStringLiteral("IL");
        a.bank_zip = QStringLiteral("62701");
    }
    a.print_bank_address = printAddress;
    a.print_bank_website = printWebsite;
    a.bank_website = QString::fromUtf8(website);
    return a;
}

// One table row. The flags and website feed bankAccount, lines is the expected block, and beside
// is the text expected from bankBlockWebsite.
struct BlockCase {
    bool printAddress, withAddress, printWebsite;
    const char* website;
    QStringList lines;
    const char* beside;
};

class BankBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BankBlock, PrintsWhatTheTicksAndTheDataAllow) {
    const auto& c = GetParam();
    const Account a = bankAccount(c.printAddress, c.withAddress, c.printWebsite, c.website);
    EXPECT_EQ(bankBlockLines(a), c.lines);
    EXPECT_EQ(bankBlockWebsite(a), QString::fromUtf8(c.beside));
}

const QStringList kAddress = {QStringLiteral("1 Main St"), QStringLiteral("Springfield, IL 62701")};
const QStringList kWeb = {QStringLiteral("www.bank.com")};

// Read from the rows: the website is shown without its scheme, trailing slash and surrounding
// spaces. It goes inside the block when no address is printed there. It goes beside the block only
// when both ticks are on and an address exists. A blank stored website is never shown.
INSTANTIATE_TEST_SUITE_P(
    Table, BankBlock,
    ::testing::Values(BlockCase{true, true, false, "https://www.bank.com/", kAddress, ""},
                      BlockCase{true, true, true, "https://www.bank.com/", kAddress,
                                "www.bank.com"},
                      BlockCase{true, false, true, "https://www.bank.com/", kWeb, ""},
                      BlockCase{false, true, true, " https://www.bank.com ", kWeb, ""},
                      BlockCase{false, false, true, "https://www.bank.com", kWeb, ""},
                      BlockCase{false, true, false, "https://www.bank.com", {}, ""},
                      BlockCase{false, false, false, "", {}, ""},
                      // Printing the web address with none stored prints nothing.
                      BlockCase{true, false, true, "  ", {}, ""},
                      BlockCase{true, true, true, "", kAddress, ""}));

// Only non-empty parts make a line. A city alone gives "Springfield" with no comma, state or ZIP,
// and a street alone gives only that line.
TEST(BankBlock, AddressLinesLeaveOutEmptyParts) {
    Account a = bankAccount(true, false, false, "");
    a.bank_city = QStringLiteral("Springfield");
    EXPECT_EQ(bankBlockLines(a), QStringList{QStringLiteral("Springfield")});
    a.bank_city.clear();
    a.bank_address1 = QStringLiteral("PO Box 9");
    EXPECT_EQ(bankBlockLines(a), QStringList{QStringLiteral("PO Box 9")});
}

}  // namespace
}  // namespace tallivo
