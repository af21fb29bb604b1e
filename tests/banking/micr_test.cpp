/*
 * Tests the MICR line builders. micrLine and micrDisplayLine emit the auxiliary on-us, transit and
 * on-us fields as letters or as E-13B screen symbols. micrGlyphPositions places each character in
 * a numbered cell counted from the check's right edge. On the Edge grid, placement starts at the
 * very edge. Standard, the default, adds a 5/16 in inset and keeps the on-us field at position 14
 * or above, which costs that field one character of room. Account numbers too long for the field
 * throw MicrRangeError, and micrGridFromName maps stored setting names to grids.
 */
#include "core/banking/micr.h"

#include <gtest/gtest.h>

namespace tallivo {
namespace {

// Letter form writes C for the on-us symbol, A for transit and D for the dash. The check number is
// zero-padded to six digits unless it is longer. Blanks and tabs in the account are dropped, while
// a dash is kept and written as D.
TEST(MicrLine, LetterAndScreenForms) {
    const struct {
        const char *routing, *account;
        qint64 check;
        const char *line, *display;
    } cases[] = {
        {"123456780", "12-3456", 1001, "C001001C A123456780A 12D3456C",
         "⑈001001⑈ ⑆123456780⑆ 12⑉3456⑈"},
        {"123456780", "12 34", 7, "C000007C A123456780A 1234C", "⑈000007⑈ ⑆123456780⑆ 1234⑈"},
        {"123456780", "", 1234567, "C1234567C A123456780A C", "⑈1234567⑈ ⑆123456780⑆ ⑈"},
        {"123456780", "9876\t54-3", 0, "C000000C A123456780A 987654D3C",
         "⑈000000⑈ ⑆123456780⑆ 987654⑉3⑈"},
        // Never fails, never tests length, never validates the routing number.
        {"12", "12345678901234567890123", 999999, "C999999C A12A 12345678901234567890123C",
         "⑈999999⑈ ⑆12⑆ 12345678901234567890123⑈"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        const QString routing = QString::fromUtf8(c.routing);
        const QString account = QString::fromUtf8(c.account);
        // Both forms are built from the same routing, account and check number, so each row pins
        // the letter form and the symbol form of one line.
        EXPECT_EQ(micrLine(routing, account, c.check), QString::fromUtf8(c.line));
        EXPECT_EQ(micrDisplayLine(routing, account, c.check), QString::fromUtf8(c.display));
    }
}

// With account 1-2 and check 5 there are two transit symbols around the routing number. There are
// three on-us symbols: two around the check number and one closing the account. There is one dash.
TEST(MicrLine, ScreenCharactersAreTheE13BCodePoints) {
    const QString d = micrDisplayLine(QStringLiteral("123456780"), QStringLiteral("1-2"), 5);
    EXPECT_EQ(d.count(QChar(0x2446)), 2);  // transit
    EXPECT_EQ(d.count(QChar(0x2448)), 3);  // on-us
    EXPECT_EQ(d.count(QChar(0x2449)), 1);  // dash
}

// One expected glyph: its character and the cell it must occupy.
struct Expected {
    char ch;
    int cell;
};

// Besides character and cell, every fromRight must be (cell - 1) eighths of an inch. That is the
// distance from the check's right edge to the cell's right edge on the Edge grid, so only Edge
// results are passed here.
void expectPlacements(const QList<GlyphPlacement>& got, const std::vector<Expected>& want) {
    // Stops before indexing past the shorter list.
    ASSERT_EQ(got.size(), qsizetype(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].ch, QChar(want[i].ch));
        EXPECT_EQ(got[i].cell, want[i].cell);
        EXPECT_DOUBLE_EQ(got[i].fromRight, (want[i].cell - 1) * 0.125);
    }
}

// Placements come on-us field first, then transit, then auxiliary. Each field is listed from its
// leftmost character, with cells counting down to its right-justified end at 13, 33 and 45.
TEST(MicrGlyphPositions, EveryCellOfTheStandardExample) {
    const auto got = micrGlyphPositions(QStringLiteral("123456780"), QStringLiteral("12-3456"),
                                        1001, MicrGrid::Edge);
    expectPlacements(got, {
                              // on-us field, cells 20 down to 13
                              {'1', 20},
                              {'2', 19},
                              {'D', 18},
                              {'3', 17},
                              {'4', 16},
                              {'5', 15},
                              {'6', 14},
                              {'C', 13},
                              // transit field, cells 43 down to 33
                              {'A', 43},
                              {'1', 42},
                              {'2', 41},
                              {'3', 40},
                              {'4', 39},
                              {'5', 38},
                              {'6', 37},
                              {'7', 36},
                              {'8', 35},
                              {'0', 34},
                              {'A', 33},
                              // auxiliary on-us field, cells 52 down to 45
                              {'C', 52},
                              {'0', 51},
                              {'0', 50},
                              {'1', 49},
                              {'0', 48},
                              {'0', 47},
                              {'1', 46},
                              {'C', 45},
                          });
    // Spot checks of the distance rule: cell 20 is 19 x 0.125 = 2.375 in, cell 43 (index 8) is
    // 5.25, cell 52 (index 19) is 6.375, and cell 45 is 5.5.
    EXPECT_DOUBLE_EQ(got.first().fromRight, 2.375);
    EXPECT_DOUBLE_EQ(got[8].fromRight, 5.25);
    EXPECT_DOUBLE_EQ(got[19].fromRight, 6.375);
    EXPECT_DOUBLE_EQ(got.last().fromRight, 5.5);
    EXPECT_DOUBLE_EQ(micrPitch, 0.125);
}

// A seven-digit check number is neither padded nor cut. The auxiliary field grows leftward to cell
// 53 while its closing symbol stays at 45.
TEST(MicrGlyphPositions, LongCheckNumberIsWrittenWhole) {
    const auto got = micrGlyphPositions(QStringLiteral("123456780"), QStringLiteral("1"), 1234567,
                                        MicrGrid::Edge);
    // On-us holds 1 plus its closing symbol (2), transit holds 11, and auxiliary holds 7 digits
    // plus two symbols (9).
    ASSERT_EQ(got.size(), 2 + 11 + 9);
    // Index 13 skips the two on-us and eleven transit placements.
    const QList<GlyphPlacement> aux = got.mid(13);
    expectPlacements(aux, {{'C', 53},
                           {'1', 52},
                           {'2', 51},
                           {'3', 50},
                           {'4', 49},
                           {'5', 48},
                           {'6', 47},
                           {'7', 46},
                           {'C', 45}});
}

// Check 7 is padded to 000007, so the auxiliary field keeps its usual eight cells, 52 down to 45.
TEST(MicrGlyphPositions, AuxiliaryFieldOfSmallCheckNumber) {
    const auto got =
        micrGlyphPositions(QStringLiteral("123456780"), QStringLiteral("1"), 7, MicrGrid::Edge);
    expectPlacements(
        got.mid(13),
        {{'C', 52}, {'0', 51}, {'0', 50}, {'0', 49}, {'0', 48}, {'0', 47}, {'7', 46}, {'C', 45}});
}

TEST(MicrGlyphPositions, BlanksRemovedAndEmptyAccount) {
    auto got =
        micrGlyphPositions(QStringLiteral("123456780"), QStringLiteral("12 34"), 1, MicrGrid::Edge);
    // Blanks vanish before placement, so "12 34" takes four cells ending at 14, with the closing
    // symbol at 13. The transit field begins at index 5.
    expectPlacements(got.mid(0, 5), {{'1', 17}, {'2', 16}, {'3', 15}, {'4', 14}, {'C', 13}});
    EXPECT_EQ(got[5].ch, QChar(u'A'));

    // An empty account still gets the closing on-us symbol: 1 + 11 transit + 8 auxiliary
    // placements.
    got = micrGlyphPositions(QStringLiteral("123456780"), QString(), 1, MicrGrid::Edge);
    ASSERT_EQ(got.size(), 1 + 11 + 8);
    expectPlacements(got.mid(0, 1), {{'C', 13}});
}

// The Edge grid holds 20 on-us characters, the closing symbol included. A 19-character account
// starts at cell 32 and its closing symbol lands on 13.
TEST(MicrGlyphPositions, OnUsFieldOfTwentyFitsAndTwentyOneFails) {
    const QString nineteen = QStringLiteral("1234567890-23456789");
    ASSERT_EQ(nineteen.size(), 19);
    const auto got =
        micrGlyphPositions(QStringLiteral("123456780"), nineteen, 1001, MicrGrid::Edge);
    EXPECT_EQ(got.first().cell, 32);
    EXPECT_EQ(got.first().ch, QChar(u'1'));
    // Index 10 is the dash, written as D.
    EXPECT_EQ(got[10].ch, QChar(u'D'));
    EXPECT_EQ(got[19].cell, 13);
    EXPECT_EQ(got[20].cell, 43);  // transit untouched by the long account

    // Blanks do not count: 19 characters after removing them still fit.
    EXPECT_NO_THROW(micrGlyphPositions(QStringLiteral("123456780"),
                                       QStringLiteral(" 1234 5678 9012 3456 789 "), 1,
                                       MicrGrid::Edge));

    // Twenty account characters (with or without a dash, which counts as one) and anything longer
    // overflow the field. Each case must throw MicrRangeError with the fixed text.
    for (const char* account :
         {"12345678901234567890", "1234567890-234567890", "123456789012345678901234"}) {
        SCOPED_TRACE(account);
        try {
            micrGlyphPositions(QStringLiteral("123456780"), QString::fromUtf8(account), 1001,
                               MicrGrid::Edge);
            ADD_FAILURE() << "no error";
        } catch (const UserError& e) {
            EXPECT_STREQ(e.what(), "Account number too long for the MICR on-us field");
            EXPECT_NE(dynamic_cast<const MicrRangeError*>(&e), nullptr);
        }
    }
}

// Without a grid argument the Standard grid is used. It shifts the on-us field up one position (21
// down to 14), so nothing occupies position 13 or below. Transit and auxiliary keep their Edge
// cells and only gain the 5/16 in inset.
TEST(MicrGlyphPositions, StandardGridIsTheDefaultAndLeavesPositionsOneToThirteenBlank) {
    const auto got =
        micrGlyphPositions(QStringLiteral("123456780"), QStringLiteral("12-3456"), 1001);
    const auto edge = micrGlyphPositions(QStringLiteral("123456780"), QStringLiteral("12-3456"),
                                         1001, MicrGrid::Edge);
    // Same inputs on both grids give the same count, so the two lists can be compared index by
    // index.
    ASSERT_EQ(got.size(), edge.size());
    // Position p's right edge lies 5/16 in + (p - 1) x 1/8 in from the check's right edge.
    const struct {
        int index;
        char ch;
        int position;
    } cases[] = {{0, '1', 21},  {7, 'C', 14},  {8, 'A', 43},
                 {18, 'A', 33}, {19, 'C', 52}, {26, 'C', 45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(got[c.index].ch, QChar(c.ch));
        EXPECT_EQ(got[c.index].cell, c.position);
        EXPECT_DOUBLE_EQ(got[c.index].fromRight, 5.0 / 16 + (c.position - 1) / 8.0);
    }
    for (const GlyphPlacement& g : got) EXPECT_GE(g.cell, 14);
    // Transit and auxiliary fields keep their positions; only the inset differs from the edge grid.
    for (int i = 8; i < got.size(); ++i) {
        EXPECT_EQ(got[i].cell, edge[i].cell);
        EXPECT_DOUBLE_EQ(got[i].fromRight - edge[i].fromRight, 5.0 / 16);
    }
    // The on-us closing symbol sits at position 14: 5/16 + 13/8 = 1.9375 in from the right edge.
    EXPECT_DOUBLE_EQ(got[7].fromRight, 5.0 / 16 + 13.0 / 8);
}

// On the Standard grid the on-us field spans positions 32 down to 14, which is 19 cells. An
// 18-character account plus its closing symbol fills the field exactly. A 19th account character
// is refused there but still fits the Edge grid's 20.
TEST(MicrGlyphPositions, StandardOnUsFieldHoldsNineteenCharacters) {
    const QString eighteen = QStringLiteral("1234567890-2345678");
    const auto got = micrGlyphPositions(QStringLiteral("123456780"), eighteen, 1);
    EXPECT_EQ(got.first().cell, 32);
    EXPECT_EQ(got[18].cell, 14);
    EXPECT_EQ(micrOnUsCapacity(MicrGrid::Standard), 19);
    EXPECT_EQ(micrOnUsCapacity(MicrGrid::Edge), 20);
    // The longest number the accounts form accepts (17 characters) fits with room to spare.
    EXPECT_NO_THROW(micrGlyphPositions(QStringLiteral("123456780"), QString(17, u'9'), 1));
    try {
        micrGlyphPositions(QStringLiteral("123456780"), eighteen + u'9', 1);
        ADD_FAILURE() << "no error";
    } catch (const MicrRangeError& e) {
        EXPECT_STREQ(e.what(), "Account number too long for the MICR on-us field");
    }
    EXPECT_NO_THROW(
        micrGlyphPositions(QStringLiteral("123456780"), eighteen + u'9', 1, MicrGrid::Edge));
}

// Stored setting names map to grids. An empty name falls back to Standard, the same grid used when
// no grid is passed.
TEST(MicrGrid, NamesOfTheStoredSetting) {
    EXPECT_EQ(micrGridFromName(QStringLiteral("edge")), MicrGrid::Edge);
    EXPECT_EQ(micrGridFromName(QStringLiteral("standard")), MicrGrid::Standard);
    EXPECT_EQ(micrGridFromName(QString()), MicrGrid::Standard);
}

// A routing number shorter than nine digits is not padded. The transit field keeps its first
// symbol at cell 43 and simply ends sooner, at 38 instead of 33.
TEST(MicrGlyphPositions, ShortRoutingShiftsTransitCharacters) {
    const auto got =
        micrGlyphPositions(QStringLiteral("1234"), QStringLiteral("1"), 1, MicrGrid::Edge);
    // on-us 2, transit A1234A in cells 43..38, then the auxiliary field in its usual cells.
    expectPlacements(got.mid(2, 6),
                     {{'A', 43}, {'1', 42}, {'2', 41}, {'3', 40}, {'4', 39}, {'A', 38}});
    // The auxiliary field does not move: its first character stays at cell 52.
    EXPECT_EQ(got[8].cell, 52);
}

}  // namespace
}  // namespace tallivo
