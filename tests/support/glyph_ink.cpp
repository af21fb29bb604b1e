/*
 * Makes a reference raster of text straight from a TrueType file and compares it with a rendered
 * page. renderReference shapes each piece with HarfBuzz, lays the pieces end to end on one running
 * pen, and draws every glyph with FreeType at its subpixel position into a coverage buffer.
 * renderPage gets the page's grey pixels from renderPdfGray. compareInk first searches a small
 * window for the shift where the two images agree best, then checks band by band that ink in each
 * image has ink within one pixel in the other; saveInkPair writes both crops into one image for
 * inspection.
 */
#include "support/glyph_ink.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <vector>

#include "support/pdf_text.h"

namespace tallivo::test {

namespace {

// Ink is any pixel darker than mid grey, in the reference and the page alike.
bool ink(int grey) { return grey < 128; }

}  // namespace

ReferenceInk renderReference(const QString& ttfPath, const QList<InkPiece>& pieces, double size,
                             int dpi) {
    ReferenceInk out;
    QFile file(ttfPath);
    // Any failure here or in FreeType setup returns an empty image, which compareInk then reports
    // as having no ink.
    if (!file.open(QIODevice::ReadOnly)) return out;
    const QByteArray bytes = file.readAll();

    FT_Library lib = nullptr;
    FT_Face ftFace = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return out;
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.constData()),
                           FT_Long(bytes.size()), 0, &ftFace) != 0) {
        FT_Done_FreeType(lib);
        return out;
    }
    // FreeType takes the size in 26.6 fixed point: 12 pt becomes 768.
    FT_Set_Char_Size(ftFace, 0, FT_F26Dot6(std::lround(size * 64)), FT_UInt(dpi), FT_UInt(dpi));

    // READONLY mode makes HarfBuzz use the bytes in place, so bytes must stay alive until the blob
    // is destroyed at the end.
    hb_blob_t* blob = hb_blob_create(bytes.constData(), unsigned(bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    // One em in pixels, for example 12 pt at 300 dpi gives 50 px; scale turns font units into
    // pixels, so with 2048 units per em it is 50/2048.
    const double em = size / 72.0 * dpi;
    const double scale = em / hb_face_get_upem(face);

    struct Placed {
        unsigned glyph;
        double x, y;  // pen-relative pixels, y up
    };
    std::vector<Placed> placed;
    double pen = 0;
    // The pen carries on from piece to piece, so pieces land in the order given; HarfBuzz returns
    // a right-to-left piece's glyphs in visual order as well.
    for (const InkPiece& piece : pieces) {
        hb_buffer_t* buf = hb_buffer_create();
        hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(piece.text.utf16()),
                            int(piece.text.size()), 0, -1);
        hb_buffer_set_direction(buf, piece.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        // Fills in script and language from the text; the direction set just before is kept.
        hb_buffer_guess_segment_properties(buf);
        hb_shape(font, buf, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
        for (unsigned i = 0; i < n; ++i) {
            placed.push_back(
                {info[i].codepoint, pen + pos[i].x_offset * scale, pos[i].y_offset * scale});
            pen += pos[i].x_advance * scale;
        }
        hb_buffer_destroy(buf);
    }

    // One em of margin on each side, the baseline 2 em down and 3 em of height leave room for
    // accents above and descenders below: with a 50 px em the baseline is at 100 and the height is
    // 150.
    const int margin = int(std::ceil(em));
    out.originX = margin;
    out.baseline = int(std::ceil(2 * em));
    out.image.width = int(std::ceil(pen)) + 2 * margin;
    out.image.height = int(std::ceil(3 * em));
    std::vector<int> cover(size_t(out.image.width) * size_t(out.image.height), 0);
    for (const Placed& p : placed) {
        const double gx = out.originX + p.x, gy = out.baseline - p.y;
        // The fractional part of the position goes to FreeType as a 1/64-pixel shift, and the
        // whole part is added when the bitmap is placed: gx 10.3 gives a shift of 19 and a column
        // of 10. The y shift is negated because FreeType's y points up and the image's points
        // down.
        FT_Vector delta{FT_Pos(std::lround((gx - std::floor(gx)) * 64)),
                        FT_Pos(-std::lround((gy - std::floor(gy)) * 64))};
        FT_Set_Transform(ftFace, nullptr, &delta);
        // A glyph that fails to load is skipped, leaving a gap in the reference.
        if (FT_Load_Glyph(ftFace, p.glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) continue;
        const FT_Bitmap& bm = ftFace->glyph->bitmap;
        const int left = int(std::floor(gx)) + ftFace->glyph->bitmap_left;
        const int top = int(std::floor(gy)) - ftFace->glyph->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r)
            for (unsigned c = 0; c < bm.width; ++c) {
                const int x = left + int(c), y = top + int(r);
                if (x < 0 || y < 0 || x >= out.image.width || y >= out.image.height) continue;
                int& v = cover[size_t(y) * size_t(out.image.width) + size_t(x)];
                // Overlapping glyphs add their coverage, capped at 255.
                v = std::min(255, v + bm.buffer[r * unsigned(bm.pitch) + c]);
            }
    }
    out.image.px.resize(qsizetype(cover.size()));
    // Coverage is inverted so that, as in GreyImage, 0 is full ink and 255 is paper.
    for (size_t i = 0; i < cover.size(); ++i) out.image.px[qsizetype(i)] = char(255 - cover[i]);

    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    FT_Done_Face(ftFace);
    FT_Done_FreeType(lib);
    return out;
}

GreyImage renderPage(const QByteArray& pdf, int page, int dpi) {
    GreyImage img;
    img.px = renderPdfGray(pdf, page, dpi, &img.width, &img.height);
    return img;
}

InkComparison compareInk(const GreyImage& page, const ReferenceInk& ref, double xInches,
                         double baselineInches, int dpi, double size, int searchPx) {
    InkComparison out;
    const GreyImage& r = ref.image;
    // The reference's ink box.
    int x0 = r.width, y0 = r.height, x1 = -1, y1 = -1;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (ink(r.at(x, y))) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) {
        out.detail = QStringLiteral("the reference has no ink");
        return out;
    }
    // Widens the box by 2 px so that page ink just outside the reference's own ink is still looked
    // at.
    x0 -= 2, y0 -= 2, x1 += 2, y1 += 2;
    // Maps a reference pixel to the page: the expected pen start in page pixels minus the pen
    // start in the reference, for example 1.5 in at 300 dpi gives 450, minus originX 50 gives 400.
    const int ex = int(std::lround(xInches * dpi)) - ref.originX;
    const int ey = int(std::lround(baselineInches * dpi)) - ref.baseline;
    auto pageInk = [&](int dx, int dy, int x, int y) {
        return ink(page.at(ex + dx + x, ey + dy + y));
    };

    // The alignment where most ink agrees.
    long best = std::numeric_limits<long>::min();
    for (int dy = -searchPx; dy <= searchPx; ++dy)
        for (int dx = -searchPx; dx <= searchPx; ++dx) {
            long score = 0;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const bool a = ink(r.at(x, y)), b = pageInk(dx, dy, x, y);
                    // Ink on both sides scores +1, ink on one side only scores -1, blank on both
                    // scores 0; with the strict > below, a tie keeps the earlier shift, scanned
                    // from the top-left of the window.
                    score += a && b ? 1 : (a != b ? -1 : 0);
                }
            if (score > best) {
                best = score;
                out.dx = dx;
                out.dy = dy;
            }
        }

    // Looks in the 3x3 block around a pixel, so ink that moved by one pixel through edge rounding
    // still counts as present.
    auto near = [](auto&& has, int x, int y) {
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                if (has(x + i, y + j)) return true;
        return false;
    };
    auto refHas = [&](int x, int y) { return ink(r.at(x, y)); };
    auto pageHas = [&](int x, int y) { return pageInk(out.dx, out.dy, x, y); };
    // A quarter em, at least 4 px: 12 pt at 300 dpi gives 13.
    const int band = std::max(4, int(std::lround(size / 72.0 * dpi / 4)));
    out.matches = true;
    for (int bx = x0; bx <= x1; bx += band) {
        int refInk = 0, missing = 0, extra = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = bx; x < std::min(bx + band, x1 + 1); ++x) {
                if (refHas(x, y)) {
                    ++refInk;
                    if (!near(pageHas, x, y)) ++missing;
                }
                if (pageHas(x, y) && !near(refHas, x, y)) ++extra;
            }
        out.worstMissing = std::max(out.worstMissing, missing);
        out.worstExtra = std::max(out.worstExtra, extra);
        // A band may differ by 8% of its reference ink or 6 pixels, whichever is more: 200 ink
        // pixels allow 16.
        const int allowed = std::max(6, refInk * 8 / 100);
        if (missing > allowed || extra > allowed) {
            out.matches = false;
            // Every failing band is added to the message rather than stopping at the first, and
            // its position is given from the pen start.
            out.detail += QStringLiteral(
                              "band at %1 px: %2 of %3 reference ink pixels missing, %4 "
                              "extra; ")
                              .arg(bx - ref.originX)
                              .arg(missing)
                              .arg(refInk)
                              .arg(extra);
        }
    }
    return out;
}

QString saveInkPair(const GreyImage& page, const ReferenceInk& ref, const InkComparison& c,
                    double xInches, double baselineInches, int dpi, const QString& name) {
    const GreyImage& r = ref.image;
    // Uses the comparison's best shift, so the crop shows the page where the reference was
    // matched.
    const int ex = int(std::lround(xInches * dpi)) - ref.originX + c.dx;
    const int ey = int(std::lround(baselineInches * dpi)) - ref.baseline + c.dy;
    // Binary PGM twice the reference's height: the reference on top, the page crop below it; page
    // pixels outside the page come out white.
    QByteArray pgm =
        "P5\n" + QByteArray::number(r.width) + ' ' + QByteArray::number(r.height * 2) + "\n255\n";
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) pgm += char(r.at(x, y));
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) pgm += char(page.at(ex + x, ey + y));
    const QString dir = QStringLiteral(TALLIVO_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".pgm");
    QFile f(path);
    // The path is returned even when the file could not be written.
    if (f.open(QIODevice::WriteOnly)) f.write(pgm);
    return path;
}

}  // namespace tallivo::test
