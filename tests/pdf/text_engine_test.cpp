// What the PDF writer draws for text beyond WinAnsi: every glyph as the font file draws it, right
// to left where the script reads so, in an embedded subset holding just what is drawn.

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/pdf/pdf_document.h"
#include "core/platform/errors.h"
#include "support/glyph_ink.h"
#include "support/pdf_text.h"

using namespace tallivo;
using tallivo::test::extractPdfText;
using tallivo::test::InkPiece;

namespace {

constexpr int kDpi = 300;

QString fontPath(bool bold) {
    return QStringLiteral(TALLIVO_SOURCE_DIR "/resources/fonts/") +
           (bold ? QStringLiteral("DejaVuSans-Bold.ttf") : QStringLiteral("DejaVuSans.ttf"));
}

// A line as typed (logical order) and as it must stand on the page: its pieces in visual order.
struct Case {
    const char* name;
    QString logical;
    QList<InkPiece> visual;
};

QList<Case> cases() {
    auto ltr = [](const char* s) { return InkPiece{QString::fromUtf8(s), false}; };
    auto rtl = [](const char* s) { return InkPiece{QString::fromUtf8(s), true}; };
    return {
        {"vietnamese", QStringLiteral("Nguyễn Văn Đức"), {ltr("Nguyễn Văn Đức")}},
        {"vietnamese_horn", QStringLiteral("Hưởng Đặng Thị Ngọc"), {ltr("Hưởng Đặng Thị Ngọc")}},
        {"cyrillic_yo", QStringLiteral("Юлия Ёлкина, ї ў"), {ltr("Юлия Ёлкина, ї ў")}},
        {"greek_tonos", QStringLiteral("Άννα Όλγα Ήρα Ώρα ό"), {ltr("Άννα Όλγα Ήρα Ώρα ό")}},
        {"polish", QStringLiteral("Łukasz Świętokrzyska 11"), {ltr("Łukasz Świętokrzyska 11")}},
        {"turkish", QStringLiteral("Ağaoğlu Finans Ğüneş"), {ltr("Ağaoğlu Finans Ğüneş")}},
        {"hebrew", QStringLiteral("שלום כהן"), {rtl("שלום כהן")}},
        {"arabic", QStringLiteral("محمد علي"), {rtl("محمد علي")}},
        // Latin and digits around right-to-left words: each keeps its own direction.
        {"latin_then_hebrew",
         QStringLiteral("Loan 42 שלום כהן"),
         {ltr("Loan 42 "), rtl("שלום כהן")}},
        {"arabic_then_digits", QStringLiteral("رقم 123"), {ltr("123 "), rtl("رقم")}},
        {"combining_mark", QStringLiteral("Zaka\u0301tko q\u0303"), {ltr("Zakátko q\u0303")}},
    };
}

struct Drawn {
    QByteArray pdf;
    double size = 14;
};

// Every case on one page, one per line at x 0.5 in, baselines 0.5 in apart from 1 in.
Drawn drawCases(FontStyle style) {
    PdfDocument doc;
    doc.setFont(QStringLiteral("Helvetica"), style);
    doc.setFontSize(14);
    const auto all = cases();
    for (qsizetype i = 0; i < all.size(); ++i)
        doc.text(all[i].logical, 0.5, 1.0 + 0.5 * double(i),
                 {TextAlign::Left, TextAnchor::Baseline, 0});
    return {doc.toBytes(), 14};
}

}  // namespace

TEST(TextEngine, EveryGlyphIsDrawnAsTheFontFileDrawsIt) {
    for (FontStyle style : {FontStyle::Normal, FontStyle::Bold}) {
        const bool bold = style == FontStyle::Bold;
        const Drawn d = drawCases(style);
        const test::GreyImage page = test::renderPage(d.pdf, 0, kDpi);
        const auto all = cases();
        for (qsizetype i = 0; i < all.size(); ++i) {
            const test::ReferenceInk ref =
                test::renderReference(fontPath(bold), all[i].visual, d.size, kDpi);
            const double baseline = 1.0 + 0.5 * double(i);
            const test::InkComparison c = test::compareInk(page, ref, 0.5, baseline, kDpi, d.size);
            EXPECT_TRUE(c.matches)
                << all[i].name << (bold ? " bold: " : ": ") << c.detail.toStdString() << " (see "
                << test::saveInkPair(page, ref, c, 0.5, baseline, kDpi,
                                     QStringLiteral("ink-") + QString::fromUtf8(all[i].name) +
                                         (bold ? QStringLiteral("-bold") : QString()))
                       .toStdString()
                << ")";
        }
    }
}

TEST(TextEngine, TheComparisonSeesAMissingAccent) {
    // The same reference against a page that draws the letters without their marks must fail,
    // or the test above could not catch the fault it is for.
    PdfDocument doc;
    doc.setFontSize(14);
    doc.text(QStringLiteral("Nguyên Văn Đức"), 0.5, 1.0,
             {TextAlign::Left, TextAnchor::Baseline, 0});
    const test::GreyImage page = test::renderPage(doc.toBytes(), 0, kDpi);
    const test::ReferenceInk ref = test::renderReference(
        fontPath(false), {InkPiece{QStringLiteral("Nguyễn Văn Đức"), false}}, 14, kDpi);
    EXPECT_FALSE(test::compareInk(page, ref, 0.5, 1.0, kDpi, 14).matches);
}

TEST(TextEngine, RightToLeftRunsStandInVisualOrder) {
    // Typed in logical order; on the page a right-to-left run is laid from right to left, so
    // reading the glyphs from left to right (as poppler's extraction does) gives each such run
    // reversed while the left-to-right text around it keeps its order.
    struct Bidi {
        QString logical, visual;
    } table[] = {
        {QStringLiteral("שלום כהן"), QStringLiteral("ןהכ םולש")},
        {QStringLiteral("Loan 42 שלום כהן"), QStringLiteral("Loan 42 ןהכ םולש")},
        {QStringLiteral("כהן 42"), QStringLiteral("42 ןהכ")},
        {QStringLiteral("Ref: אב, Łódź"), QStringLiteral("Ref: בא, Łódź")},
    };
    for (const Bidi& b : table) {
        PdfDocument doc;
        doc.setFontSize(12);
        doc.text(b.logical, 1, 1);
        const test::PdfText t = extractPdfText(doc.toBytes());
        EXPECT_EQ(t.pageText(0), b.visual) << b.logical.toStdString();
    }
}

TEST(TextEngine, ShapedTextIsMeasuredAndAlignedAsDrawn) {
    PdfDocument doc;
    doc.setFontSize(10);
    // The width the layout measures is the width drawn: right and centre alignment land exactly.
    doc.text(QStringLiteral("Łukasz"), 5, 1, {TextAlign::Right});
    doc.text(QStringLiteral("Łukasz"), 4, 2, {TextAlign::Center});
    const test::PdfText t = extractPdfText(doc.toBytes());
    const auto words = t.all(QStringLiteral("Łukasz"));
    ASSERT_EQ(words.size(), 2);
    EXPECT_NEAR(words[0].xMax, 5.0, 0.003);
    EXPECT_NEAR(words[1].xMid(), 4.0, 0.003);
}

TEST(TextEngine, EmbedsATrueSubsetWithATextLayer) {
    PdfDocument doc;
    doc.setFontSize(10);
    doc.text(QStringLiteral("Юлия Ёлкина"), 1, 1);
    doc.setFont(QStringLiteral("Helvetica"), FontStyle::Bold);
    doc.text(QStringLiteral("Đặng"), 1, 2);
    const QByteArray pdf = doc.toBytes();
    // One CID font per weight, embedded as a subset; the plain Helvetica of the base font is
    // never asked for since no line was plain.
    QStringList names;
    for (const auto& f : test::pdfFonts(pdf)) {
        if (!f.name.contains(QLatin1String("DejaVu"))) continue;
        names << f.name;
        EXPECT_TRUE(f.embedded) << f.name.toStdString();
        EXPECT_EQ(f.type, QStringLiteral("CID TrueType")) << f.name.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+DejaVuSans(-Bold)?$"))
                        .match(f.name)
                        .hasMatch())
            << f.name.toStdString();
    }
    EXPECT_EQ(names.size(), 2);
    // Copy and search give the text typed.
    const test::PdfText t = extractPdfText(pdf);
    EXPECT_TRUE(t.find(QStringLiteral("Ёлкина")).has_value()) << t.pageText(0).toStdString();
    EXPECT_TRUE(t.find(QStringLiteral("Đặng")).has_value()) << t.pageText(0).toStdString();
    // A handful of glyphs (and Ё's components) weigh a few kilobytes, not the whole face.
    EXPECT_LT(pdf.size(), 20000);
}

TEST(TextEngine, PlainLatinStaysInTheStandardFonts) {
    PdfDocument doc;
    doc.setFontSize(10);
    doc.text(QStringLiteral("José Müller — naïve €5"), 1, 1);
    const QByteArray pdf = doc.toBytes();
    for (const auto& f : test::pdfFonts(pdf)) {
        EXPECT_FALSE(f.name.contains(QLatin1String("DejaVu"))) << f.name.toStdString();
        EXPECT_FALSE(f.embedded) << f.name.toStdString();
    }
    EXPECT_EQ(pdf.count("/Type0"), 0);
}

TEST(TextEngine, UndrawableCharactersAreNamedAndRefused) {
    struct Row {
        QString text, missing;
    } table[] = {
        {QStringLiteral("山田 Łukasz Đặng 山"), QStringLiteral("山田")},
        {QStringLiteral("Zaka\u0301tko Ğ שלום محمد"), QString()},
        {QStringLiteral("tab\there"), QStringLiteral("\t")},
        {QStringLiteral("smile 🙂"), QStringLiteral("🙂")},
        {QStringLiteral("two\nlines"), QString()},
    };
    for (const Row& r : table)
        EXPECT_EQ(undrawableCharacters(r.text), r.missing) << r.text.toStdString();
    try {
        checkDrawable(QStringLiteral("The borrower name"), QStringLiteral("山田 Taro\t"));
        ADD_FAILURE() << "no refusal";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral(
                      "The borrower name has characters that cannot be printed: 山 田 U+0009"));
    }
    PdfDocument doc;
    doc.setFontSize(10);
    EXPECT_THROW(doc.text(QStringLiteral("Taro 山田"), 1, 1), UserError);
    doc.text(QStringLiteral("still usable"), 1, 2);
    EXPECT_EQ(extractPdfText(doc.toBytes()).pageText(0), QStringLiteral("still usable"));
}

TEST(TextEngine, SavingTwiceGivesTheSameDocument) {
    PdfDocument doc;
    doc.setFontSize(10);
    doc.text(QStringLiteral("Ağaoğlu"), 1, 1);
    const QByteArray first = doc.toBytes();
    EXPECT_EQ(doc.toBytes(), first);
    EXPECT_TRUE(extractPdfText(first).find(QStringLiteral("Ağaoğlu")).has_value());
}

// A document saved, drawn on again and saved again: the embedded subset and the saved bytes are
// both rewritten, and the second file must hold the text of both draws.
TEST(TextEngine, TextDrawnAfterASaveIsInTheNextSave) {
    PdfDocument doc;
    doc.setFontSize(10);
    doc.text(QStringLiteral("Ağaoğlu"), 1, 1);
    (void)doc.toBytes();
    doc.text(QStringLiteral("Ёлкина"), 1, 2);
    const test::PdfText t = extractPdfText(doc.toBytes());
    EXPECT_TRUE(t.find(QStringLiteral("Ёлкина")).has_value()) << t.pageText(0).toStdString();
    EXPECT_TRUE(t.find(QStringLiteral("Ağaoğlu")).has_value()) << t.pageText(0).toStdString();
}
