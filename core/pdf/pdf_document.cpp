#include "core/pdf/pdf_document.h"

#include <hpdf.h>
#include <png.h>

#include <QDir>
#include <QHash>
#include <QSet>
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace tallivo {

namespace {

constexpr double kPt = 72.0;  // points per inch
constexpr double kLetterW = 8.5 * kPt;
constexpr double kLetterH = 11.0 * kPt;
constexpr const char* kEncoding = "WinAnsiEncoding";

// Windows-1252 bytes 0x80..0x9F and the characters they stand for (0 = unassigned).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char winAnsiByte(char32_t cp) {
    if (cp >= 0x20 && cp <= 0x7E) return static_cast<char>(cp);
    if (cp >= 0xA0 && cp <= 0xFF) return static_cast<char>(static_cast<unsigned char>(cp));
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] != 0 && kCp1252High[i] == cp) return static_cast<char>(0x80 + i);
    return '?';
}

struct ErrorState {
    HPDF_STATUS code = HPDF_OK;
    HPDF_STATUS detail = HPDF_OK;
};

// libharu calls this from inside its C frames: it must never throw. It only records the first
// error; the wrapper turns it into a PdfError once control is back in C++.
extern "C" void recordHpdfError(HPDF_STATUS errorNo, HPDF_STATUS detailNo, void* userData) {
    auto* state = static_cast<ErrorState*>(userData);
    if (state && state->code == HPDF_OK) {
        state->code = errorNo;
        state->detail = detailNo;
    }
}

struct DocDeleter {
    void operator()(std::remove_pointer_t<HPDF_Doc>* doc) const noexcept { HPDF_Free(doc); }
};
using DocPtr = std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocDeleter>;

const char* standardFontName(const QString& family, FontStyle style) {
    const QString f = family.toLower();
    const int i = static_cast<int>(style);
    if (f == QLatin1String("helvetica")) {
        static const char* n[] = {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique",
                                  "Helvetica-BoldOblique"};
        return n[i];
    }
    if (f == QLatin1String("courier")) {
        static const char* n[] = {"Courier", "Courier-Bold", "Courier-Oblique",
                                  "Courier-BoldOblique"};
        return n[i];
    }
    if (f == QLatin1String("times")) {
        static const char* n[] = {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"};
        return n[i];
    }
    return nullptr;
}

QString fontKey(const QString& family, FontStyle style) {
    return family.toLower() + QLatin1Char('/') + QString::number(static_cast<int>(style));
}

bool isPng(const QByteArray& b) { return b.startsWith("\x89PNG\r\n\x1a\n"); }
bool isJpeg(const QByteArray& b) { return b.startsWith("\xff\xd8\xff"); }

// libharu hands PNG errors to libpng, which aborts the process when its error callback returns.
// So every PNG is decoded once with libpng's simplified API (which recovers from errors itself)
// before libharu may see it.
bool pngDecodes(const QByteArray& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.constData(),
                                          static_cast<size_t>(bytes.size())))
        return false;
    image.format = PNG_FORMAT_RGBA;
    const size_t size = PNG_IMAGE_SIZE(image);
    if (size == 0 || size > (size_t{1} << 30)) {
        png_image_free(&image);
        return false;
    }
    std::vector<png_byte> pixels(size);
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

quint32 be32(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}
quint16 be16(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + at;
    return static_cast<quint16>((p[0] << 8) | p[1]);
}

// libharu's TrueType loader trusts the table directory and reads past the end of a short or
// damaged file. Only a font whose directory is whole, whose tables lie inside the file and
// which has the tables the loader needs is handed to it.
bool plausibleTrueType(const QByteArray& b) {
    if (b.size() < 12) return false;
    const quint32 version = be32(b, 0);
    if (version != 0x00010000u && version != 0x74727565u /* 'true' */) return false;
    const int count = be16(b, 4);
    if (count == 0 || count > 256 || 12 + 16 * qsizetype(count) > b.size()) return false;
    struct Need {
        const char* tag;
        quint32 minLength;
        bool found;
    } needs[] = {{"cmap", 4, false}, {"glyf", 0, false}, {"head", 54, false}, {"hhea", 36, false},
                 {"hmtx", 4, false}, {"loca", 2, false}, {"maxp", 6, false}};
    for (int i = 0; i < count; ++i) {
        const qsizetype rec = 12 + 16 * qsizetype(i);
        const QByteArray tag = b.mid(rec, 4);
        const quint32 offset = be32(b, rec + 8), length = be32(b, rec + 12);
        if (offset > quint32(b.size()) || length > quint32(b.size()) - offset) return false;
        for (Need& n : needs)
            if (tag == n.tag) n.found = length >= n.minLength;
    }
    for (const Need& n : needs)
        if (!n.found) return false;
    return true;
}

// The code points a TrueType font maps to a glyph other than .notdef, from its Unicode cmap
// subtable (format 12 preferred, else format 4). Every offset is checked against the table.
QSet<char32_t> trueTypeCoverage(const QByteArray& b) {
    QSet<char32_t> out;
    if (!plausibleTrueType(b)) return out;
    const int count = be16(b, 4);
    quint32 cmap = 0, cmapLength = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype rec = 12 + 16 * qsizetype(i);
        if (b.mid(rec, 4) == "cmap") {
            cmap = be32(b, rec + 8);
            cmapLength = be32(b, rec + 12);
        }
    }
    auto inside = [&](quint64 at, quint64 len) { return at + len <= quint64(cmap) + cmapLength; };
    if (!inside(cmap, 4)) return out;
    const int tables = be16(b, cmap + 2);
    quint32 format4 = 0, format12 = 0;
    for (int i = 0; i < tables && inside(cmap + 4 + 8ull * i, 8); ++i) {
        const qsizetype rec = cmap + 4 + 8 * qsizetype(i);
        const int platform = be16(b, rec), encoding = be16(b, rec + 2);
        const quint32 at = cmap + be32(b, rec + 4);
        if (!inside(at, 2)) continue;
        const int format = be16(b, at);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode) continue;
        if (format == 12 && inside(at, 16)) format12 = at;
        if (format == 4 && inside(at, 14)) format4 = at;
    }
    if (format12) {
        const quint32 groups = be32(b, format12 + 12);
        for (quint32 g = 0; g < groups && inside(format12 + 16 + 12ull * g, 12); ++g) {
            const qsizetype at = format12 + 16 + 12 * qsizetype(g);
            const quint32 first = be32(b, at), last = std::min<quint32>(be32(b, at + 4), 0x10FFFF);
            const quint32 glyph = be32(b, at + 8);
            for (quint32 cp = first; cp <= last && cp - first < 0x10000; ++cp)
                if (glyph + (cp - first) != 0) out.insert(cp);
        }
        return out;
    }
    if (format4) {
        const int segX2 = be16(b, format4 + 6);
        const quint64 ends = format4 + 14, starts = ends + segX2 + 2, deltas = starts + segX2,
                      offsets = deltas + segX2;
        if (!inside(offsets, quint64(segX2))) return out;
        for (int s = 0; s < segX2 / 2; ++s) {
            const quint32 end = be16(b, ends + 2 * s), start = be16(b, starts + 2 * s);
            const quint16 delta = be16(b, deltas + 2 * s);
            const quint16 rangeOffset = be16(b, offsets + 2 * s);
            for (quint32 cp = start; cp <= end && cp != 0xFFFF; ++cp) {
                quint16 glyph = 0;
                if (rangeOffset == 0) {
                    glyph = static_cast<quint16>(cp + delta);
                } else {
                    const quint64 at = offsets + 2 * s + rangeOffset + 2 * (cp - start);
                    if (!inside(at, 2)) continue;
                    glyph = be16(b, at);
                    if (glyph != 0) glyph = static_cast<quint16>(glyph + delta);
                }
                if (glyph != 0) out.insert(cp);
            }
        }
    }
    return out;
}

// The payload of a data URL, or an empty array when the text is not one.
QByteArray dataUrlBytes(const QString& url) {
    if (!url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) return {};
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    if (comma < 0) return {};
    const QString meta = url.mid(5, comma - 5);
    const QByteArray payload = url.mid(comma + 1).toLatin1();
    if (meta.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
        auto r = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
        return r ? *r : QByteArray();
    }
    return QByteArray::fromPercentEncoding(payload);
}

}  // namespace

static bool inWinAnsi(char32_t cp) { return cp == '?' || winAnsiByte(cp) != '?'; }

QByteArray toWinAnsi(const QString& text) {
    QByteArray out;
    const auto codePoints = text.normalized(QString::NormalizationForm_C).toUcs4();
    out.reserve(codePoints.size());
    for (char32_t cp : codePoints) out.append(winAnsiByte(cp));
    return out;
}

struct PdfDocument::Impl {
    ErrorState err;
    DocPtr doc;
    std::vector<HPDF_Page> pages;
    std::vector<PageOrientation> orientations;
    mutable std::map<QString, HPDF_Font> fonts;
    std::map<int, HPDF_ExtGState> alphaStates;  // read-only once used: one per opacity
    QHash<QString, HPDF_Image> images;          // by data URL; nullptr = undecodable
    QByteArray fallbackTtf;           // draws what WinAnsi cannot; loaded when first needed
    QSet<char32_t> fallbackCoverage;  // code points it has a glyph for
    HPDF_Font fallbackFont = nullptr;

    // One stretch of a line drawn in one font: WinAnsi bytes for the current font, or UTF-8 for
    // the fallback.
    struct Run {
        bool fallback = false;
        QByteArray bytes;
    };

    std::vector<Run> runs(const QString& line) {
        std::vector<Run> out;
        const auto codePoints = line.normalized(QString::NormalizationForm_C).toUcs4();
        for (char32_t cp : codePoints) {
            const bool fb = !inWinAnsi(cp) && fallbackCoverage.contains(cp);
            if (out.empty() || out.back().fallback != fb) out.push_back({fb, {}});
            if (fb)
                out.back().bytes += QString::fromUcs4(&cp, 1).toUtf8();
            else
                out.back().bytes += winAnsiByte(cp);
        }
        return out;
    }

    HPDF_Font fallback() {
        if (fallbackFont) return fallbackFont;
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/tallivo-font-XXXXXX.ttf"));
        if (!file.open() || file.write(fallbackTtf) != fallbackTtf.size() || !file.flush())
            throw PdfError("could not stage the Unicode font");
        const QByteArray path = QFile::encodeName(file.fileName());
        file.close();
        check(HPDF_UseUTFEncodings(doc.get()), "UseUTFEncodings");
        const char* name = HPDF_LoadTTFontFromFile(doc.get(), path.constData(), HPDF_TRUE);
        HPDF_Font f = nullptr;
        if (name && err.code == HPDF_OK) f = HPDF_GetFont(doc.get(), name, "UTF-8");
        file.remove();
        fallbackFont = checkHandle(f, "Unicode font");
        // libharu gives this font a ToUnicode entry that is really its encoding CMap, which
        // readers reject; text extraction and search need the true map. Codes are the
        // characters' own UTF-16 values, so the map is the identity, in ranges of 256 codes.
        auto toUnicode =
            static_cast<HPDF_Dict>(HPDF_Dict_GetItem(fallbackFont, "ToUnicode", HPDF_OCLASS_DICT));
        if (toUnicode && toUnicode->stream) {
            QByteArray cmap =
                "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
            QList<int> blocks;
            for (int hi = 0; hi < 256; ++hi)
                if (hi < 0xD8 || hi > 0xDF) blocks << hi;  // surrogates are no characters
            for (qsizetype i = 0; i < blocks.size(); i += 100) {
                const qsizetype n = std::min<qsizetype>(100, blocks.size() - i);
                cmap += QByteArray::number(n) + " beginbfrange\n";
                for (qsizetype j = i; j < i + n; ++j) {
                    const QByteArray h = QByteArray::number(blocks[j], 16).rightJustified(2, '0');
                    cmap += "<" + h + "00> <" + h + "FF> <" + h + "00>\n";
                }
                cmap += "endbfrange\n";
            }
            cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
            HPDF_MemStream_FreeData(toUnicode->stream);
            check(HPDF_Stream_WriteStr(toUnicode->stream, cmap.constData()), "ToUnicode");
        }
        if (err.code != HPDF_OK) clear();
        return fallbackFont;
    }

    double width(HPDF_Font base, const Run& run, double size) {
        if (run.bytes.isEmpty()) return 0;
        HPDF_Font f = run.fallback ? fallback() : base;
        const HPDF_TextWidth tw =
            HPDF_Font_TextWidth(f, reinterpret_cast<const HPDF_BYTE*>(run.bytes.constData()),
                                static_cast<HPDF_UINT>(run.bytes.size()));
        if (err.code != HPDF_OK) fail("Font_TextWidth", HPDF_OK);
        return tw.width * size / 1000.0;
    }

    // Opacity and soft masks are PDF 1.4 features; libharu declares 1.3 unless told.
    void needVersion14() { doc->pdf_version = std::max(doc->pdf_version, HPDF_VER_14); }

    // Clears a recorded error so the document stays usable, and reports it.
    [[noreturn]] void fail(const char* what, HPDF_STATUS status) {
        HPDF_STATUS code = err.code != HPDF_OK ? err.code : status;
        HPDF_STATUS detail = err.detail;
        clear();
        char buf[160];
        std::snprintf(buf, sizeof buf, "PDF writer error in %s (error 0x%04X, detail %u)", what,
                      static_cast<unsigned>(code), static_cast<unsigned>(detail));
        throw PdfError(buf);
    }
    void clear() {
        err = {};
        if (doc) HPDF_ResetError(doc.get());
    }
    bool failed(HPDF_STATUS status) const { return status != HPDF_OK || err.code != HPDF_OK; }
    void check(HPDF_STATUS status, const char* what) {
        if (failed(status)) fail(what, status);
    }
    template <typename T>
    T checkHandle(T handle, const char* what) {
        if (!handle || err.code != HPDF_OK) fail(what, HPDF_OK);
        return handle;
    }
};

PdfDocument::PdfDocument(PageOrientation firstPage) : d_(std::make_unique<Impl>()) {
    d_->doc.reset(HPDF_New(&recordHpdfError, &d_->err));
    if (!d_->doc) throw PdfError("PDF writer could not be created");
    d_->check(HPDF_SetCompressionMode(d_->doc.get(), HPDF_COMP_ALL), "SetCompressionMode");
    addPage(firstPage);
}

PdfDocument::~PdfDocument() = default;
PdfDocument::PdfDocument(PdfDocument&& other) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&& other) noexcept = default;

void PdfDocument::addPage(PageOrientation orientation) {
    HPDF_Page page = d_->checkHandle(HPDF_AddPage(d_->doc.get()), "AddPage");
    d_->check(
        HPDF_Page_SetWidth(page, orientation == PageOrientation::Portrait ? kLetterW : kLetterH),
        "Page_SetWidth");
    d_->check(
        HPDF_Page_SetHeight(page, orientation == PageOrientation::Portrait ? kLetterH : kLetterW),
        "Page_SetHeight");
    d_->pages.push_back(page);
    d_->orientations.push_back(orientation);
    current_ = static_cast<int>(d_->pages.size()) - 1;
}

int PdfDocument::pageCount() const { return static_cast<int>(d_->pages.size()); }

void PdfDocument::setPage(int index) {
    if (index < 0 || index >= pageCount()) throw PdfError("no such page");
    current_ = index;
}

double PdfDocument::pageWidth() const {
    return d_->orientations[current_] == PageOrientation::Portrait ? 8.5 : 11.0;
}

double PdfDocument::pageHeight() const {
    return d_->orientations[current_] == PageOrientation::Portrait ? 11.0 : 8.5;
}

double PdfDocument::ptY(double inchesDown) const { return (pageHeight() - inchesDown) * kPt; }

void* PdfDocument::font(const QString& family, FontStyle style) const {
    const QString key = fontKey(family, style);
    auto it = d_->fonts.find(key);
    if (it != d_->fonts.end()) return it->second;
    const char* name = standardFontName(family, style);
    if (!name) throw PdfError("unknown font: " + family.toStdString());
    HPDF_Font f = d_->checkHandle(HPDF_GetFont(d_->doc.get(), name, kEncoding), "GetFont");
    d_->fonts.emplace(key, f);
    return f;
}

void PdfDocument::setFont(const QString& family, FontStyle style) {
    font(family, style);  // fails now for an unknown family rather than at the next text
    fontFamily_ = family;
    fontStyle_ = style;
}

void PdfDocument::setFontSize(double points) { fontSize_ = points; }

double PdfDocument::textWidth(const QString& text) const {
    auto* f = static_cast<HPDF_Font>(font(fontFamily_, fontStyle_));
    double widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        double w = 0;
        for (const Impl::Run& run : d_->runs(line)) w += d_->width(f, run, fontSize_);
        widest = std::max(widest, w / kPt);
    }
    return widest;
}

bool PdfDocument::setUnicodeFallback(const QByteArray& ttf) {
    QSet<char32_t> coverage = trueTypeCoverage(ttf);
    if (coverage.isEmpty()) return false;
    d_->fallbackTtf = ttf;
    d_->fallbackCoverage = std::move(coverage);
    d_->fallbackFont = nullptr;
    return true;
}

QString PdfDocument::undrawableCharacters(const QString& text) const {
    QList<char32_t> missing;
    for (char32_t cp : text.normalized(QString::NormalizationForm_C).toUcs4()) {
        if (cp < 0x20 && cp != '\n') {
            // Control characters have no glyph in any font.
        } else if (inWinAnsi(cp) || cp == '\n' || d_->fallbackCoverage.contains(cp)) {
            continue;
        }
        if (!missing.contains(cp)) missing << cp;
    }
    return QString::fromUcs4(missing.constData(), missing.size());
}

bool PdfDocument::addTrueTypeFont(const QByteArray& ttf, const QString& family, FontStyle style) {
    if (!plausibleTrueType(ttf)) return false;
    // libharu reads TrueType only from a file. The file is removed as soon as it is loaded: the
    // loader keeps its own open handle for embedding when the document is saved.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/tallivo-font-XXXXXX.ttf"));
    if (!file.open() || file.write(ttf) != ttf.size() || !file.flush()) return false;
    const QByteArray path = QFile::encodeName(file.fileName());
    file.close();
    const char* name = HPDF_LoadTTFontFromFile(d_->doc.get(), path.constData(), HPDF_TRUE);
    HPDF_Font f = nullptr;
    if (name && d_->err.code == HPDF_OK) f = HPDF_GetFont(d_->doc.get(), name, kEncoding);
    file.remove();
    if (!f || d_->err.code != HPDF_OK) {
        d_->clear();
        return false;
    }
    d_->fonts[fontKey(family, style)] = f;
    return true;
}

void PdfDocument::setLineDash(std::vector<double> inches, double phaseInches) {
    dash_ = std::move(inches);
    dashPhase_ = phaseInches;
}

void PdfDocument::text(const QString& text, double x, double y, const TextOptions& options) {
    if (!(fontSize_ > 0)) return;  // a type size of zero (or less) draws nothing
    HPDF_Page page = d_->pages[current_];
    auto* f = static_cast<HPDF_Font>(font(fontFamily_, fontStyle_));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const double rad = options.angle * M_PI / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    const double ax = x * kPt, ay = ptY(y);
    const double size = fontSize_;

    // Everything that can fail outside libharu's text mode (loading the fallback font) happens
    // before the text object is opened.
    std::vector<std::vector<Impl::Run>> lineRuns;
    std::vector<double> widths;
    for (const QString& line : lines) {
        lineRuns.push_back(d_->runs(line));
        double w = 0;
        for (const Impl::Run& run : lineRuns.back()) w += d_->width(f, run, size);
        widths.push_back(w);
    }

    d_->check(HPDF_Page_BeginText(page), "Page_BeginText");
    HPDF_STATUS st = HPDF_Page_SetFontAndSize(page, f, static_cast<HPDF_REAL>(size));
    if (!d_->failed(st)) st = HPDF_Page_SetRGBFill(page, textColor_.r, textColor_.g, textColor_.b);
    const bool bold = fontStyle_ == FontStyle::Bold || fontStyle_ == FontStyle::BoldItalic;
    bool inFallback = false;
    for (size_t i = 0; i < lineRuns.size() && !d_->failed(st); ++i) {
        if (lineRuns[i].empty()) continue;
        const double w = widths[i];
        const double dx = options.align == TextAlign::Left     ? 0.0
                          : options.align == TextAlign::Center ? -w / 2.0
                                                               : -w;
        const double dy = -(options.anchor == TextAnchor::Top ? kTopToBaseline * size : 0.0) -
                          double(i) * kLineSpacing * size;
        st = HPDF_Page_SetTextMatrix(page, c, s, -s, c, ax + c * dx - s * dy, ay + s * dx + c * dy);
        for (const Impl::Run& run : lineRuns[i]) {
            if (d_->failed(st)) break;
            if (run.fallback != inFallback) {
                st = HPDF_Page_SetFontAndSize(page, run.fallback ? d_->fallbackFont : f,
                                              static_cast<HPDF_REAL>(size));
                inFallback = run.fallback;
                if (d_->failed(st)) break;
            }
            // The fallback has one weight; bold is drawn by outlining its glyphs in the text
            // colour as they are filled.
            const bool outline = run.fallback && bold;
            if (outline) {
                st = HPDF_Page_SetLineWidth(page, static_cast<HPDF_REAL>(size * 0.03));
                if (!d_->failed(st))
                    st = HPDF_Page_SetRGBStroke(page, textColor_.r, textColor_.g, textColor_.b);
                if (!d_->failed(st))
                    st = HPDF_Page_SetTextRenderingMode(page, HPDF_FILL_THEN_STROKE);
            }
            if (!d_->failed(st)) st = HPDF_Page_ShowText(page, run.bytes.constData());
            if (outline && !d_->failed(st)) st = HPDF_Page_SetTextRenderingMode(page, HPDF_FILL);
        }
    }
    if (d_->failed(st)) {
        const ErrorState saved = d_->err;
        d_->clear();
        HPDF_Page_EndText(page);  // leave the page out of text mode for whatever comes next
        d_->err = saved;
        d_->fail("text", st);
    }
    d_->check(HPDF_Page_EndText(page), "Page_EndText");
}

namespace {

// libharu takes dash lengths only as whole numbers from 1 to 100 in user units. The path is drawn
// under a matrix whose unit makes every length such a whole number, so 0.06/0.04 in is exact.
double dashUnitInches(const std::vector<double>& dash) {
    static const double units[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0};
    for (double u : units) {
        bool ok = true;
        for (double d : dash) {
            const double n = d / u;
            if (n < 1.0 - 1e-9 || n > 100.0 + 1e-9 || std::fabs(n - std::round(n)) > 1e-6)
                ok = false;
        }
        if (ok) return u;
    }
    const double longest = *std::max_element(dash.begin(), dash.end());
    return std::max(longest / 100.0, 1e-6);
}

}  // namespace

void PdfDocument::line(double x1, double y1, double x2, double y2) {
    HPDF_Page page = d_->pages[current_];
    if (dash_.empty()) {
        HPDF_STATUS st = HPDF_Page_SetLineWidth(page, lineWidth_ * kPt);
        if (!d_->failed(st))
            st = HPDF_Page_SetRGBStroke(page, drawColor_.r, drawColor_.g, drawColor_.b);
        if (!d_->failed(st)) st = HPDF_Page_MoveTo(page, x1 * kPt, ptY(y1));
        if (!d_->failed(st)) st = HPDF_Page_LineTo(page, x2 * kPt, ptY(y2));
        if (!d_->failed(st)) st = HPDF_Page_Stroke(page);
        d_->check(st, "line");
        return;
    }
    const double u = dashUnitInches(dash_);
    const double k = u * kPt;  // points per user unit under the scaled matrix
    std::vector<HPDF_UINT16> pattern;
    for (double dlen : dash_)
        pattern.push_back(static_cast<HPDF_UINT16>(std::clamp(std::lround(dlen / u), 1L, 100L)));
    if (pattern.size() > 8) pattern.resize(8);
    d_->check(HPDF_Page_GSave(page), "Page_GSave");
    HPDF_STATUS st = HPDF_Page_Concat(page, k, 0, 0, k, 0, 0);
    if (!d_->failed(st)) st = HPDF_Page_SetLineWidth(page, lineWidth_ * kPt / k);
    if (!d_->failed(st))
        st = HPDF_Page_SetRGBStroke(page, drawColor_.r, drawColor_.g, drawColor_.b);
    if (!d_->failed(st))
        st = HPDF_Page_SetDash(page, pattern.data(), static_cast<HPDF_UINT>(pattern.size()),
                               static_cast<HPDF_UINT>(std::lround(dashPhase_ / u)));
    if (!d_->failed(st)) st = HPDF_Page_MoveTo(page, x1 * kPt / k, ptY(y1) / k);
    if (!d_->failed(st)) st = HPDF_Page_LineTo(page, x2 * kPt / k, ptY(y2) / k);
    if (!d_->failed(st)) st = HPDF_Page_Stroke(page);
    if (d_->failed(st)) {
        const ErrorState saved = d_->err;
        d_->clear();
        HPDF_Page_GRestore(page);
        d_->err = saved;
        d_->fail("dashed line", st);
    }
    d_->check(HPDF_Page_GRestore(page), "Page_GRestore");
}

void PdfDocument::rect(double x, double y, double w, double h, RectStyle style) {
    HPDF_Page page = d_->pages[current_];
    HPDF_STATUS st = HPDF_Page_SetLineWidth(page, lineWidth_ * kPt);
    if (!d_->failed(st))
        st = HPDF_Page_SetRGBStroke(page, drawColor_.r, drawColor_.g, drawColor_.b);
    if (!d_->failed(st)) st = HPDF_Page_SetRGBFill(page, fillColor_.r, fillColor_.g, fillColor_.b);
    if (!d_->failed(st)) st = HPDF_Page_Rectangle(page, x * kPt, ptY(y + h), w * kPt, h * kPt);
    if (!d_->failed(st)) {
        switch (style) {
            case RectStyle::Stroke:
                st = HPDF_Page_Stroke(page);
                break;
            case RectStyle::Fill:
                st = HPDF_Page_Fill(page);
                break;
            case RectStyle::FillStroke:
                st = HPDF_Page_FillStroke(page);
                break;
        }
    }
    d_->check(st, "rect");
}

bool PdfDocument::image(const QString& dataUrl, double x, double y, double w, double h) {
    HPDF_Image img = nullptr;
    auto it = d_->images.constFind(dataUrl);
    if (it != d_->images.constEnd()) {
        img = it.value();
    } else {
        const QByteArray bytes = dataUrlBytes(dataUrl);
        const auto* data = reinterpret_cast<const HPDF_BYTE*>(bytes.constData());
        const auto size = static_cast<HPDF_UINT>(bytes.size());
        if (isPng(bytes) && pngDecodes(bytes)) {
            img = HPDF_LoadPngImageFromMem(d_->doc.get(), data, size);
            // libharu leaves the alpha channel's soft mask uncompressed, though it holds as many
            // bytes as the picture; it is compressed like every other stream.
            if (img && d_->err.code == HPDF_OK) {
                auto smask =
                    static_cast<HPDF_Dict>(HPDF_Dict_GetItem(img, "SMask", HPDF_OCLASS_DICT));
                if (smask) {
                    smask->filter |= HPDF_STREAM_FILTER_FLATE_DECODE;
                    d_->needVersion14();
                }
                if (d_->err.code != HPDF_OK) d_->clear();  // no mask is no error
            }
        } else if (isJpeg(bytes))
            img = HPDF_LoadJpegImageFromMem(d_->doc.get(), data, size);
        if (d_->err.code != HPDF_OK) {
            img = nullptr;
            d_->clear();
        }
        d_->images.insert(dataUrl, img);
    }
    if (!img) return false;
    d_->check(HPDF_Page_DrawImage(d_->pages[current_], img, x * kPt, ptY(y + h), w * kPt, h * kPt),
              "Page_DrawImage");
    return true;
}

void PdfDocument::saveGraphicsState() {
    d_->check(HPDF_Page_GSave(d_->pages[current_]), "Page_GSave");
}

void PdfDocument::restoreGraphicsState() {
    d_->check(HPDF_Page_GRestore(d_->pages[current_]), "Page_GRestore");
}

void PdfDocument::setFillOpacity(double opacity) {
    const double o = std::clamp(opacity, 0.0, 1.0);
    const int key = static_cast<int>(std::lround(o * 1000));
    auto it = d_->alphaStates.find(key);
    if (it == d_->alphaStates.end()) {
        HPDF_ExtGState gs = d_->checkHandle(HPDF_CreateExtGState(d_->doc.get()), "CreateExtGState");
        d_->check(HPDF_ExtGState_SetAlphaFill(gs, static_cast<HPDF_REAL>(key / 1000.0)),
                  "ExtGState_SetAlphaFill");
        it = d_->alphaStates.emplace(key, gs).first;
        d_->needVersion14();
    }
    d_->check(HPDF_Page_SetExtGState(d_->pages[current_], it->second), "Page_SetExtGState");
}

QByteArray PdfDocument::toBytes() {
    HPDF_Doc doc = d_->doc.get();
    d_->check(HPDF_SaveToStream(doc), "SaveToStream");
    const HPDF_UINT32 total = HPDF_GetStreamSize(doc);
    QByteArray out(static_cast<qsizetype>(total), Qt::Uninitialized);
    HPDF_UINT32 got = 0;
    while (got < total) {
        HPDF_UINT32 chunk = total - got;
        const HPDF_STATUS st =
            HPDF_ReadFromStream(doc, reinterpret_cast<HPDF_BYTE*>(out.data()) + got, &chunk);
        got += chunk;
        if (st == HPDF_STREAM_EOF || chunk == 0) break;  // end of stream is no failure here
        d_->check(st, "ReadFromStream");
    }
    d_->clear();  // a reported end of stream
    HPDF_ResetStream(doc);
    if (got != total) throw PdfError("PDF writer returned a short document");
    return out;
}

}  // namespace tallivo
