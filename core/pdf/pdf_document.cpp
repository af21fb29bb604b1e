#include "core/pdf/pdf_document.h"

#include <hpdf.h>
#include <png.h>

#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QSet>
#include <QTemporaryFile>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "core/pdf/text_shaping.h"
#include "core/platform/errors.h"

namespace tallivo {

namespace {

constexpr double kPt = 72.0;  // points per inch
constexpr double kLetterW = 8.5 * kPt;
constexpr double kLetterH = 11.0 * kPt;
constexpr const char* kEncoding = "WinAnsiEncoding";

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

QByteArray toWinAnsi(const QString& text) {
    QByteArray out;
    const auto codePoints = text.normalized(QString::NormalizationForm_C).toUcs4();
    out.reserve(codePoints.size());
    for (char32_t cp : codePoints) out.append(text::winAnsiByte(cp));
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
    // One shipped face as the document embeds it: a Type0 font over a CIDFontType2 whose CIDs
    // are handed out in the order glyphs are first drawn (content streams are written before the
    // subset exists), mapped to the subset's glyph indices by a CIDToGIDMap when the document is
    // saved.
    struct EmbeddedFace {
        const text::Face* face = nullptr;
        HPDF_Dict type0 = nullptr;
        std::map<uint32_t, uint16_t> cidOf;     // glyph index in the face -> CID
        std::vector<uint32_t> glyphOfCid{0};    // CID -> glyph index in the face; CID 0 .notdef
        std::map<uint16_t, QString> unicodeOf;  // CID -> the characters it stands for
        // Written when the document is saved, then rewritten by a later save.
        HPDF_Dict cidFont = nullptr, descriptor = nullptr, fontFile = nullptr, cidToGid = nullptr,
                  toUnicode = nullptr;
    };
    EmbeddedFace faces[2];  // regular, bold

    EmbeddedFace& embedded(bool bold) {
        EmbeddedFace& e = faces[bold ? 1 : 0];
        if (e.type0) return e;
        e.face = &text::face(bold);
        HPDF_Dict t0 = checkHandle(HPDF_Dict_New(doc->mmgr), "Type0 font");
        check(HPDF_Xref_Add(doc->xref, t0), "Type0 font");
        HPDF_STATUS st = HPDF_Dict_AddName(t0, "Type", "Font");
        if (!failed(st)) st = HPDF_Dict_AddName(t0, "Subtype", "Type0");
        if (!failed(st)) st = HPDF_Dict_AddName(t0, "Encoding", "Identity-H");
        check(st, "Type0 font");
        e.type0 = t0;
        return e;
    }

    static uint16_t cidFor(EmbeddedFace& e, const text::Glyph& g) {
        auto it = e.cidOf.find(g.id);
        uint16_t cid = 0;
        if (it != e.cidOf.end()) {
            cid = it->second;
        } else {
            if (e.glyphOfCid.size() >= 0xFFFF) throw PdfError("too many glyphs in one document");
            cid = static_cast<uint16_t>(e.glyphOfCid.size());
            e.glyphOfCid.push_back(g.id);
            e.cidOf.emplace(g.id, cid);
        }
        if (!g.text.isEmpty()) e.unicodeOf.try_emplace(cid, g.text);
        return cid;
    }

    HPDF_Dict stream(HPDF_Dict& slot, const char* what) {
        if (!slot) {
            slot = checkHandle(HPDF_DictStream_New(doc->mmgr, doc->xref), what);
            slot->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
        } else {
            HPDF_MemStream_FreeData(slot->stream);
        }
        return slot;
    }
    void write(HPDF_Dict s, const QByteArray& bytes, const char* what) {
        check(HPDF_Stream_Write(s->stream, reinterpret_cast<const HPDF_BYTE*>(bytes.constData()),
                                static_cast<HPDF_UINT>(bytes.size())),
              what);
    }

    // Writes the subset and the font objects of every face the document drew with.
    void finishFaces() {
        for (EmbeddedFace& e : faces) {
            if (!e.type0) continue;
            const text::Face& f = *e.face;
            std::vector<uint32_t> newIds;
            const QByteArray subset = text::subsetFace(f, e.glyphOfCid, &newIds);
            if (subset.isEmpty()) throw PdfError("the text font could not be subset");

            // The subset's tag is derived from the glyphs it holds, so the same text gives the
            // same document.
            QByteArray ids;
            for (uint32_t g : e.glyphOfCid) ids += QByteArray::number(g) + ',';
            const QByteArray hash = QCryptographicHash::hash(ids, QCryptographicHash::Sha1);
            QByteArray name;
            for (int i = 0; i < 6; ++i)
                name += char('A' + static_cast<unsigned char>(hash[i]) % 26);
            name += '+' + f.postScriptName;

            const double k = 1000.0 / f.unitsPerEm;
            HPDF_Dict file = stream(e.fontFile, "FontFile2");
            write(file, subset, "FontFile2");
            check(HPDF_Dict_AddNumber(file, "Length1", static_cast<HPDF_INT32>(subset.size())),
                  "FontFile2");

            HPDF_Dict fd = e.descriptor;
            if (!fd) {
                fd = checkHandle(HPDF_Dict_New(doc->mmgr), "FontDescriptor");
                check(HPDF_Xref_Add(doc->xref, fd), "FontDescriptor");
                e.descriptor = fd;
            }
            HPDF_Array bbox = checkHandle(HPDF_Array_New(doc->mmgr), "FontBBox");
            HPDF_STATUS st = HPDF_OK;
            for (int v : {f.xMin, f.yMin, f.xMax, f.yMax})
                if (!failed(st)) st = HPDF_Array_AddNumber(bbox, HPDF_INT32(std::lround(v * k)));
            if (!failed(st)) st = HPDF_Dict_AddName(fd, "Type", "FontDescriptor");
            if (!failed(st)) st = HPDF_Dict_AddName(fd, "FontName", name.constData());
            if (!failed(st)) st = HPDF_Dict_AddNumber(fd, "Flags", 4);  // symbolic: by CID
            if (!failed(st)) st = HPDF_Dict_Add(fd, "FontBBox", bbox);
            if (!failed(st)) st = HPDF_Dict_AddNumber(fd, "ItalicAngle", 0);
            if (!failed(st))
                st = HPDF_Dict_AddNumber(fd, "Ascent", HPDF_INT32(std::lround(f.ascender * k)));
            if (!failed(st))
                st = HPDF_Dict_AddNumber(fd, "Descent", HPDF_INT32(std::lround(f.descender * k)));
            if (!failed(st))
                st = HPDF_Dict_AddNumber(fd, "CapHeight", HPDF_INT32(std::lround(f.capHeight * k)));
            if (!failed(st))
                st = HPDF_Dict_AddNumber(fd, "StemV", e.face == &text::face(true) ? 120 : 80);
            if (!failed(st)) st = HPDF_Dict_Add(fd, "FontFile2", file);
            check(st, "FontDescriptor");

            // CID -> the subset's glyph index, two bytes each.
            QByteArray map;
            for (uint32_t g : newIds) {
                map += char((g >> 8) & 0xFF);
                map += char(g & 0xFF);
            }
            HPDF_Dict cidMap = stream(e.cidToGid, "CIDToGIDMap");
            write(cidMap, map, "CIDToGIDMap");

            HPDF_Dict cf = e.cidFont;
            if (!cf) {
                cf = checkHandle(HPDF_Dict_New(doc->mmgr), "CIDFont");
                check(HPDF_Xref_Add(doc->xref, cf), "CIDFont");
                e.cidFont = cf;
            }
            HPDF_Dict info = checkHandle(HPDF_Dict_New(doc->mmgr), "CIDSystemInfo");
            st = HPDF_Dict_Add(info, "Registry", HPDF_String_New(doc->mmgr, "Adobe", nullptr));
            if (!failed(st))
                st = HPDF_Dict_Add(info, "Ordering",
                                   HPDF_String_New(doc->mmgr, "Identity", nullptr));
            if (!failed(st)) st = HPDF_Dict_AddNumber(info, "Supplement", 0);
            // Widths of CIDs 1..n, one run: each is the glyph's advance in the face.
            HPDF_Array widths = checkHandle(HPDF_Array_New(doc->mmgr), "W");
            HPDF_Array run = checkHandle(HPDF_Array_New(doc->mmgr), "W");
            for (size_t cid = 1; cid < e.glyphOfCid.size() && !failed(st); ++cid)
                st = HPDF_Array_AddReal(run, HPDF_REAL(f.advance(e.glyphOfCid[cid]) * k));
            if (!failed(st)) st = HPDF_Array_AddNumber(widths, 1);
            if (!failed(st)) st = HPDF_Array_Add(widths, run);
            if (!failed(st)) st = HPDF_Dict_AddName(cf, "Type", "Font");
            if (!failed(st)) st = HPDF_Dict_AddName(cf, "Subtype", "CIDFontType2");
            if (!failed(st)) st = HPDF_Dict_AddName(cf, "BaseFont", name.constData());
            if (!failed(st)) st = HPDF_Dict_Add(cf, "CIDSystemInfo", info);
            if (!failed(st)) st = HPDF_Dict_Add(cf, "FontDescriptor", fd);
            if (!failed(st)) st = HPDF_Dict_AddNumber(cf, "DW", 1000);
            if (!failed(st)) st = HPDF_Dict_Add(cf, "W", widths);
            if (!failed(st)) st = HPDF_Dict_Add(cf, "CIDToGIDMap", cidMap);
            check(st, "CIDFont");

            HPDF_Dict tu = stream(e.toUnicode, "ToUnicode");
            write(tu, toUnicodeCMap(e.unicodeOf), "ToUnicode");

            HPDF_Array descendants = checkHandle(HPDF_Array_New(doc->mmgr), "DescendantFonts");
            st = HPDF_Array_Add(descendants, cf);
            if (!failed(st)) st = HPDF_Dict_AddName(e.type0, "BaseFont", name.constData());
            if (!failed(st)) st = HPDF_Dict_Add(e.type0, "DescendantFonts", descendants);
            if (!failed(st)) st = HPDF_Dict_Add(e.type0, "ToUnicode", tu);
            check(st, "Type0 font");
        }
    }

    static QByteArray toUnicodeCMap(const std::map<uint16_t, QString>& unicodeOf) {
        QByteArray cmap =
            "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
            "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
        std::vector<std::pair<uint16_t, QString>> entries(unicodeOf.begin(), unicodeOf.end());
        for (size_t i = 0; i < entries.size(); i += 100) {
            const size_t n = std::min<size_t>(100, entries.size() - i);
            cmap += QByteArray::number(qulonglong(n)) + " beginbfchar\n";
            for (size_t j = i; j < i + n; ++j) {
                cmap +=
                    '<' + QByteArray::number(entries[j].first, 16).rightJustified(4, '0') + "> <";
                for (QChar u : entries[j].second)
                    cmap += QByteArray::number(u.unicode(), 16).rightJustified(4, '0');
                cmap += ">\n";
            }
            cmap += "endbfchar\n";
        }
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        return cmap;
    }

    // The width of one line in inches: WinAnsi text in the base font, any other shaped.
    double lineWidth(HPDF_Font base, const QString& line, bool bold, double size) {
        if (line.isEmpty()) return 0;
        if (text::isWinAnsi(line)) {
            const QByteArray bytes = toWinAnsi(line);
            const HPDF_TextWidth tw =
                HPDF_Font_TextWidth(base, reinterpret_cast<const HPDF_BYTE*>(bytes.constData()),
                                    static_cast<HPDF_UINT>(bytes.size()));
            if (err.code != HPDF_OK) fail("Font_TextWidth", HPDF_OK);
            return tw.width * size / 1000.0 / kPt;
        }
        const text::Face& f = text::face(bold);
        return double(text::lineAdvance(text::shapeLine(f, line))) * size / f.unitsPerEm / kPt;
    }

    // Opacity and soft masks are PDF 1.4 features; libharu declares 1.3 unless told.
    bool actualSize = false;  // viewer preferences that need PDF 1.7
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
    const bool bold = fontStyle_ == FontStyle::Bold || fontStyle_ == FontStyle::BoldItalic;
    double widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, d_->lineWidth(f, line, bold, fontSize_));
    return widest;
}

QString undrawableCharacters(const QString& text) { return text::undrawable(text); }

void checkDrawable(std::initializer_list<std::pair<QString, QString>> fields) {
    for (const auto& [what, text] : fields) checkDrawable(what, text);
}

void checkDrawable(const QString& what, const QString& text) {
    const QString missing = text::undrawable(text);
    if (missing.isEmpty()) return;
    QStringList named;
    for (char32_t cp : missing.toUcs4())
        named << (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)
                      ? QStringLiteral("U+%1").arg(uint(cp), 4, 16, QLatin1Char('0')).toUpper()
                      : QString::fromUcs4(&cp, 1));
    throw UserError(what + QStringLiteral(" has characters that cannot be printed: ") +
                    named.join(QLatin1Char(' ')));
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

namespace {

QByteArray num(double v) {
    if (std::fabs(v) < 5e-5) return "0";
    QByteArray s = QByteArray::number(v, 'f', 4);
    while (s.endsWith('0')) s.chop(1);
    if (s.endsWith('.')) s.chop(1);
    return s;
}

}  // namespace

void PdfDocument::text(const QString& text, double x, double y, const TextOptions& options) {
    if (!(fontSize_ > 0)) return;  // a type size of zero (or less) draws nothing
    // Stored text from before the writer refused such characters still reaches here: it is
    // refused too, never drawn as something else.
    checkDrawable(QStringLiteral("The text \u201C") + text + QStringLiteral("\u201D"), text);
    HPDF_Page page = d_->pages[current_];
    auto* f = static_cast<HPDF_Font>(font(fontFamily_, fontStyle_));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const double rad = options.angle * M_PI / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    const double ax = x * kPt, ay = ptY(y);
    const double size = fontSize_;
    const bool bold = fontStyle_ == FontStyle::Bold || fontStyle_ == FontStyle::BoldItalic;
    const bool italic = fontStyle_ == FontStyle::Italic || fontStyle_ == FontStyle::BoldItalic;

    // Shaping and measuring happen before the text object is opened, so a failure leaves no
    // half-written text behind.
    struct Line {
        bool shaped = false;
        QByteArray bytes;                 // WinAnsi, for the base font
        std::vector<text::Glyph> glyphs;  // shaped, for the text face
        double width = 0;                 // points
    };
    std::vector<Line> laid;
    const text::Face& face = text::face(bold);
    for (const QString& l : lines) {
        Line out;
        if (text::isWinAnsi(l)) {
            out.bytes = toWinAnsi(l);
            out.width = d_->lineWidth(f, l, bold, size) * kPt;
        } else {
            out.shaped = true;
            out.glyphs = text::shapeLine(face, l);
            out.width = double(text::lineAdvance(out.glyphs)) * size / face.unitsPerEm;
        }
        laid.push_back(std::move(out));
    }
    Impl::EmbeddedFace* embedded = nullptr;
    QByteArray localName;
    for (const Line& l : laid)
        if (l.shaped && !embedded) {
            embedded = &d_->embedded(bold);
            const char* n = HPDF_Page_GetLocalFontName(page, embedded->type0);
            if (!n || d_->err.code != HPDF_OK) d_->fail("text font resource", HPDF_OK);
            localName = n;
        }

    d_->check(HPDF_Page_BeginText(page), "Page_BeginText");
    HPDF_STATUS st = HPDF_Page_SetFontAndSize(page, f, static_cast<HPDF_REAL>(size));
    if (!d_->failed(st)) st = HPDF_Page_SetRGBFill(page, textColor_.r, textColor_.g, textColor_.b);
    bool baseFontSet = true;
    auto* attr = static_cast<HPDF_PageAttr>(page->attr);
    for (size_t i = 0; i < laid.size() && !d_->failed(st); ++i) {
        const Line& l = laid[i];
        if (l.bytes.isEmpty() && l.glyphs.empty()) continue;
        const double dx = options.align == TextAlign::Left     ? 0.0
                          : options.align == TextAlign::Center ? -l.width / 2.0
                                                               : -l.width;
        const double dy = -(options.anchor == TextAnchor::Top ? kTopToBaseline * size : 0.0) -
                          double(i) * kLineSpacing * size;
        const double ex = ax + c * dx - s * dy, ey = ay + s * dx + c * dy;
        if (!l.shaped) {
            if (!baseFontSet) {
                st = HPDF_Page_SetFontAndSize(page, f, static_cast<HPDF_REAL>(size));
                baseFontSet = true;
            }
            if (!d_->failed(st)) st = HPDF_Page_SetTextMatrix(page, c, s, -s, c, ex, ey);
            if (!d_->failed(st)) st = HPDF_Page_ShowText(page, l.bytes.constData());
            continue;
        }
        // The text face has no italic: an italic style slants it as the standard oblique fonts
        // are slanted, 12 degrees.
        const double k = italic ? std::tan(12.0 * M_PI / 180.0) : 0.0;
        const double upem = face.unitsPerEm;
        QByteArray ops = '/' + localName + ' ' + num(size) + " Tf\n" + num(c) + ' ' + num(s) + ' ' +
                         num(k * c - s) + ' ' + num(k * s + c) + ' ' + num(ex) + ' ' + num(ey) +
                         " Tm\n[";
        // The pen follows the shaping; the viewer's own position advances by each glyph's width.
        // The difference (kerning, marks of no advance, offsets) goes into the TJ array, and
        // vertical offsets into the text rise.
        double pen = 0, at = 0;
        int rise = 0;
        for (const text::Glyph& g : l.glyphs) {
            if (g.yOffset != rise) {
                ops += "] TJ\n" + num(g.yOffset * size / upem) + " Ts\n[";
                rise = g.yOffset;
            }
            const double target = pen + g.xOffset;
            const double adjust = (at - target) * 1000.0 / upem;
            if (std::fabs(adjust) >= 5e-5) ops += num(adjust) + ' ';
            const uint16_t cid = Impl::cidFor(*embedded, g);
            ops += '<' + QByteArray::number(cid, 16).rightJustified(4, '0') + '>';
            at = target + face.advance(g.id);
            pen += g.xAdvance;
        }
        ops += "] TJ\n";
        if (rise != 0) ops += "0 Ts\n";
        st = HPDF_Stream_WriteStr(attr->stream, ops.constData());
        baseFontSet = false;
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

void PdfDocument::printAtActualSize() {
    HPDF_Doc doc = d_->doc.get();
    // Only PrintScaling has a libharu setter; Duplex and PickTrayByPDFSize go into the same
    // dictionary by hand, so the three are written together here.
    HPDF_Dict prefs = d_->checkHandle(HPDF_Dict_New(doc->mmgr), "ViewerPreferences");
    HPDF_STATUS st = HPDF_Dict_AddName(prefs, "PrintScaling", "None");
    if (!d_->failed(st)) st = HPDF_Dict_AddName(prefs, "Duplex", "Simplex");
    if (!d_->failed(st)) st = HPDF_Dict_Add(prefs, "PickTrayByPDFSize", HPDF_Boolean_New(doc->mmgr, HPDF_TRUE));
    if (!d_->failed(st)) st = HPDF_Dict_Add(doc->catalog, "ViewerPreferences", prefs);
    d_->check(st, "ViewerPreferences");
    // Set again when saving: libharu puts the version back to 1.4 whenever a transparency state
    // is made (the test check's watermark).
    d_->actualSize = true;
}

QByteArray PdfDocument::toBytes() {
    HPDF_Doc doc = d_->doc.get();
    d_->finishFaces();
    if (d_->actualSize) doc->pdf_version = std::max(doc->pdf_version, HPDF_VER_17);
    d_->check(HPDF_SaveToStream(doc), "SaveToStream");
    const HPDF_UINT32 total = HPDF_GetStreamSize(doc);
    // Saving frees the previous save's buffers but leaves the read position pointing into the
    // first of them; without a seek a second save would be read back from freed memory.
    if (total > 0) d_->check(HPDF_ResetStream(doc), "ResetStream");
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
