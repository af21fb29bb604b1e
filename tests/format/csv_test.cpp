// The one CSV writer of every export and the one plain decimal of cents.
#include <gtest/gtest.h>

#include <limits>

#include "core/format/csv.h"
#include "core/format/money.h"

namespace tallivo {
namespace {

TEST(CsvWriter, QuotesAndGuardsEachCellSoNoValueStartsARowOrAFormula) {
    const struct {
        CsvCell cell;
        const char* written;
    } cases[] = {
        {CsvCell::text(QStringLiteral("plain")), "plain"},
        {CsvCell::text(QString()), ""},
        {CsvCell::text(QStringLiteral("a,b")), "\"a,b\""},
        {CsvCell::text(QStringLiteral("say \"hi\"")), "\"say \"\"hi\"\"\""},
        {CsvCell::text(QStringLiteral("two\nlines")), "\"two\nlines\""},
        {CsvCell::text(QStringLiteral("cr\rinside")), "\"cr\rinside\""},
        // A formula at the start of a text cell is shown as text.
        {CsvCell::text(QStringLiteral("=2+2")), "'=2+2"},
        {CsvCell::text(QStringLiteral("+1")), "'+1"},
        {CsvCell::text(QStringLiteral("-1")), "'-1"},
        {CsvCell::text(QStringLiteral("@SUM(A1)")), "'@SUM(A1)"},
        {CsvCell::text(QStringLiteral("\t=2+2")), "'\t=2+2"},
        // A leading CR is both guarded and quoted: it can neither split the row nor hide a formula.
        {CsvCell::text(QStringLiteral("\r=2+2")), "\"'\r=2+2\""},
        {CsvCell::text(QStringLiteral("=cmd, \"x\"")), "\"'=cmd, \"\"x\"\"\""},
        {CsvCell::quotedText(QStringLiteral("Loan originated")), "\"Loan originated\""},
        // Numbers are never altered: a negative amount stays a number.
        {CsvCell::amount(-12345), "-123.45"},
        {CsvCell::number(QStringLiteral("-5")), "-5"},
        {CsvCell::number(QStringLiteral("2025-03-01")), "2025-03-01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvWriter::cell(c.cell), QString::fromUtf8(c.written)) << c.written;
}

TEST(CsvWriter, RowsEndWithLineFeedsAndAMemoWithACarriageReturnStaysInItsRow) {
    CsvWriter csv;
    csv.heading({QStringLiteral("payee"), QStringLiteral("amount")});
    csv.row({CsvCell::text(QStringLiteral("\r=2+2")), CsvCell::amount(500)});
    csv.row({CsvCell::text(QStringLiteral("Acme")), CsvCell::amount(-1)});
    EXPECT_EQ(csv.text(), QStringLiteral("payee,amount\n\"'\r=2+2\",5.00\nAcme,-0.01\n"));
    CsvWriter semicolons(QLatin1Char(';'));
    semicolons.row({CsvCell::text(QStringLiteral("a;b")), CsvCell::text(QStringLiteral("a,b"))});
    EXPECT_EQ(semicolons.text(), QStringLiteral("\"a;b\";a,b\n"));
}

TEST(CentsDecimal, PlainTextForProgramsIncludingTheExtremes) {
    const struct {
        Cents cents;
        const char* text;
    } cases[] = {
        {0, "0.00"},         {5, "0.05"},       {-5, "-0.05"},  {-100, "-1.00"},
        {123456, "1234.56"}, {-12345678, "-123456.78"},
        {std::numeric_limits<Cents>::max(), "92233720368547758.07"},
        {std::numeric_limits<Cents>::min(), "-92233720368547758.08"},
    };
    for (const auto& c : cases) EXPECT_EQ(centsDecimal(c.cents), QString::fromUtf8(c.text));
    EXPECT_EQ(decimalText(27397260, 6), QStringLiteral("27.397260"));
    EXPECT_EQ(decimalText(-3, 6), QStringLiteral("-0.000003"));
    EXPECT_EQ(decimalText(42, 0), QStringLiteral("42"));
}

}  // namespace
}  // namespace tallivo
