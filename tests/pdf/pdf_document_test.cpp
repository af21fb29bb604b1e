/*
 * Checks the PDF writer through the file it produces. Each test builds a PdfDocument, draws in
 * inches with the origin at the top left, and calls toBytes. It then reads the result back either
 * as positioned words through extractPdfText or as a grey raster through renderPdfGray. Geometry
 * is therefore checked as a reader of the file sees it, not as the writer believes it drew.
 * Refused input (bad fonts, bad images, undrawable text, libharu errors) must leave the document
 * still drawable and savable.
 */
#include "core/pdf/pdf_document.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

#include "core/platform/errors.h"
#include "support/pdf_text.h"

using namespace tallivo;
using tallivo::test::extractPdfText;
using tallivo::test::PdfWord;

namespace {

// 0.003 in is 0.216 pt, roughly a fifth of a point.
constexpr double kTol = 0.003;  // inches; poppler reports positions to 1/1000000 pt
// Poppler's ascent and descent of the standard Helvetica, as fractions of the type size.
constexpr double kHelvAscent = 0.718;

// Poppler's yMin is the top of the word box, measured down the page in inches. Adding the ascent
// moves down to the baseline. At 12 pt that is 0.718 * 12 / 72 = 0.1197 in.
double baselineOf(const PdfWord& w, double size) { return w.yMin + kHelvAscent * size / 72.0; }

// A failed open is only recorded, and the function still returns whatever readAll gives. Later
// checks on the font then fail with their own messages.
QByteArray micrFontBytes() {
    QFile f(QStringLiteral(TALLIVO_SOURCE_DIR "/resources/fonts/micr-e13b.ttf"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// Encodes the image into memory and wraps it as a base64 data URL. Any format other than PNG is
// labelled image/jpeg; only PNG and JPEG are passed here.
QString dataUrl(const QImage& img, const char* format) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, format));
    const QString mime = QString::fromLatin1(format).toLower() == QLatin1String("png")
                             ? QStringLiteral("image/png")
                             : QStringLiteral("image/jpeg");
    return QStringLiteral("data:") + mime + QStringLiteral(";base64,") +
           QString::fromLatin1(bytes.toBase64());
}

// Mean grey (0 black .. 255 white) of a box given in inches on a page rendered at dpi.
double meanGrey(const QByteArray& px, int w, int dpi, double x0, double y0, double x1, double y1) {
    // px holds one grey byte per pixel, in rows of width w. Box edges are truncated to pixel
    // indices: at 100 dpi, 1.03 to 2.47 in covers columns 103 to 246. An empty box returns -1,
    // which fails every "brighter than" check.
    long sum = 0, n = 0;
    for (int y = int(y0 * dpi); y < int(y1 * dpi); ++y)
        for (int x = int(x0 * dpi); x < int(x1 * dpi); ++x) {
            sum += static_cast<unsigned char>(px[y * w + x]);
            ++n;
        }
    return n ? double(sum) / n : -1;
}

}  // namespace

// A new document already has one portrait letter page. addPage makes the new page current, and
// setPage chooses which page later drawing goes to.
TEST(PdfDocument, LetterPagesInBothOrientations) {
    PdfDocument doc;
    EXPECT_EQ(doc.pageCount(), 1);
    EXPECT_DOUBLE_EQ(doc.pageWidth(), 8.5);
    doc.addPage(PageOrientation::Landscape);
    EXPECT_EQ(doc.pageCount(), 2);
    EXPECT_EQ(doc.currentPage(), 1);
    EXPECT_DOUBLE_EQ(doc.pageWidth(), 11.0);
    EXPECT_DOUBLE_EQ(doc.pageHeight(), 8.5);
    doc.setFontSize(10);
    doc.text(QStringLiteral("landscape"), 1, 1);
    doc.setPage(0);
    doc.text(QStringLiteral("portrait"), 1, 1);
    // Only indices 0 to pageCount() - 1 are accepted; 2 is one past the end.
    EXPECT_THROW(doc.setPage(2), PdfError);

    const auto t = extractPdfText(doc.toBytes());
    ASSERT_EQ(t.pages.size(), 2);
    EXPECT_NEAR(t.pages[0].width, 8.5, 1e-6);
    EXPECT_NEAR(t.pages[0].height, 11.0, 1e-6);
    EXPECT_NEAR(t.pages[1].width, 11.0, 1e-6);
    EXPECT_NEAR(t.pages[1].height, 8.5, 1e-6);
    EXPECT_EQ(t.one(QStringLiteral("portrait")).page, 0);
    EXPECT_EQ(t.one(QStringLiteral("landscape")).page, 1);
}

// textWidth sums the standard per-1000 glyph widths, scales them by the size, and converts points
// to inches. For Hello at 10 pt: 722+556+222+222+556 = 2278, so 2278 * 10 / 1000 / 72 = 0.316 in.
TEST(PdfDocument, TextWidthUsesTheStandardFontMetrics) {
    PdfDocument doc;
    doc.setFont(QStringLiteral("Helvetica"));
    doc.setFontSize(10);
    // Helvetica widths: H 722, e 556, l 222, o 556 per 1000.
    EXPECT_NEAR(doc.textWidth(QStringLiteral("Hello")), 2278 * 10 / 1000.0 / 72, 1e-9);
    // The family name is matched regardless of case, and Bold switches to the bold metrics.
    doc.setFont(QStringLiteral("helvetica"), FontStyle::Bold);  // H 722 e 556 l 278 o 611
    EXPECT_NEAR(doc.textWidth(QStringLiteral("Hello")), 2445 * 10 / 1000.0 / 72, 1e-9);
    doc.setFont(QStringLiteral("Courier"));
    doc.setFontSize(12);
    // Courier is monospaced at 600 per 1000, so four letters at 12 pt give 4 * 0.6 * 12 / 72 = 0.4
    // in.
    EXPECT_NEAR(doc.textWidth(QStringLiteral("abcd")), 4 * 0.6 * 12 / 72, 1e-9);
    // Multi-line text measures as its widest line, here abcd.
    EXPECT_NEAR(doc.textWidth(QStringLiteral("ab\nabcd\nc")), 4 * 0.6 * 12 / 72, 1e-9);
    // An unknown family throws rather than falling back to another font.
    EXPECT_THROW(doc.setFont(QStringLiteral("NoSuchFamily")), PdfError);
}

struct AlignCase {
    TextAlign align;
    TextAnchor anchor;
    const char* word;
};

// Run once for each alignment and anchor pair. Each pair uses a distinct word, so t.one finds
// exactly one match.
class PdfTextPlacement : public ::testing::TestWithParam<AlignCase> {};

TEST_P(PdfTextPlacement, PlacesTextByTopOrBaselineAndAlignment) {
    const AlignCase c = GetParam();
    PdfDocument doc;
    doc.setFont(QStringLiteral("Helvetica"));
    doc.setFontSize(12);
    const double x = 4.0, y = 2.0;
    const QString word = QString::fromLatin1(c.word);
    const double w = doc.textWidth(word);
    doc.text(word, x, y, {c.align, c.anchor, 0});
    const auto t = extractPdfText(doc.toBytes());
    const PdfWord got = t.one(word);
    // A Top anchor puts the baseline 0.85 of the size below y: at 12 pt that is 2.0 + 0.1417 =
    // 2.1417 in. A Baseline anchor puts it at y itself.
    const double wantBaseline = c.anchor == TextAnchor::Top ? y + 0.85 * 12 / 72 : y;
    EXPECT_NEAR(baselineOf(got, 12), wantBaseline, kTol);
    const double wantLeft = c.align == TextAlign::Left     ? x
                            : c.align == TextAlign::Center ? x - w / 2
                                                           : x - w;
    EXPECT_NEAR(got.xMin, wantLeft, kTol);
    // The drawn width matches textWidth, so layout that relies on textWidth lands where poppler
    // sees the glyphs.
    EXPECT_NEAR(got.xMax - got.xMin, w, kTol);
}

INSTANTIATE_TEST_SUITE_P(
    AllAlignments, PdfTextPlacement,
    ::testing::Values(AlignCase{TextAlign::Left, TextAnchor::Top, "Left"},
                      AlignCase{TextAlign::Center, TextAnchor::Top, "Centre"},
                      AlignCase{TextAlign::Right, TextAnchor::Top, "Right"},
                      AlignCase{TextAlign::Left, TextAnchor::Baseline, "LeftBase"},
                      AlignCase{TextAlign::Center, TextAnchor::Baseline, "CentreBase"},
                      AlignCase{TextAlign::Right, TextAnchor::Baseline, "RightBase"}));

// With the default options the first baseline sits 0.85 * 10 = 8.5 pt below y. Each further line
// is 1.15 * 10 = 11.5 pt lower, and every line is right-aligned to 6.0 on its own.
TEST(PdfDocument, MultiLineTextStepsOnePointOneFiveSizesAndAlignsEachLine) {
    PdfDocument doc;
    doc.setFontSize(10);
    doc.text(QStringLiteral("First\nSecondLine\nThird"), 6.0, 1.0, {TextAlign::Right});
    const auto t = extractPdfText(doc.toBytes());
    const auto a = t.one(QStringLiteral("First")), b = t.one(QStringLiteral("SecondLine")),
               c = t.one(QStringLiteral("Third"));
    EXPECT_NEAR(baselineOf(a, 10), 1.0 + 8.5 / 72, kTol);
    EXPECT_NEAR(baselineOf(b, 10) - baselineOf(a, 10), 11.5 / 72, kTol);
    EXPECT_NEAR(baselineOf(c, 10) - baselineOf(b, 10), 11.5 / 72, kTol);
    for (const auto& w : {a, b, c}) EXPECT_NEAR(w.xMax, 6.0, kTol);
}

// Rotation is in degrees, anticlockwise. At 90 the word's length shows up as the height of its
// box.
TEST(PdfDocument, RotatedTextRunsAlongItsAngle) {
    PdfDocument doc;
    doc.setFontSize(20);
    const double w = doc.textWidth(QStringLiteral("Upwards"));
    doc.text(QStringLiteral("Upwards"), 3.0, 6.0, {TextAlign::Left, TextAnchor::Baseline, 90});
    const auto t = extractPdfText(doc.toBytes());
    const auto up = t.one(QStringLiteral("Upwards"));
    // Anticlockwise by 90 degrees the text climbs the page from its anchor.
    EXPECT_NEAR(up.yMax, 6.0, kTol);
    EXPECT_NEAR(up.yMax - up.yMin, w, kTol);
    // At 20 pt, 0.4 in leaves room for the glyph height, which is about 0.28 in for the type size.
    EXPECT_LT(up.xMax - up.xMin, 0.4);
    EXPECT_NEAR(up.xMax, 3.0, 0.06);  // the ascent lies left of the baseline
}

// toWinAnsi composes a decomposed accent into one character and maps typographic punctuation and
// the euro sign to single bytes. Each character it cannot map becomes one '?'. That includes an
// emoji, although it is two UTF-16 units, and a tab.
TEST(PdfDocument, WinAnsiConversion) {
    struct Case {
        QString in;
        QByteArray out;
    } cases[] = {
        {QStringLiteral("Caf\u00e9"), QByteArray("Caf\xe9")},
        {QStringLiteral("Cafe\u0301"), QByteArray("Caf\xe9")},  // decomposed accent
        {QStringLiteral("a\u2014b"), QByteArray("a\x97"
                                                "b")},
        {QStringLiteral("\u2026"), QByteArray("\x85")},
        {QStringLiteral("\u00b7"), QByteArray("\xb7")},
        {QStringLiteral("1\u20132"), QByteArray("1\x96"
                                                "2")},
        {QStringLiteral("\u00c5ngstr\u00f6m \u00d1"), QByteArray("\xc5ngstr\xf6m \xd1")},
        {QStringLiteral("\u20ac5"), QByteArray("\x80"
                                               "5")},
        {QStringLiteral("\u4e2d\U0001F600x"), QByteArray("??x")},
        {QStringLiteral("tab\there"), QByteArray("tab?here")},
    };
    // On a mismatch the input text is printed with the failure.
    for (const auto& c : cases) EXPECT_EQ(toWinAnsi(c.in), c.out) << c.in.toStdString();
}

TEST(PdfDocument, AccentsAndPunctuationReachThePage) {
    PdfDocument doc;
    doc.setFontSize(10);
    doc.text(QStringLiteral("Jos\u00e9 \u2014 na\u00efve\u2026 a\u00b7b 1\u20132"), 1, 1);
    // A character no font has is refused, never printed as '?'.
    EXPECT_THROW(doc.text(QStringLiteral("a \u4e2d"), 1, 2), UserError);
    // The page holds exactly the first string, so the refused call drew nothing.
    const auto t = extractPdfText(doc.toBytes());
    EXPECT_EQ(t.pageText(0), QStringLiteral("Jos\u00e9 \u2014 na\u00efve\u2026 a\u00b7b 1\u20132"));
}

// Every glyph of this font is 0.125 in wide at 12 pt, so four digits drawn at x 2.0 end at 2.5.
// The family name given is used only to select the font; the PDF lists the face under its own
// name.
TEST(PdfDocument, EmbedsTrueTypeFromBytesUnderAFamilyName) {
    PdfDocument doc;
    ASSERT_TRUE(doc.addTrueTypeFont(micrFontBytes(), QStringLiteral("GnuMICR")));
    doc.setFont(QStringLiteral("GnuMICR"));
    doc.setFontSize(12);
    EXPECT_NEAR(doc.textWidth(QStringLiteral("0123ACD")), 7 * 0.125, 1e-9);
    doc.text(QStringLiteral("0123"), 2.0, 3.0);
    const QByteArray pdf = doc.toBytes();
    const auto t = extractPdfText(pdf);
    const auto w = t.one(QStringLiteral("0123"));
    EXPECT_NEAR(w.xMin, 2.0, kTol);
    EXPECT_NEAR(w.xMax, 2.5, kTol);
    bool embedded = false;
    // Keeps the embedded flag of the last font whose name and type match.
    for (const auto& f : test::pdfFonts(pdf))
        if (f.name.contains(QLatin1String("TallivoE13B")) && f.type == QLatin1String("TrueType"))
            embedded = f.embedded;
    EXPECT_TRUE(embedded);
}

TEST(PdfDocument, RefusedFontBytesLeaveTheDocumentUsable) {
    PdfDocument doc;
    // Bad bytes make addTrueTypeFont return false instead of throwing.
    EXPECT_FALSE(doc.addTrueTypeFont(QByteArray(), QStringLiteral("Empty")));
    EXPECT_FALSE(
        doc.addTrueTypeFont(QByteArray("definitely not a font file"), QStringLiteral("Bad")));
    const QByteArray font = micrFontBytes();
    // Cut lengths from inside the 12-byte header up to half the file must all be rejected.
    for (int cut : {4, 11, 12, 60, 100, 400, int(font.size()) / 2})
        EXPECT_FALSE(doc.addTrueTypeFont(font.left(cut), QStringLiteral("Cut"))) << cut;
    EXPECT_FALSE(doc.addTrueTypeFont(QByteArray("not a font"), QStringLiteral("Short")));
    QByteArray badOffset = font;  // first table said to lie far past the end of the file
    // Byte 20 is the high byte of the first table record's offset (12-byte header, then tag and
    // checksum). Setting it to 0x7f points the table near 2 GB into the file.
    badOffset[12 + 8] = char(0x7f);
    EXPECT_FALSE(doc.addTrueTypeFont(badOffset, QStringLiteral("Offset")));
    // A font that was refused is not registered under its family name.
    EXPECT_THROW(doc.setFont(QStringLiteral("Bad")), PdfError);
    doc.setFont(QStringLiteral("Courier"));
    doc.text(QStringLiteral("still"), 1, 1);
    EXPECT_EQ(extractPdfText(doc.toBytes()).pageText(0), QStringLiteral("still"));
}

TEST(PdfDocument, LibharuErrorsBecomeExceptionsAndTheDocumentRecovers) {
    PdfDocument doc;
    // With nothing saved, the restore error from libharu is thrown as PdfError. The rest of this
    // test shows the document still draws and saves afterwards.
    EXPECT_THROW(doc.restoreGraphicsState(), PdfError);  // nothing saved
    doc.setFontSize(10);
    doc.text(QStringLiteral("after"), 1, 1);
    doc.line(1, 2, 2, 2);
    EXPECT_EQ(extractPdfText(doc.toBytes()).pageText(0), QStringLiteral("after"));
}

// At 100 dpi a letter page is 850 px wide. The image box spans y 1.0 to 1.42 in, so the samples
// just inside it must be dark. The samples below and to the right must be white, which shows the
// 4:1 source was stretched to the box rather than letterboxed.
TEST(PdfDocument, ImagesFromDataUrlsFillTheirBox) {
    QImage black(40, 10, QImage::Format_RGB32);
    black.fill(Qt::black);
    for (const char* format : {"PNG", "JPEG"}) {
        PdfDocument doc;
        EXPECT_TRUE(doc.image(dataUrl(black, format), 1.0, 1.0, 1.5, 0.42)) << format;
        int w = 0, h = 0;
        const QByteArray px = test::renderPdfGray(doc.toBytes(), 0, 100, &w, &h);
        ASSERT_EQ(w, 850);
        // Stretched to 1.5 x 0.42 in regardless of the 4:1 source.
        EXPECT_LT(meanGrey(px, w, 100, 1.03, 1.03, 2.47, 1.39), 20) << format;
        EXPECT_GT(meanGrey(px, w, 100, 1.0, 1.45, 2.5, 1.6), 250) << format;
        EXPECT_GT(meanGrey(px, w, 100, 2.53, 1.0, 3.0, 1.42), 250) << format;
    }
}

// The left half is opaque black and the right half is fully clear. A white right half shows the
// alpha channel reached the page instead of rendering as black.
TEST(PdfDocument, TransparentPngKeepsItsTransparency) {
    QImage img(20, 20, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x) img.setPixel(x, y, qRgba(0, 0, 0, 255));
    PdfDocument doc;
    ASSERT_TRUE(doc.image(dataUrl(img, "PNG"), 1, 1, 2, 2));
    int w = 0, h = 0;
    const QByteArray px = test::renderPdfGray(doc.toBytes(), 0, 50, &w, &h);
    EXPECT_LT(meanGrey(px, w, 50, 1.1, 1.1, 1.9, 2.9), 20);
    EXPECT_GT(meanGrey(px, w, 50, 2.1, 1.1, 2.9, 2.9), 245);
}

// The header says 1.3 unless a feature needs 1.4. Fill opacity does; an opaque image, which needs
// no soft mask, does not.
TEST(PdfDocument, DeclaresTheVersionOfTheFeaturesItUses) {
    PdfDocument plain;
    plain.setFontSize(10);
    plain.text(QStringLiteral("plain"), 1, 1);
    EXPECT_TRUE(plain.toBytes().startsWith("%PDF-1.3\n"));

    PdfDocument faint;
    faint.saveGraphicsState();
    faint.setFillOpacity(0.15);
    faint.rect(1, 1, 1, 1, RectStyle::Fill);
    faint.restoreGraphicsState();
    EXPECT_TRUE(faint.toBytes().startsWith("%PDF-1.4\n"));

    QImage opaque(20, 20, QImage::Format_RGB32);
    opaque.fill(Qt::black);
    PdfDocument picture;
    ASSERT_TRUE(picture.image(dataUrl(opaque, "PNG"), 1, 1, 1, 1));
    EXPECT_TRUE(picture.toBytes().startsWith("%PDF-1.3\n"));
}

// Rows 80 to 90 of 170, in a 0.85-in-high box, put the bar about 0.40 to 0.45 in below the top.
// Its alpha alone is 102000 bytes, so a file under 25500 bytes means the mask was compressed.
TEST(PdfDocument, SoftMaskIsCompressedAndTheFileSaysPdf14) {
    // A large, mostly clear signature: its alpha channel alone is 600 x 170 bytes.
    QImage img(600, 170, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int x = 20; x < 580; ++x)
        for (int y = 80; y < 90; ++y) img.setPixel(x, y, qRgba(0, 0, 0, 255));
    PdfDocument doc;
    ASSERT_TRUE(doc.image(dataUrl(img, "PNG"), 1, 1, 3, 0.85));
    const QByteArray pdf = doc.toBytes();
    EXPECT_TRUE(pdf.startsWith("%PDF-1.4\n"));
    EXPECT_LT(pdf.size(), 600 * 170 / 4);
    // Every stream is compressed: no image or mask is left in the clear.
    EXPECT_EQ(pdf.count("/FlateDecode"), pdf.count("endstream"));
    int w = 0, h = 0;
    const QByteArray px = test::renderPdfGray(pdf, 0, 50, &w, &h);
    // The band 0.05 to 0.3 in below the box top is above the bar and must stay white.
    EXPECT_GT(meanGrey(px, w, 50, 1.2, 1.05, 3.8, 1.3), 245);  // still transparent above the bar
}

// Each URL is corrupt, not base64, an unsupported type, not a data URL, or empty. image() returns
// false for every one, and later drawing still works.
TEST(PdfDocument, UndecodableImagesAreSkipped) {
    static const char kBadPng[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDRgarbage-and-more";
    const QByteArray badPng(kBadPng, sizeof kBadPng - 1);
    const QByteArray badJpeg("\xff\xd8\xff\xe0not really a jpeg");
    const QString cases[] = {
        QStringLiteral("data:image/png;base64,") + QString::fromLatin1(badPng.toBase64()),
        QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(badJpeg.toBase64()),
        QStringLiteral("data:image/png;base64,!!!not base64!!!"),
        QStringLiteral("data:image/gif;base64,R0lGODlhAQABAAAAACw="),
        QStringLiteral("https://example.com/sig.png"),
        QString(),
    };
    PdfDocument doc;
    for (const QString& url : cases) EXPECT_FALSE(doc.image(url, 1, 1, 1, 1)) << url.toStdString();
    doc.setFontSize(10);
    doc.text(QStringLiteral("drawn"), 1, 3);
    EXPECT_EQ(extractPdfText(doc.toBytes()).pageText(0), QStringLiteral("drawn"));
}

// 200 x 200 random RGB pixels are 120000 bytes that PNG cannot shrink. Twenty draws of the same
// URL may add only references, under 5000 bytes in all.
TEST(PdfDocument, TheSameImageIsEmbeddedOnce) {
    QImage noise(200, 200, QImage::Format_RGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) noise.setPixel(x, y, rng->generate());
    const QString url = dataUrl(noise, "PNG");
    PdfDocument once, many;
    once.image(url, 1, 1, 1, 1);
    for (int i = 0; i < 20; ++i) many.image(url, 1, 0.5 * i, 1, 0.4);
    const auto a = once.toBytes().size(), b = many.toBytes().size();
    EXPECT_GT(a, 100000);  // the noise does not compress
    EXPECT_LT(b - a, 5000);
}

// Black filled at opacity 0.15 over white renders as grey 255 * 0.85, about 217, and at 0.5 as
// about 128. After the restore the fill is fully opaque again and renders black.
TEST(PdfDocument, FillOpacityHoldsUntilTheStateIsRestored) {
    PdfDocument doc;
    doc.setFillGray(0);
    doc.saveGraphicsState();
    doc.setFillOpacity(0.15);
    doc.rect(1, 1, 1, 1, RectStyle::Fill);
    doc.setFillOpacity(0.5);
    doc.rect(3, 1, 1, 1, RectStyle::Fill);
    doc.setFillOpacity(0.15);  // the same opacity again reuses its state
    doc.rect(5, 1, 1, 1, RectStyle::Fill);
    doc.restoreGraphicsState();
    doc.rect(1, 3, 1, 1, RectStyle::Fill);
    int w = 0, h = 0;
    const QByteArray px = test::renderPdfGray(doc.toBytes(), 0, 50, &w, &h);
    EXPECT_NEAR(meanGrey(px, w, 50, 1.1, 1.1, 1.9, 1.9), 255 * 0.85, 4);
    EXPECT_NEAR(meanGrey(px, w, 50, 3.1, 1.1, 3.9, 1.9), 255 * 0.5, 4);
    EXPECT_NEAR(meanGrey(px, w, 50, 5.1, 1.1, 5.9, 1.9), 255 * 0.85, 4);
    EXPECT_LT(meanGrey(px, w, 50, 1.1, 3.1, 1.9, 3.9), 3);
}

TEST(PdfDocument, LinesAndRectanglesLandWhereAsked) {
    PdfDocument doc;
    // 0.02 in is 2 px at 100 dpi, centred on y 2.0, so the thin sample band below falls on the
    // line.
    doc.setLineWidth(0.02);
    doc.setDrawGray(0);
    doc.line(1.0, 2.0, 5.0, 2.0);
    doc.rect(1.0, 4.0, 2.0, 1.0);  // outline only
    doc.setFillRgb(1, 0, 0);       // red reads as grey 76 (0.299 x 255)
    doc.rect(4.0, 4.0, 1.0, 1.0, RectStyle::Fill);
    int w = 0, h = 0;
    const QByteArray px = test::renderPdfGray(doc.toBytes(), 0, 100, &w, &h);
    EXPECT_LT(meanGrey(px, w, 100, 1.1, 1.995, 4.9, 2.005), 60);
    EXPECT_GT(meanGrey(px, w, 100, 1.1, 2.05, 4.9, 2.1), 250);
    EXPECT_LT(meanGrey(px, w, 100, 1.995, 3.995, 2.005, 4.005), 80);  // top edge
    EXPECT_GT(meanGrey(px, w, 100, 1.2, 4.2, 2.8, 4.8), 250);         // hollow
    EXPECT_NEAR(meanGrey(px, w, 100, 4.1, 4.1, 4.9, 4.9), 76, 6);
}

// At 500 dpi the dash is 30 px on and 20 px off. Runs touching either end of the scan are left
// out, since the scan bounds and line ends can cut them short.
TEST(PdfDocument, DashPatternIsExactInInches) {
    PdfDocument doc;
    doc.setLineWidth(0.03);
    doc.setLineDash({0.06, 0.04});
    doc.line(1.0, 1.0, 7.0, 1.0);
    doc.setLineDash({});
    doc.line(1.0, 2.0, 7.0, 2.0);
    const int dpi = 500;
    int w = 0, h = 0;
    const QByteArray px = test::renderPdfGray(doc.toBytes(), 0, dpi, &w, &h);
    auto runs = [&](double yIn) {
        std::vector<int> on, off;
        const int y = int(yIn * dpi);
        bool dark = false;
        int len = 0;
        for (int x = int(1.0 * dpi); x < int(7.0 * dpi); ++x) {
            // A pixel darker than mid grey counts as part of a dash.
            const bool d = static_cast<unsigned char>(px[y * w + x]) < 128;
            if (d == dark) {
                ++len;
                continue;
            }
            // A change of colour closes the current run. len is 0 only before the first pixel.
            if (len) (dark ? on : off).push_back(len);
            dark = d;
            len = 1;
        }
        if (len) (dark ? on : off).push_back(len);
        return std::make_pair(on, off);
    };
    const auto [on, off] = runs(1.0);
    ASSERT_GE(on.size(), 55u);  // 6 in / 0.1 in = 60 dashes
    for (size_t i = 1; i + 1 < on.size(); ++i) EXPECT_NEAR(on[i], 0.06 * dpi, 2);
    for (size_t i = 1; i + 1 < off.size(); ++i) EXPECT_NEAR(off[i], 0.04 * dpi, 2);
    const auto [solidOn, solidOff] = runs(2.0);
    // An empty dash array returns to a solid line: one dark run of 6 in, that is 3000 px.
    ASSERT_EQ(solidOn.size(), 1u);  // the dash was reset
    EXPECT_NEAR(solidOn[0], 6.0 * dpi, 3);
}

// Moving a document keeps what it drew. toBytes can be called again and gives a file of the same
// size.
TEST(PdfDocument, BytesCanBeTakenMoreThanOnceAndDocumentsMove) {
    PdfDocument doc;
    doc.setFontSize(10);
    doc.text(QStringLiteral("moved"), 1, 1);
    PdfDocument moved(std::move(doc));
    const QByteArray a = moved.toBytes();
    const QByteArray b = moved.toBytes();
    EXPECT_TRUE(a.startsWith("%PDF-"));
    EXPECT_EQ(a.size(), b.size());
    EXPECT_EQ(extractPdfText(b).pageText(0), QStringLiteral("moved"));
}
