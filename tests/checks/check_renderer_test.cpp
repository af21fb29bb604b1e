/*
 * Renders checks through renderChecks to PDF and then either extracts the words with their boxes
 * or rasterises a page. It measures where each text and MICR glyph landed, in inches from the
 * page's top-left corner. The helpers turn what extraction reports back into the coordinates the
 * renderer placed by, so each expected value can be written as the layout's own sum. Tests cover
 * the default layout, the MICR grid and baseline band, zones for one or three checks per page,
 * offsets and margins, shrinking blocks, fonts for other scripts, watermarks, signatures and
 * refusals. Each renderer test runs inside a fresh TestEnv fixture.
 */
#include "checks/check_renderer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <tuple>

#include "checks/paper_config.h"
#include "core/banking/micr.h"
#include "support/glyph_ink.h"
#include "support/pdf_text.h"
#include "support/test_env.h"

using namespace tallivo;
using tallivo::test::extractPdfText;
using tallivo::test::PdfText;
using tallivo::test::PdfWord;

namespace {

// Placed positions must agree within 0.004 in, under a third of a point.
constexpr double kTol = 0.004;         // inches
constexpr double kHelvAscent = 0.718;  // poppler's ascent of Helvetica and Helvetica-Bold
// Used to turn a MICR word's reported top back into its baseline.
constexpr double kMicrAscent = 0.702;  // our font's ascent (its cap height)

// The y at which a Helvetica word was placed by its top (baseline 0.85 x size below it).
double placedTop(const PdfWord& w, double size) {
    // Extraction reports a word's top as its baseline minus the font's ascent, while the renderer
    // put the baseline 0.85 x size below the placed top. So the placed top is yMin + ascent - 0.85
    // x size, in inches via /72. For 10 pt that is yMin + 0.0997 - 0.1181.
    return w.yMin + kHelvAscent * size / 72.0 - 0.85 * size / 72.0;
}

// Every test uses this account: a holder with two address lines and a phone, a bank with two
// lines, the routing number used in the MICR tests, an account number with a dash, and a
// fractional routing.
CheckAccount sampleAccount() {
    CheckAccount a;
    a.holderName = QStringLiteral("John Smith");
    a.holderLines = {QStringLiteral("123 Main St"), QStringLiteral("Springfield, IL 62701")};
    a.holderPhone = QStringLiteral("(555) 123-4567");
    a.bankName = QStringLiteral("First Prairie Bank");
    a.bankLines = {QStringLiteral("1 Bank Plaza"), QStringLiteral("Chicago, IL 60601")};
    a.routing = QStringLiteral("123456780");
    a.accountNumber = QStringLiteral("12-3456");
    a.fractionalRouting = QStringLiteral("12-345/6789");
    return a;
}

// 123456 cents is the amount spelled out in the default-geometry test. The date is ISO and is
// reformatted by the paper's dateFormat.
CheckData sampleCheck(qint64 number = 1001) {
    CheckData c;
    c.checkNumber = number;
    c.date = QStringLiteral("2025-01-05");
    c.payee = QStringLiteral("Acme Supplies");
    c.memo = QStringLiteral("Invoice 42");
    c.amountCents = 123456;
    c.account = sampleAccount();
    return c;
}

// The PDF bytes, the words extracted from them, and whether the MICR font loaded instead of the
// Courier fallback.
struct Rendered {
    QByteArray pdf;
    PdfText text;
    bool micrLoaded = false;
};

// Renders, serialises and extracts in one step, so each test works with words rather than with the
// document object.
Rendered render(const QList<CheckData>& checks, const PaperConfig& paper = {}) {
    RenderedChecks r = renderChecks(checks, paper);
    Rendered out;
    out.pdf = r.doc.toBytes();
    out.text = extractPdfText(out.pdf);
    out.micrLoaded = r.micrLoaded;
    return out;
}

// The MICR characters on a page as (character, centre x), left to right. The font is
// monospaced at one cell per character, so every glyph's box is a slice of its word's box.
struct Glyph {
    QChar ch;
    double centre;
    double baseline;
};
QList<Glyph> micrGlyphs(const PdfText& t, int page, double ascent, double size) {
    // Matches words made only of digits and A, C and D, the letter forms the MICR line is written
    // in.
    static const QRegularExpression micrWord(QStringLiteral("^[0-9ACD]+$"));
    QList<Glyph> out;
    for (const PdfWord& w : t.words) {
        // Words whose top is above 2.8 in are skipped, which keeps the top check's number and
        // address digits out of the glyph list.
        if (w.page != page || !micrWord.match(w.text).hasMatch() || w.yMin < 2.8) continue;
        // Each character gets an equal slice of the word's width. Its centre is the middle of that
        // slice and its baseline is the word's top plus the ascent. For example, an eight-glyph
        // word 1.0 in wide puts its third centre at xMin + 2.5 x 0.125.
        const double cell = (w.xMax - w.xMin) / w.text.size();
        for (int k = 0; k < w.text.size(); ++k)
            out << Glyph{w.text[k], w.xMin + (k + 0.5) * cell, w.yMin + ascent * size / 72.0};
    }
    // Sorting by centre joins the glyphs of several words into one left-to-right line.
    std::sort(out.begin(), out.end(),
              [](const Glyph& a, const Glyph& b) { return a.centre < b.centre; });
    return out;
}

// Compares every MICR glyph on the page with micrGlyphPositions for the same check and grid. Since
// all digit words below 2.8 in are taken, the size assert holds only where the page carries one
// check.
void expectMicrLine(const PdfText& t, int page, const CheckData& c, double offsetX, double baseline,
                    MicrGrid grid = MicrGrid::Standard) {
    auto want = micrGlyphPositions(c.account.routing, c.account.accountNumber, c.checkNumber, grid);
    // Larger fromRight means further left, so descending order lines up with the glyphs sorted by
    // centre.
    std::sort(want.begin(), want.end(), [](const GlyphPlacement& a, const GlyphPlacement& b) {
        return a.fromRight > b.fromRight;
    });
    const auto got = micrGlyphs(t, page, kMicrAscent, 12);
    ASSERT_EQ(got.size(), want.size());
    for (int i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].ch, want[i].ch) << i;
        // Centre = page width 8.5 plus the horizontal offset, minus the distance to the cell's
        // right edge, minus half a 0.125 in cell.
        EXPECT_NEAR(got[i].centre, 8.5 + offsetX - want[i].fromRight - 0.0625, 0.01) << i;
        EXPECT_NEAR(got[i].baseline, baseline, 0.01) << i;
    }
}

// A solid black 60 x 20 PNG as a data URL, the form signatureDataUrl holds, so signature ink shows
// up as dark pixels.
QString blackPngDataUrl() {
    QImage img(60, 20, QImage::Format_RGB32);
    img.fill(Qt::black);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

// Averages an 8-bit grey raster, one byte per pixel in rows of w, over a rectangle given in
// inches. Returns -1 when the rectangle covers no pixels.
double meanGrey(const QByteArray& px, int w, int dpi, double x0, double y0, double x1, double y1) {
    long sum = 0, n = 0;
    for (int y = int(y0 * dpi); y < int(y1 * dpi); ++y)
        for (int x = int(x0 * dpi); x < int(x1 * dpi); ++x) {
            sum += static_cast<unsigned char>(px[y * w + x]);
            ++n;
        }
    return n ? double(sum) / n : -1;
}

// Some tests change the environment's clock or resource paths, so each test gets its own TestEnv.
class CheckRenderer : public ::testing::Test {
protected:
    test::TestEnv env;
};

}  // namespace

// One expected word. x is its left edge, centre or right edge as named by align, and size is its
// point size for placedTop.
struct PlacedText {
    const char* word;
    TextAlign align;
    double x;    // left edge, centre or right edge as aligned
    double top;  // where it was placed by its top
    double size;
};

// Checks each word of the top check against the default layout: its placed top, recovered with
// placedTop, and its aligned x. Rows are written as base plus line steps, for example the phone at
// T + 0.16 + 2 x 0.125 after the name and two address lines.
TEST_F(CheckRenderer, DefaultGeometryOfTheTopCheck) {
    const Rendered r = render({sampleCheck()});
    EXPECT_TRUE(r.micrLoaded);
    ASSERT_EQ(r.text.pages.size(), 1);
    // X 0.5, R 8.0, T 0.25, P 1.15, D 1.65, K 1.97, M 2.5, S 5.5.
    const PlacedText cases[] = {
        {"John", TextAlign::Left, 0.5, 0.25, 10},
        {"123", TextAlign::Left, 0.5, 0.25 + 0.16, 8},
        {"(555)", TextAlign::Left, 0.5, 0.25 + 0.16 + 2 * 0.125, 8},
        {"1001", TextAlign::Right, 8.0, 0.25, 10},
        {"12-345/6789", TextAlign::Right, 8.0, 0.43, 8},
        {"DATE", TextAlign::Right, 6.55, 0.63, 9},
        {"01/05/2025", TextAlign::Center, 7.35, 0.61, 10},
        {"PAY", TextAlign::Left, 0.5, 1.15, 8},
        {"ORDER", TextAlign::Left, 0.5, 1.15 + 1.15 * 8 / 72.0, 8},
        {"Acme", TextAlign::Left, 1.3, 1.23, 11},
        {"**1,234.56**", TextAlign::Center, 7.25, 1.21, 11},
        {"One", TextAlign::Left, 0.5, 1.65, 10},
        {"DOLLARS", TextAlign::Right, 8.0, 1.68, 9},
        {"First", TextAlign::Left, 0.5, 1.97, 9},
        {"1", TextAlign::Left, 0.5, 1.97 + 0.16, 8},
        {"Chicago,", TextAlign::Left, 0.5, 1.97 + 0.30, 8},
        {"MEMO", TextAlign::Left, 0.5, 2.54, 8},
        {"Invoice", TextAlign::Left, 0.95, 2.52, 9},
        {"AUTHORIZED", TextAlign::Left, 6.75 - 0.0, 2.71, 7},  // x checked below as a pair
    };
    for (const PlacedText& c : cases) {
        SCOPED_TRACE(c.word);
        const PdfWord w = r.text.one(QString::fromLatin1(c.word));
        EXPECT_NEAR(placedTop(w, c.size), c.top, kTol);
        if (QLatin1String(c.word) == QLatin1String("AUTHORIZED")) continue;
        // Picks the edge or centre that the word's alignment anchors.
        const double x = c.align == TextAlign::Left    ? w.xMin
                         : c.align == TextAlign::Right ? w.xMax
                                                       : w.xMid();
        EXPECT_NEAR(x, c.x, kTol);
    }
    const PdfWord auth = r.text.one(QStringLiteral("AUTHORIZED")),
                  sig = r.text.one(QStringLiteral("SIGNATURE"));
    // The signature caption is centred as a whole: the midpoint of AUTHORIZED's left edge and
    // SIGNATURE's right edge is 6.75 in.
    EXPECT_NEAR((auth.xMin + sig.xMax) / 2, 6.75, kTol);
    // The words line appears exactly once, spelled as amountInWords gives for 123456 cents.
    EXPECT_EQ(
        r.text.pageText(0).count(QStringLiteral("One Thousand Two Hundred Thirty-Four and 56/100")),
        1);
    // The words line ends at X + W - 0.8 = 7.2: the asterisks stop short of it.
    const auto stars = std::find_if(r.text.words.begin(), r.text.words.end(), [](const PdfWord& w) {
        // The star fill is the word that starts with an asterisk and has no comma, which tells it
        // apart from the **1,234.56** figure.
        return w.text.startsWith(QLatin1Char('*')) && !w.text.contains(QLatin1Char(','));
    });
    ASSERT_NE(stars, r.text.words.end());
    EXPECT_LT(stars->xMax, 7.2);
    // The fill ends less than two asterisks short of 7.2. At 389/1000 em and 10 pt an asterisk is
    // 0.054 in, so the bound is 7.2 - 0.108 minus the tolerance.
    EXPECT_GT(stars->xMax, 7.2 - 2 * 389 * 10 / 1000.0 / 72 - kTol);
}

// Default placement: the digits stand on a baseline 3/16 in above the check's bottom edge.
constexpr double kBaselineAboveEdge = 3.0 / 16;

// Selecting the grid by its stored name "edge" places MICR cells counted straight from the check's
// edge, with the characters' top set by micrBottomMargin.
TEST_F(CheckRenderer, EdgeGridReproducesTheEarlierPlacementExactly) {
    const CheckData c = sampleCheck();
    PaperConfig p;
    p.micrGrid = QStringLiteral("edge");
    p.micrBottomMargin = 0.5;
    const Rendered r = render({c}, p);
    // Top of the characters at B - micrBottomMargin = 3.0; baseline 0.85 x 12 pt below.
    expectMicrLine(r.text, 0, c, 0.0, 3.0 + 0.85 * 12 / 72.0, MicrGrid::Edge);
    // The three fields right-justified on the grid: on-us ends at cell 13, transit at 33, aux
    // at 45.
    EXPECT_NEAR(r.text.one(QStringLiteral("12D3456C")).xMax, 8.5 - 12 * 0.125, 0.005);
    EXPECT_NEAR(r.text.one(QStringLiteral("A123456780A")).xMax, 8.5 - 32 * 0.125, 0.005);
    EXPECT_NEAR(r.text.one(QStringLiteral("C001001C")).xMax, 8.5 - 44 * 0.125, 0.005);
}

// Measures every MICR glyph of every check against the banking grid and band: position p's right
// edge 5/16 + (p - 1)/8 in from the check's right edge, positions 1 to 13 empty, baseline 3/16 in
// above the bottom edge.
void expectStandardMicr(const PdfText& t, int page, double zoneTop, double offsetX,
                        double offsetY) {
    // The check's right edge moves with the horizontal offset, and its bottom is the zone top plus
    // the vertical offset plus the 3.5 in check height.
    const double rightEdge = 8.5 + offsetX;
    const double bottom = zoneTop + offsetY + 3.5;
    QList<Glyph> line;
    for (const Glyph& g : micrGlyphs(t, page, kMicrAscent, 12))
        if (g.baseline > bottom - 0.5 && g.baseline < bottom) line << g;
    // 27 glyphs for the sample check: 8 on-us, 11 transit and 8 auxiliary.
    ASSERT_EQ(line.size(), 27);
    auto positionOf = [&](const Glyph& g) {
        // The cell whose middle the glyph is centred on.
        return (rightEdge - g.centre - 5.0 / 16 - 1.0 / 16) / 0.125 + 1;
    };
    for (const Glyph& g : line) {
        const double pos = positionOf(g);
        // The 0.01 in tolerance, expressed in positions.
        EXPECT_NEAR(pos, std::round(pos), 0.01 / 0.125);
        EXPECT_GE(std::round(pos), 14) << "a character in the amount field";
        EXPECT_NEAR(bottom - g.baseline, kBaselineAboveEdge, 0.01);
    }
    // The on-us closing symbol: its cell's right edge 5/16 + 13/8 in from the right edge.
    const Glyph onUs = line.last();
    EXPECT_EQ(onUs.ch, QChar(u'C'));
    EXPECT_NEAR(rightEdge - (onUs.centre + 0.0625), 5.0 / 16 + 13.0 / 8, 0.005);
    // Transit symbols at positions 33 and 43.
    QList<double> transit;
    for (const Glyph& g : line)
        if (g.ch == QChar(u'A')) transit << std::round(positionOf(g));
    // Left to right, the transit symbols sit at positions 43 then 33.
    EXPECT_EQ(transit, (QList<double>{43, 33}));
}

// Runs the full grid-and-band check on each check of a three-per-page sheet and of one-per-page
// output at every position, with and without offsets.
TEST_F(CheckRenderer, StandardGridAndBandOnOneAndThreeChecksPerPageWithOffsets) {
    const struct {
        double checksPerPage;
        const char* position;
        double offsetX, offsetY;
    } cases[] = {{3, "top", 0, 0},
                 {3, "top", 0.1, -0.05},
                 {1, "top", 0, 0},
                 {1, "middle", -0.07, 0.04},
                 {1, "bottom", 0.03, 0.02}};
    for (const auto& k : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3 %4")
                         .arg(k.checksPerPage)
                         .arg(QLatin1String(k.position))
                         .arg(k.offsetX)
                         .arg(k.offsetY)
                         .toStdString());
        PaperConfig p;
        p.checksPerPage = k.checksPerPage;
        p.position = QString::fromLatin1(k.position);
        p.offsetX = k.offsetX;
        p.offsetY = k.offsetY;
        const Rendered r = render({sampleCheck(1001), sampleCheck(1002), sampleCheck(1003)}, p);
        for (int i = 0; i < 3; ++i) {
            const bool three = k.checksPerPage == 3;
            const int page = three ? 0 : i;
            // Three per page stack the zones at 0, 3.5 and 7 in, ignoring position. One per page
            // puts every check on its own page, in the zone its position names.
            const double zone = three ? 3.5 * i
                                      : (p.position == QLatin1String("top")      ? 0.0
                                         : p.position == QLatin1String("middle") ? 3.5
                                                                                 : 7.0);
            SCOPED_TRACE(i);
            expectStandardMicr(r.text, page, zone, k.offsetX, k.offsetY);
        }
    }
}

// Three checks fill a page's three zones and the fourth starts page two at zone 0. Each check
// number's top is zone + 0.25 and its right edge is at 8.0.
TEST_F(CheckRenderer, ThreeZonesPerPageAndAFourthCheckOnPageTwo) {
    const Rendered r =
        render({sampleCheck(1001), sampleCheck(1002), sampleCheck(1003), sampleCheck(1004)});
    ASSERT_EQ(r.text.pages.size(), 2);
    const struct {
        const char* number;
        int page;
        double zone;
    } cases[] = {{"1001", 0, 0.0}, {"1002", 0, 3.5}, {"1003", 0, 7.0}, {"1004", 1, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const PdfWord w = r.text.one(QString::fromLatin1(c.number));
        EXPECT_EQ(w.page, c.page);
        EXPECT_NEAR(placedTop(w, 10), c.zone + 0.25, kTol);
        EXPECT_NEAR(w.xMax, 8.0, kTol);
    }
    // The fourth check is alone on page two, so its MICR line can be matched whole, on the default
    // baseline 3.5 - 3/16 in from the page top.
    expectMicrLine(r.text, 1, sampleCheck(1004), 0.0, 3.5 - kBaselineAboveEdge);
}

// A viewer that scales the page to fit moves the MICR line off its grid: every check PDF (the test
// check too) asks to be printed at actual size, one-sided, on its own paper size. Read back by
// poppler, and from the catalogue libharu writes uncompressed.
TEST_F(CheckRenderer, CheckPdfsAskToBePrintedAtActualSize) {
    CheckData test = sampleCheck(1001);
    test.isVoid = true;
    // Both a normal check and a void test check must carry the same preferences.
    for (const CheckData& c : {sampleCheck(1001), test}) {
        SCOPED_TRACE(c.isVoid ? "test check" : "check");
        const Rendered r = render({c});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("check.pdf"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(r.pdf);
        f.close();
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {path});
        // Runs pdfinfo on a saved copy, waiting up to 30 seconds, to read the PDF version the file
        // declares.
        ASSERT_TRUE(info.waitForFinished(30000));
        const QString out = QString::fromUtf8(info.readAllStandardOutput());
        EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("PDF version:\\s+1\\.7"))))
            << out.toStdString();
        EXPECT_TRUE(r.pdf.startsWith("%PDF-1.7"));
        // [^>]* stops at the first '>', so the capture holds just this dictionary's entries. The
        // match depends on the catalogue being written uncompressed and on the dictionary holding
        // no nested dictionary.
        const QRegularExpression prefs(QStringLiteral(
            "/ViewerPreferences\\s*<<([^>]*)>>"));
        const auto m = prefs.match(QString::fromLatin1(r.pdf));
        ASSERT_TRUE(m.hasMatch());
        const QString dict = m.captured(1);
        for (const char* entry :
             {"/PrintScaling\\s*/None", "/Duplex\\s*/Simplex", "/PickTrayByPDFSize\\s*true"})
            EXPECT_TRUE(dict.contains(QRegularExpression(QString::fromLatin1(entry))))
                << entry << " in " << dict.toStdString();
    }
}

// With one check per page, position picks the zone, so each check number's top is zone + 0.25 on
// its own page. The default of three per page ignores position, so a bottom setting still puts the
// first check at 0.25.
TEST_F(CheckRenderer, OnePerPagePositionsAndThreePerPageIgnoresPosition) {
    for (const char* position : {"top", "middle", "bottom"}) {
        PaperConfig p;
        p.checksPerPage = 1;
        p.position = QString::fromLatin1(position);
        const Rendered r = render({sampleCheck(1001), sampleCheck(1002)}, p);
        ASSERT_EQ(r.text.pages.size(), 2) << position;
        const double zone = p.position == QLatin1String("top")      ? 0
                            : p.position == QLatin1String("middle") ? 3.5
                                                                    : 7.0;
        EXPECT_NEAR(placedTop(r.text.one(QStringLiteral("1001"), 0), 10), zone + 0.25, kTol)
            << position;
        EXPECT_NEAR(placedTop(r.text.one(QStringLiteral("1002"), 1), 10), zone + 0.25, kTol)
            << position;
    }
    PaperConfig p;
    p.position = QStringLiteral("bottom");
    const Rendered r = render({sampleCheck(1001)}, p);
    EXPECT_NEAR(placedTop(r.text.one(QStringLiteral("1001")), 10), 0.25, kTol);
}

// A void check with a signature is rendered unshifted and then shifted by (0.1, -0.05). Every
// extracted word, the watermark's letters included, must move by exactly that amount.
TEST_F(CheckRenderer, OffsetsMoveEverythingIncludingMicrAndWatermark) {
    CheckData c = sampleCheck();
    c.isVoid = true;
    c.account.signatureDataUrl = blackPngDataUrl();
    const Rendered base = render({c});
    PaperConfig shifted;
    shifted.offsetX = 0.1;
    shifted.offsetY = -0.05;
    const Rendered moved = render({c}, shifted);
    // Reading order may change with the shift; pair the words by text and position instead.
    auto sorted = [](QList<PdfWord> words) {
        std::sort(words.begin(), words.end(), [](const PdfWord& a, const PdfWord& b) {
            return std::tie(a.text, a.xMin, a.yMin) < std::tie(b.text, b.xMin, b.yMin);
        });
        return words;
    };
    const QList<PdfWord> before = sorted(base.text.words), after = sorted(moved.text.words);
    ASSERT_EQ(before.size(), after.size());
    // Over 50 words guards against a comparison that passes only because almost nothing was
    // extracted.
    ASSERT_GT(before.size(), 50);
    for (int i = 0; i < before.size(); ++i) {
        const PdfWord& a = before[i];
        const PdfWord& b = after[i];
        SCOPED_TRACE(a.text.toStdString());
        EXPECT_EQ(a.text, b.text);
        EXPECT_NEAR(b.xMin - a.xMin, 0.1, 0.002);
        EXPECT_NEAR(b.yMin - a.yMin, -0.05, 0.002);
    }
    // The MICR line moves too: its baseline lands at 3.5 - 0.05 - 3/16, and each centre moves 0.1
    // in right.
    expectMicrLine(moved.text, 0, c, 0.1, 3.5 - 0.05 - kBaselineAboveEdge);
    // The watermark's letters are among the moved words.
    EXPECT_TRUE(moved.text.find(QStringLiteral("V")).has_value());
}

// marginRight 0.7 takes R from 8.0 to 7.8, so every right-anchored item moves 0.2 in left. DATE
// goes from 6.55 to 6.35, the date centre from 7.35 to 7.15, the figure from 7.25 to 7.05 and the
// caption from 6.75 to 6.55. The MICR line stays on its grid from the page edge.
TEST_F(CheckRenderer, RightMarginMovesTheRightColumnButNotTheMicrLine) {
    const CheckData c = sampleCheck();
    PaperConfig p;
    p.marginRight = 0.7;  // R = 7.8
    const Rendered r = render({c}, p);
    EXPECT_NEAR(r.text.one(QStringLiteral("1001")).xMax, 7.8, kTol);
    EXPECT_NEAR(r.text.one(QStringLiteral("DATE")).xMax, 6.35, kTol);
    EXPECT_NEAR(r.text.one(QStringLiteral("01/05/2025")).xMid(), 7.15, kTol);
    EXPECT_NEAR(r.text.one(QStringLiteral("**1,234.56**")).xMid(), 7.05, kTol);
    EXPECT_NEAR(r.text.one(QStringLiteral("DOLLARS")).xMax, 7.8, kTol);
    const PdfWord auth = r.text.one(QStringLiteral("AUTHORIZED")),
                  sig = r.text.one(QStringLiteral("SIGNATURE"));
    EXPECT_NEAR((auth.xMin + sig.xMax) / 2, 6.55, kTol);
    expectMicrLine(r.text, 0, c, 0.0, 3.5 - kBaselineAboveEdge);
}

// Four names and three address lines overflow the holder block even at compact sizes. The phone is
// dropped and the whole block is scaled down.
TEST_F(CheckRenderer, CrowdedHolderBlockShrinksUntilItEndsAboveThePayToRow) {
    CheckData c = sampleCheck();
    c.account.coHolders = {{QStringLiteral("and"), QStringLiteral("Jane Smith")},
                           {QStringLiteral("or"), QStringLiteral("Bob Jones")},
                           {QStringLiteral("and/or"), QStringLiteral("Ann Lee")}};
    c.account.holderLines = {QStringLiteral("123 Main St"), QStringLiteral("Apt 4"),
                             QStringLiteral("Springfield, IL 62701")};
    const Rendered r = render({c});
    EXPECT_FALSE(r.text.find(QStringLiteral("(555)")).has_value());
    // Compact sizes make 4 x 0.14 + 3 x 0.115 = 0.905 in, more than the 0.82 in of room: the
    // whole block is scaled by 0.82 / 0.905.
    const double k = 0.82 / 0.905;
    const struct {
        const char* word;
        double top, size;
    } lines[] = {{"John", 0.25, 9 * k},
                 {"or", 0.25 + 2 * 0.14 * k, 9 * k},
                 {"and/or", 0.25 + 3 * 0.14 * k, 9 * k},
                 {"123", 0.25 + 4 * 0.14 * k, 7.5 * k},
                 {"Apt", 0.25 + (4 * 0.14 + 0.115) * k, 7.5 * k},
                 {"Springfield,", 0.25 + (4 * 0.14 + 2 * 0.115) * k, 7.5 * k}};
    for (const auto& l : lines) {
        SCOPED_TRACE(l.word);
        const PdfWord w = r.text.one(QString::fromLatin1(l.word));
        EXPECT_NEAR(placedTop(w, l.size), l.top, kTol);
        EXPECT_NEAR(w.yMax - w.yMin, (0.718 + 0.207) * l.size / 72.0, 0.002);  // the type size
        EXPECT_NEAR(w.xMin, 0.5, kTol);
    }
    EXPECT_TRUE(
        r.text.pageText(0).contains(QStringLiteral("and Jane Smith or Bob Jones and/or Ann Lee")));
    // No holder word reaches down to 0.08 in above the pay-to row (P = 1.15).
    const PdfWord pay = r.text.one(QStringLiteral("PAY"));
    // Words left of 4 in and above the PAY label belong to the holder block. Each must end at
    // least 0.08 in above the pay-to row.
    for (const PdfWord& w : r.text.words) {
        if (w.xMin < 4 && w.yMin < pay.yMin - 0.01) {
            EXPECT_LE(w.yMax, 1.15 - 0.08 + 0.002) << w.text.toStdString();
        }
    }
}

// holderBlockLayout gives the holder lines with text, weight, size and a top relative to T. The
// crowded account yields seven lines (four names, three address lines) without the phone, and only
// the first shown here is bold.
TEST_F(CheckRenderer, HolderLayoutIsSharedWithTheScreen) {
    CheckAccount a = sampleAccount();
    a.coHolders = {{QStringLiteral("and"), QStringLiteral("Jane Smith")},
                   {QStringLiteral("or"), QStringLiteral("Bob Jones")},
                   {QStringLiteral("and/or"), QStringLiteral("Ann Lee")}};
    a.holderLines << QStringLiteral("Apt 4");
    const QList<HolderLine> lines = holderBlockLayout(a);
    ASSERT_EQ(lines.size(), 7);  // the phone is dropped
    EXPECT_TRUE(lines[0].bold);
    EXPECT_FALSE(lines[1].bold);
    const HolderLine& last = lines.last();
    // The last line's bottom is its top, plus 0.85 x size to the baseline, plus 0.207 x size of
    // descent. It must stay within kHolderBlockRoom.
    EXPECT_LE(last.top + (0.85 + 0.207) * last.size / 72.0, kHolderBlockRoom);
    // One name, three lines and a phone fit at normal sizes.
    CheckAccount roomy = sampleAccount();
    roomy.holderLines << QStringLiteral("Apt 4");
    const QList<HolderLine> fit = holderBlockLayout(roomy);
    ASSERT_EQ(fit.size(), 5);
    EXPECT_EQ(fit.last().text, QStringLiteral("(555) 123-4567"));
    EXPECT_DOUBLE_EQ(fit.last().size, 8);
    // At normal sizes the phone follows the 0.16 in name step and three 0.125 in address steps, at
    // 8 pt.
    EXPECT_NEAR(fit.last().top, 0.16 + 3 * 0.125, 1e-9);
}

// checkTextFits throws UserError when the payee or the memo is wider than its room. A run of a
// single letter makes the width exactly count times that letter's advance, so the limits fall
// between two counts.
TEST_F(CheckRenderer, PayeeAndMemoMustNotRunIntoTheAmountBoxOrSignature) {
    PaperConfig p;
    CheckData c = sampleCheck();
    EXPECT_NO_THROW(checkTextFits(c, p));
    // Bold Helvetica 11 pt: "W" is 944/1000 em, 0.1442 in. The payee starts at X + 0.8 and may
    // run to the end of the pay-to line, R - 1.6: 5.1 in with the default margins.
    c.payee = QString(35, u'W');  // 5.047 in
    EXPECT_NO_THROW(checkTextFits(c, p));
    c.payee = QString(36, u'W');  // 5.191 in
    // Rethrowing after checking the text lets EXPECT_THROW also assert the exception type.
    EXPECT_THROW(
        {
            try {
                checkTextFits(c, p);
            } catch (const UserError& e) {
                EXPECT_STREQ(e.what(), "The payee is too long to fit on the check");
                throw;
            }
        },
        UserError);
    // Wider margins leave less room.
    c.payee = QString(35, u'W');
    // marginRight 0.6 puts R at 7.9, so the payee room shrinks to 7.9 - 1.6 - 1.3 = 5.0 in, less
    // than the 5.047 in of 35 W's.
    p.marginRight = 0.6;
    EXPECT_THROW(checkTextFits(c, p), UserError);
    p = PaperConfig{};
    // Regular Helvetica 9 pt memo from X + 0.45 to 0.1 in before the signature line (S = 5.5):
    // 4.45 in. "M" is 833/1000 em, 0.1041 in.
    c = sampleCheck();
    c.memo = QString(42, u'M');  // 4.373 in
    EXPECT_NO_THROW(checkTextFits(c, p));
    c.memo = QString(43, u'M');  // 4.477 in
    try {
        checkTextFits(c, p);
        ADD_FAILURE() << "no refusal";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "The memo is too long to fit on the check");
    }
}

// Accented and non-English letters in the payee, memo, holder name and address must extract
// exactly as typed. A combining accent is composed into one letter. The text is drawn from an
// embedded DejaVuSans font, and the payee still starts at 1.3 in.
TEST_F(CheckRenderer, NamesFromOtherScriptsPrintAsTyped) {
    CheckData c = sampleCheck();
    c.payee = QStringLiteral("Łukasz Đặng");
    c.memo = QStringLiteral("Ğ for Gökçe");
    c.account.holderName = QStringLiteral("Þóra Ŵyn");
    // Typed with a combining accent: printed as the composed letter.
    c.account.holderLines[0] = QStringLiteral("12 Zaka\u0301tko St");
    const Rendered r = render({c});
    const QString text = r.text.pageText(0);
    for (const char* want : {"Łukasz Đặng", "Ğ for Gökçe", "Þóra Ŵyn", "12 Zakátko St"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(want))) << want << "\n" << text.toStdString();
    bool unicodeFont = false;
    // The last font whose name contains DejaVuSans decides, and it must be embedded.
    for (const auto& f : test::pdfFonts(r.pdf))
        if (f.name.contains(QLatin1String("DejaVuSans"))) unicodeFont = f.embedded;
    EXPECT_TRUE(unicodeFont);
    // The payee keeps its place: a shaped line starts where a plain one would.
    const PdfWord payee = r.text.one(QStringLiteral("Łukasz"));
    EXPECT_NEAR(payee.xMin, 1.3, kTol);
    // Only the runs that need it switch font: a plain check embeds nothing new.
    const Rendered plain = render({sampleCheck()});
    // A check with plain text must not pull in any DejaVu font.
    for (const auto& f : test::pdfFonts(plain.pdf))
        EXPECT_FALSE(f.name.contains(QLatin1String("DejaVu"))) << f.name.toStdString();
}

TEST_F(CheckRenderer, NamesInEveryScriptPrintGlyphForGlyphAsTheFontDrawsThem) {
    // Rasterised from the PDF and compared with the same text shaped and rasterised straight
    // from the font file: a letter that lost its accent or hook, or a right-to-left name laid
    // out left to right, differs in ink even where text extraction reads back right.
    auto ltr = [](const char* s) { return test::InkPiece{QString::fromUtf8(s), false}; };
    auto rtl = [](const char* s) { return test::InkPiece{QString::fromUtf8(s), true}; };
    const struct {
        const char* name;
        QString typed;
        QList<test::InkPiece> visual;
    } table[] = {
        {"vietnamese", QStringLiteral("Nguyễn Văn Đức"), {ltr("Nguyễn Văn Đức")}},
        {"horn", QStringLiteral("Hưởng Đặng Thị Ngọc"), {ltr("Hưởng Đặng Thị Ngọc")}},
        {"yo", QStringLiteral("Юлия Ёлкина"), {ltr("Юлия Ёлкина")}},
        {"greek", QStringLiteral("Άννα Όλγα Ώρα"), {ltr("Άννα Όλγα Ώρα")}},
        {"polish", QStringLiteral("Łukasz Świętokrzyska"), {ltr("Łukasz Świętokrzyska")}},
        {"turkish", QStringLiteral("Ağaoğlu Ğüneş"), {ltr("Ağaoğlu Ğüneş")}},
        {"hebrew", QStringLiteral("שלום כהן"), {rtl("שלום כהן")}},
        {"arabic", QStringLiteral("محمد علي"), {rtl("محمد علي")}},
        {"mixed", QStringLiteral("Unit 7 שלום כהן"), {ltr("Unit 7 "), rtl("שלום כהן")}},
    };
    // The reference ink is drawn from the bold face, the weight used for the payee and the holder
    // name.
    const QString bold = QStringLiteral(TALLIVO_SOURCE_DIR "/resources/fonts/DejaVuSans-Bold.ttf");
    constexpr int dpi = 300;
    for (const auto& row : table) {
        CheckData c = sampleCheck();
        c.payee = row.typed;
        c.account.holderName = row.typed;
        const Rendered r = render({c});
        const test::GreyImage page = test::renderPage(r.pdf, 0, dpi);
        // Payee: bold 11 pt placed by its top at (X + 0.8, P + 0.08); holder: bold 10 at (X, T).
        const struct {
            const char* where;
            double x, baseline, size;
        } spots[] = {{"payee", 1.3, 1.23 + 0.85 * 11 / 72, 11},
                     {"holder", 0.5, 0.25 + 0.85 * 10 / 72, 10}};
        for (const auto& at : spots) {
            const test::ReferenceInk ref = test::renderReference(bold, row.visual, at.size, dpi);
            const test::InkComparison cmp =
                test::compareInk(page, ref, at.x, at.baseline, dpi, at.size);
            // gtest evaluates a streamed message only when the assertion fails, so saveInkPair
            // runs only for a mismatch.
            EXPECT_TRUE(cmp.matches)
                << row.name << " as " << at.where << ": " << cmp.detail.toStdString()
                << test::saveInkPair(
                       page, ref, cmp, at.x, at.baseline, dpi,
                       QStringLiteral("check-ink-%1-%2")
                           .arg(QString::fromUtf8(row.name), QString::fromUtf8(at.where)))
                       .toStdString();
        }
    }
}

// A short Cyrillic payee still prints and extracts, while the whole PDF stays under 40 KB.
TEST_F(CheckRenderer, ACheckWithOneCyrillicNameStaysSmall) {
    CheckData c = sampleCheck();
    c.payee = QStringLiteral("Юлия Ёлкина");
    const Rendered r = render({c});
    // The subset holds the glyphs drawn; the whole face would be well over 100 KB.
    EXPECT_LT(r.pdf.size(), 40 * 1024);
    EXPECT_TRUE(r.text.find(QStringLiteral("Ёлкина")).has_value());
}

// checkPrintable refuses text with characters no available font can draw and names them in the
// message. renderChecks refuses the same way, with the same message. An emoji in the bank name is
// refused, while Polish letters are accepted.
TEST_F(CheckRenderer, CharactersNoFontHasAreRefusedAndNamed) {
    CheckData c = sampleCheck();
    c.payee = QStringLiteral("山田 Taro");
    const QString want = QStringLiteral("The payee has characters that cannot be printed: 山 田");
    try {
        checkPrintable(c);
        ADD_FAILURE() << "no refusal";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), want);
    }
    try {
        renderChecks({c}, PaperConfig{});
        ADD_FAILURE() << "no refusal";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), want);
    }
    c = sampleCheck();
    c.account.bankName = QStringLiteral("Bank 🙂");
    EXPECT_THROW(checkPrintable(c), UserError);
    c.account.bankName = QStringLiteral("Banque Łódź");
    EXPECT_NO_THROW(checkPrintable(c));
}

// One name, three address lines and the phone still fit at normal sizes. The phone is 8 pt at T +
// 0.16 + 3 x 0.125 and the name stays at T.
TEST_F(CheckRenderer, OneNameThreeLinesAndPhoneFitAtNormalSizes) {
    CheckData c = sampleCheck();
    c.account.holderLines = {QStringLiteral("123 Main St"), QStringLiteral("Apt 4"),
                             QStringLiteral("Springfield, IL 62701")};
    const Rendered r = render({c});
    const PdfWord phone = r.text.one(QStringLiteral("(555)"));
    EXPECT_NEAR(placedTop(phone, 8), 0.25 + 0.16 + 3 * 0.125, kTol);
    EXPECT_NEAR(phone.yMax - phone.yMin, (0.718 + 0.207) * 8 / 72.0, 0.002);
    EXPECT_NEAR(placedTop(r.text.one(QStringLiteral("John")), 10), 0.25, kTol);
}

// A larger top margin pushes the bank block down to K = 2.07 and leaves it too little room. The
// name drops to 8.5 pt and the lines to 7.5 pt, with 0.14 and 0.12 in steps.
TEST_F(CheckRenderer, BankBlockTurnsCompactWhenTheTopMarginGrows) {
    CheckData c = sampleCheck();
    PaperConfig p;
    p.marginTop = 0.35;  // K = 2.07, room 0.38 < 0.16 + 2 x 0.14
    const Rendered r = render({c}, p);
    const PdfWord name = r.text.one(QStringLiteral("First"));
    EXPECT_NEAR(placedTop(name, 8.5), 2.07, kTol);
    EXPECT_NEAR(name.yMax - name.yMin, (0.718 + 0.207) * 8.5 / 72.0, 0.002);
    const PdfWord l1 = r.text.one(QStringLiteral("Plaza")),
                  l2 = r.text.one(QStringLiteral("Chicago,"));
    EXPECT_NEAR(placedTop(l1, 7.5), 2.07 + 0.14, kTol);
    EXPECT_NEAR(placedTop(l2, 7.5), 2.07 + 0.14 + 0.12, kTol);
    EXPECT_NEAR(l2.yMax - l2.yMin, (0.718 + 0.207) * 7.5 / 72.0, 0.002);
}

// The website shares the first bank line's row and starts 0.2 in after that line. The line's width
// is measured with a PdfDocument set to 8 pt.
TEST_F(CheckRenderer, WebsiteStandsBesideTheFirstBankLine) {
    CheckData c = sampleCheck();
    c.account.bankWebsite = QStringLiteral("prairie.example.com");
    const Rendered r = render({c});
    PdfDocument measure;
    measure.setFontSize(8);
    const double lineWidth = measure.textWidth(QStringLiteral("1 Bank Plaza"));
    const PdfWord site = r.text.one(QStringLiteral("prairie.example.com"));
    EXPECT_NEAR(site.xMin, 0.5 + lineWidth + 0.2, kTol);
    EXPECT_NEAR(placedTop(site, 8), 1.97 + 0.16, kTol);
}

// A zero amount still prints a figure, and its words line is padded with asterisks.
TEST_F(CheckRenderer, ZeroAmountFillsTheLineWithAsterisks) {
    CheckData c = sampleCheck();
    c.amountCents = 0;
    const Rendered r = render({c});
    EXPECT_TRUE(r.text.find(QStringLiteral("**0.00**")).has_value());
    // Line 6.7 in; "Zero and 00/100 " is 7616/1000 em, "*" 389/1000 em at 10 pt:
    // (6.7 - 1.05778) / 0.05403 = 104.4 -> 104 fit, one fewer drawn.
    EXPECT_TRUE(r.text.pageText(0).contains(QStringLiteral("Zero and 00/100 ") +
                                            QString(103, QLatin1Char('*'))));
    EXPECT_FALSE(r.text.pageText(0).contains(QString(104, QLatin1Char('*'))));
}

// asteriskFill counts the asterisks to draw after a text within a width. 200 W's overflow 6.7 in
// and give 0, not a negative count. An empty text with room for exactly three asterisks gives 2,
// one fewer than fit.
TEST_F(CheckRenderer, AsteriskFillNeverGoesBelowZero) {
    PdfDocument doc;
    EXPECT_EQ(asteriskFill(doc, QString(200, QLatin1Char('W')), 6.7), 0);
    EXPECT_EQ(asteriskFill(doc, QString(), 389 * 10 / 1000.0 / 72 * 3), 2);
}

// The fractional routing shows by default and hides when showFractional is off. When it is empty,
// no word lies right of 7.0 in between 0.3 and 0.6 in.
TEST_F(CheckRenderer, FractionalRoutingOnlyWhenAskedAndPresent) {
    const Rendered shown = render({sampleCheck()});
    EXPECT_TRUE(shown.text.find(QStringLiteral("12-345/6789")).has_value());
    PaperConfig off;
    off.showFractional = false;
    EXPECT_FALSE(render({sampleCheck()}, off).text.find(QStringLiteral("12-345/6789")).has_value());
    CheckData none = sampleCheck();
    none.account.fractionalRouting.clear();
    const Rendered r = render({none});
    for (const PdfWord& w : r.text.words)
        EXPECT_FALSE(w.xMax > 7.0 && w.yMin > 0.3 && w.yMax < 0.6) << w.text.toStdString();
}

// dateFormat is a pattern applied to the ISO date 2025-01-05.
TEST_F(CheckRenderer, DateFormats) {
    const struct {
        const char* format;
        const char* printed;
    } cases[] = {
        {"MM/dd/yyyy", "01/05/2025"}, {"M/d/yyyy", "1/5/2025"}, {"MMM d, yyyy", "Jan 5, 2025"}};
    for (const auto& c : cases) {
        PaperConfig p;
        p.dateFormat = QString::fromLatin1(c.format);
        const Rendered r = render({sampleCheck()}, p);
        EXPECT_TRUE(r.text.pageText(0).contains(QString::fromLatin1(c.printed))) << c.format;
    }
}

// clock.now is already March 2 in UTC while clock.day still holds March 1. The test check's date
// follows clock.now's UTC date.
TEST_F(CheckRenderer, TestCheckTexts) {
    env.clock.now =
        QDateTime(QDate(2025, 3, 2), QTime(1, 30), Qt::UTC);  // still March 1 in the Americas
    env.clock.day = QDate(2025, 3, 1);
    // testCheck builds a void check numbered 1001 for the given account, with the sample amount
    // and an "Alignment test" text on it.
    const CheckData c = testCheck(sampleAccount());
    EXPECT_EQ(c.checkNumber, 1001);
    EXPECT_EQ(c.date, QStringLiteral("2025-03-02"));
    EXPECT_TRUE(c.isVoid);
    const Rendered r = render({c});
    const QString text = r.text.pageText(0);
    EXPECT_TRUE(text.contains(QStringLiteral("VOID - TEST CHECK - VOID")));
    EXPECT_TRUE(text.contains(QStringLiteral("One Thousand Two Hundred Thirty-Four and 56/100")));
    EXPECT_TRUE(text.contains(QStringLiteral("Alignment test")));
    EXPECT_TRUE(text.contains(QStringLiteral("03/02/2025")));
    // The watermark's letters rise from left to right across the middle of the check.
    const PdfWord v = r.text.all(QStringLiteral("V")).front();
    // Letters set close together may be read back joined ("LE"). The watermark's letters are
    // the words whose boxes the rotation makes tall; it ends with the one ending in "E".
    PdfWord e;
    for (const PdfWord& w : r.text.words)
        if (w.text.endsWith(u'E') && w.yMax - w.yMin > 0.4 && w.xMax > e.xMax) e = w;
    EXPECT_LT(v.xMin, 2.5);
    EXPECT_GT(e.xMax, 6.0);
    // V lies over an inch lower on the page than the final E, so the watermark rises from left to
    // right.
    EXPECT_GT(v.yMin, e.yMin + 1.0);
}

// At 100 dpi, the darkest pixel in the watermark's band lies between 200 and 235, so it is light
// grey. The same area of a non-void check averages above 254.5, almost pure white.
TEST_F(CheckRenderer, WatermarkIsFaintAndOnlyOnVoidChecks) {
    CheckData c = sampleCheck();
    c.isVoid = true;
    int w = 0, h = 0;
    const QByteArray px = test::renderPdfGray(render({c}).pdf, 0, 100, &w, &h);
    // The darkest pixel of the watermark's band (clear of the other texts) is light grey.
    int darkest = 255;
    for (int y = int(1.9 * 100); y < int(2.4 * 100); ++y)
        for (int x = int(2.8 * 100); x < int(3.6 * 100); ++x)
            darkest = std::min(darkest, int(static_cast<unsigned char>(px[y * w + x])));
    EXPECT_GT(darkest, 200);
    EXPECT_LT(darkest, 235);
    const QByteArray plain = test::renderPdfGray(render({sampleCheck()}).pdf, 0, 100, &w, &h);
    EXPECT_GT(meanGrey(plain, w, 100, 2.8, 1.9, 3.6, 2.4), 254.5);
}

TEST_F(CheckRenderer, WatermarkStaysOutOfTheMicrClearBand) {
    // The bottom 5/8 in of each check holds the MICR line and nothing else: a VOID check and the
    // same check without the watermark have the same pixels there, on all three zones.
    CheckData c = sampleCheck();
    const QList<CheckData> plain{c, c, c};
    c.isVoid = true;
    const QList<CheckData> voided{c, c, c};
    constexpr int dpi = 150;
    int w = 0, h = 0;
    const QByteArray a = test::renderPdfGray(render(plain).pdf, 0, dpi, &w, &h);
    const QByteArray b = test::renderPdfGray(render(voided).pdf, 0, dpi, &w, &h);
    // Compares, byte for byte across the full width, the rows from 5/8 in above each zone's bottom
    // edge down to the edge.
    for (double zone : {0.0, 3.5, 7.0}) {
        int differing = 0;
        for (int y = int((zone + 3.5 - 0.625) * dpi); y < int((zone + 3.5) * dpi); ++y)
            for (int x = 0; x < w; ++x)
                if (a[y * w + x] != b[y * w + x]) ++differing;
        EXPECT_EQ(differing, 0) << "zone at " << zone;
        // The watermark is still there, just above the band.
        EXPECT_LT(meanGrey(b, w, dpi, 1.0, zone + 1.0, 7.5, zone + 2.8),
                  meanGrey(a, w, dpi, 1.0, zone + 1.0, 7.5, zone + 2.8) - 1);
    }
}

// micrBaselineAboveEdge is the margin minus 0.85 x font size in inches: 0.33 - 0.1417 = 0.1883.
// The table shows a warning for the edge grid and for baselines more than 0.03 in away from 3/16 =
// 0.1875.
TEST_F(CheckRenderer, MicrPlacementOffTheBandIsNamed) {
    struct Row {
        double margin, size;
        const char* grid;
        double baseline;
        bool warns;
    } table[] = {
        {0.33, 12, "standard", 0.33 - 0.85 * 12 / 72, false},    // the standard placement
        {0.5, 12, "standard", 0.5 - 0.85 * 12 / 72, true},       // a setting from before the grid
        {0.355, 12, "standard", 0.355 - 0.85 * 12 / 72, false},  // 0.213: inside 0.03
        {0.37, 12, "standard", 0.37 - 0.85 * 12 / 72, true},     // 0.228: outside
        {0.33, 12, "edge", 0.33 - 0.85 * 12 / 72, true},
    };
    for (const Row& r : table) {
        PaperConfig p;
        p.micrBottomMargin = r.margin;
        p.micrFontSize = r.size;
        p.micrGrid = QString::fromLatin1(r.grid);
        EXPECT_NEAR(micrBaselineAboveEdge(p), r.baseline, 1e-9);
        EXPECT_EQ(!micrPlacementWarning(p).isEmpty(), r.warns) << r.margin << " " << r.grid;
    }
    PaperConfig old;
    old.micrBottomMargin = 0.5;
    // 0.5 - 0.1417 = 0.3583 in, written to three places in the message.
    EXPECT_EQ(micrPlacementWarning(old),
              QStringLiteral("The MICR baseline falls 0.358 in above the check's bottom edge, "
                             "outside 3/16 in \u00b1 0.03 in where banks read it."));
    // The printed line agrees: its characters stand on the baseline the warning names.
    const Rendered r = render({sampleCheck()}, old);
    expectMicrLine(r.text, 0, sampleCheck(), 0, 3.5 - 0.358);
}

// A black signature image fills its box: the mean grey inside is under 10, and just above the box
// it is over 250. A bad image is skipped, and the rest of the check still renders.
TEST_F(CheckRenderer, SignatureFillsItsBoxAndABadImageIsSkipped) {
    CheckData c = sampleCheck();
    c.account.signatureDataUrl = blackPngDataUrl();
    int w = 0, h = 0;
    const QByteArray px = test::renderPdfGray(render({c}).pdf, 0, 100, &w, &h);
    // Box top-left (S + 0.5, M - 0.28) = (6.0, 2.22), 1.5 x 0.42.
    EXPECT_LT(meanGrey(px, w, 100, 6.03, 2.25, 7.47, 2.61), 10);
    EXPECT_GT(meanGrey(px, w, 100, 6.03, 2.12, 7.47, 2.2), 250);
    c.account.signatureDataUrl =
        QStringLiteral("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB");
    const Rendered r = render({c});
    EXPECT_TRUE(r.text.find(QStringLiteral("AUTHORIZED")).has_value());
}

// With resources pointed at an empty directory, the MICR font cannot load. The PDF then uses
// Courier and has no E13B font.
TEST_F(CheckRenderer, CourierStandsInWhenTheFontCannotBeHad) {
    QTemporaryDir noResources;
    env.paths.resources = noResources.path();
    const CheckData c = sampleCheck();
    const Rendered r = render({c});
    EXPECT_FALSE(r.micrLoaded);
    bool courier = false, micr = false;
    for (const auto& f : test::pdfFonts(r.pdf)) {
        courier = courier || f.name == QLatin1String("Courier");
        micr = micr || f.name.contains(QLatin1String("E13B"));
    }
    EXPECT_TRUE(courier);
    EXPECT_FALSE(micr);
    // Courier's 0.1 in characters still sit centred in the cells: the on-us field's first
    // character in position 21, its closing symbol in position 14.
    const PdfWord onUs = r.text.one(QStringLiteral("12D3456C"));
    // Position 21's right edge lies 5/16 + 20/8 = 2.8125 in from the right edge, and position 14's
    // lies 1.9375 in. Moving half a cell in to the centre and half a 0.1 in character out gives
    // the word's two ends.
    EXPECT_NEAR(onUs.xMin, 8.5 - 2.8125 - 0.0625 - 0.05, 0.005);
    EXPECT_NEAR(onUs.xMax, 8.5 - 1.9375 - 0.0625 + 0.05, 0.005);
}

// A font file that exists but is not a font also leaves micrLoaded false.
TEST_F(CheckRenderer, UnusableFontBytesAlsoFallBack) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("resources/fonts")));
    QFile f(dir.filePath(QStringLiteral("resources/fonts/micr-e13b.ttf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a font");
    f.close();
    env.paths.resources = dir.path();
    EXPECT_FALSE(render({sampleCheck()}).micrLoaded);
}

// A refusal in any check of the list propagates out of renderChecks as the same UserError, with no
// document returned. Here the refusal comes from the second check's 20-character account, or from
// an amount past the check limit.
TEST_F(CheckRenderer, RefusalsPassThroughWithoutADocument) {
    CheckData longAccount = sampleCheck();
    longAccount.account.accountNumber = QStringLiteral("12345678901234567890");
    try {
        renderChecks({sampleCheck(), longAccount}, PaperConfig{});
        FAIL() << "expected a refusal";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "Account number too long for the MICR on-us field");
    }
    CheckData huge = sampleCheck();
    huge.amountCents = 100000000000;
    try {
        renderChecks({huge}, PaperConfig{});
        FAIL() << "expected a refusal";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "amount too large for a check");
    }
}

// An empty list still yields a one-page PDF with no text.
TEST_F(CheckRenderer, EmptyListGivesOneBlankPage) {
    const Rendered r = render({});
    EXPECT_EQ(r.text.pages.size(), 1);
    EXPECT_TRUE(r.text.words.isEmpty());
}

// Writes a PNG of a three-check sheet for a person to look at. The sheet has signatures, a
// website, a co-holder on the second check and a test check third. The test only checks that the
// file exists.
TEST_F(CheckRenderer, SheetOfThreeForReview) {
    QList<CheckData> checks;
    for (int i = 0; i < 3; ++i) {
        CheckData c = sampleCheck(1001 + i);
        c.account.signatureDataUrl = blackPngDataUrl();
        c.account.bankWebsite = QStringLiteral("prairie.example.com");
        checks << c;
    }
    checks[1].account.coHolders = {{QStringLiteral("and"), QStringLiteral("Jane Smith")}};
    checks[2] = testCheck(checks[2].account);
    RenderedChecks r = renderChecks(checks, PaperConfig{});
    const QString png =
        test::savePdfPagePng(r.doc.toBytes(), QStringLiteral("checks-sheet-of-three"), 0, 100);
    EXPECT_TRUE(QFile::exists(png));
}
