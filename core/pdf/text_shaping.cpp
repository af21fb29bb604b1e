/*
 * Turns a line of text into positioned glyphs of the DejaVu faces, and builds font subsets of
 * those glyphs for embedding. face() loads each weight once through loadFace, which reads the
 * file, creates the HarfBuzz face and font, and records coverage, name and metrics that then stay
 * fixed for the process. shapeLine gets bidi levels from FriBidi, splits the line into runs of one
 * level and script with itemize, orders the runs with visualOrder, shapes each run with HarfBuzz
 * and tags each glyph with the characters it stands for. The WinAnsi helpers and undrawable decide
 * whether text can use the standard fonts, the shipped faces or neither. subsetFace keeps only the
 * glyphs a document uses and renumbers them.
 */
#include "core/pdf/text_shaping.h"

#include <fribidi.h>
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <map>

#include "core/platform/services.h"

namespace tallivo::text {

namespace {

// Windows-1252 bytes 0x80..0x9F and the characters they stand for (0 = unassigned).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Where the faces are looked for: the application's own resources first (the portable archive
// and the macOS bundle carry them), then the system's copy that the Debian package depends on.
QByteArray readFont(const QString& file) {
    // The resource candidate is added only when services provide paths. The first candidate that
    // opens and is non-empty wins, and an empty result means that none could be read.
    QStringList candidates;
    if (const AppPaths* paths = services().paths)
        candidates
            << QDir(paths->resourceDir()).filePath(QStringLiteral("resources/fonts/") + file);
    candidates << QStringLiteral("/usr/share/fonts/truetype/dejavu/") + file;
    for (const QString& path : candidates) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            QByteArray bytes = f.readAll();
            // An empty file counts as missing, so the next candidate is still tried.
            if (!bytes.isEmpty()) return bytes;
        }
    }
    return {};
}

// Reads a big-endian signed 16-bit value, the byte order of TrueType tables. p must point at two
// readable bytes. Example: the bytes 0xFF 0x38 give -200.
qint16 s16(const char* p) {
    return static_cast<qint16>((static_cast<unsigned char>(p[0]) << 8) |
                               static_cast<unsigned char>(p[1]));
}

// When the file is missing or has no glyphs, the Face keeps only its bytes (or nothing) and font
// stays null, so valid() is false.
Face loadFace(const QString& file) {
    Face f;
    f.bytes = readFont(file);
    if (f.bytes.isEmpty()) return f;
    // The blob borrows the bytes, which live as long as the process keeps the face.
    hb_blob_t* blob = hb_blob_create(f.bytes.constData(), static_cast<unsigned>(f.bytes.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    // The face holds its own reference to the blob, so dropping this one does not release the
    // data.
    hb_blob_destroy(blob);
    // A glyph count of zero means the bytes did not parse as a usable font.
    if (hb_face_get_glyph_count(face) == 0) {
        hb_face_destroy(face);
        return f;
    }
    hb_face_make_immutable(face);
    f.face = face;
    f.font = hb_font_create(face);
    hb_font_make_immutable(f.font);
    f.unitsPerEm = static_cast<int>(hb_face_get_upem(face));

    // Coverage is every code point in the face's character map. undrawable tests characters
    // against it.
    hb_set_t* unicodes = hb_set_create();
    hb_face_collect_unicodes(face, unicodes);
    for (hb_codepoint_t cp = HB_SET_VALUE_INVALID; hb_set_next(unicodes, &cp);)
        f.coverage.insert(static_cast<char32_t>(cp));
    hb_set_destroy(unicodes);

    char name[128];
    // len goes in as the buffer's capacity and comes back as the number of bytes written, without
    // the terminator.
    unsigned len = sizeof name;
    if (hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &len, name) >
        0)
        f.postScriptName = QByteArray(name, static_cast<qsizetype>(len));
    if (f.postScriptName.isEmpty()) f.postScriptName = "DejaVuSans";

    // A metric the font lacks stays 0. A new hb_font's scale equals units per em, so these
    // positions are in font units.
    hb_position_t v = 0;
    if (hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &v))
        f.ascender = v;
    if (hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &v))
        f.descender = v;
    if (hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_CAP_HEIGHT, &v)) f.capHeight = v;
    // The box is read straight from the head table: xMin, yMin, xMax and yMax are signed 16-bit
    // values at offsets 36 to 42, and 54 is the table's length. A shorter or absent table leaves
    // the box at 0.
    hb_blob_t* head = hb_face_reference_table(face, HB_TAG('h', 'e', 'a', 'd'));
    unsigned headLen = 0;
    const char* h = hb_blob_get_data(head, &headLen);
    if (h && headLen >= 54) {
        f.xMin = s16(h + 36);
        f.yMin = s16(h + 38);
        f.xMax = s16(h + 40);
        f.yMax = s16(h + 42);
    }
    hb_blob_destroy(head);
    return f;
}

// Covers the C0 controls, DEL and the C1 range.
bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// start and length index the line's code-point array. level is shared by every character of the
// run. script is the first non-neutral script met, or COMMON while all characters are neutral.
struct Run {
    qsizetype start = 0, length = 0;
    FriBidiLevel level = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
};

bool isNeutralScript(hb_script_t s) {
    return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN;
}

// Runs of one bidi level and one script, in logical order. Characters of no script of their own
// (digits, spaces, marks) join the run before them, or the first script after them.
std::vector<Run> itemize(const std::vector<char32_t>& cps,
                         const std::vector<FriBidiLevel>& levels) {
    hb_unicode_funcs_t* ufuncs = hb_unicode_funcs_get_default();
    std::vector<Run> runs;
    for (qsizetype i = 0; i < qsizetype(cps.size()); ++i) {
        const hb_script_t s = hb_unicode_script(ufuncs, cps[size_t(i)]);
        const FriBidiLevel level = levels[size_t(i)];
        // A character joins the previous run only at the same level and when either script is
        // neutral or both match. Example: "ab אב" has levels 0,0,0,1,1, so the space joins "ab",
        // giving runs {0,3,0,Latin} and {3,2,1,Hebrew}.
        if (!runs.empty() && runs.back().level == level &&
            (isNeutralScript(s) || isNeutralScript(runs.back().script) ||
             runs.back().script == s)) {
            Run& r = runs.back();
            if (isNeutralScript(r.script) && !isNeutralScript(s)) r.script = s;
            ++r.length;
            continue;
        }
        runs.push_back({i, 1, level, s});
    }
    return runs;
}

// Rule L2 of the bidirectional algorithm on whole runs: from the highest level down to the lowest
// odd one, every stretch of runs at that level or above is reversed.
std::vector<size_t> visualOrder(const std::vector<Run>& runs) {
    std::vector<size_t> order(runs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // With no odd-level run, lowestOdd stays 255 and no pass runs, so an all left-to-right line
    // keeps logical order.
    int highest = 0, lowestOdd = 255;
    for (const Run& r : runs) {
        highest = std::max(highest, int(r.level));
        if (r.level % 2 == 1) lowestOdd = std::min(lowestOdd, int(r.level));
    }
    // Example: runs 0 to 3 at levels 0,1,2,1. Pass 2 reverses only run 2, and pass 1 reverses runs
    // 1 to 3, giving the order 0,3,2,1.
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        size_t i = 0;
        while (i < order.size()) {
            if (runs[order[i]].level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && runs[order[j]].level >= level) ++j;
            std::reverse(order.begin() + qsizetype(i), order.begin() + qsizetype(j));
            i = j;
        }
    }
    return order;
}

}  // namespace

int Face::advance(uint32_t glyph) const {
    // An invalid face gives 0.
    return font ? static_cast<int>(hb_font_get_glyph_h_advance(font, glyph)) : 0;
}

// Both statics are initialised the first time control passes through, so the first call loads both
// weights. The returned references stay valid for the rest of the process.
const Face& face(bool bold) {
    static const Face regular = loadFace(QStringLiteral("DejaVuSans.ttf"));
    static const Face heavy = loadFace(QStringLiteral("DejaVuSans-Bold.ttf"));
    return bold ? heavy : regular;
}

char winAnsiByte(char32_t cp) {
    // Printable ASCII and Latin-1 0xA0 to 0xFF map to themselves; for example, U+00E9 gives byte
    // 0xE9. Other characters are searched in the table, and anything not found, such as U+0100,
    // gives '?'.
    if (cp >= 0x20 && cp <= 0x7E) return static_cast<char>(cp);
    if (cp >= 0xA0 && cp <= 0xFF) return static_cast<char>(static_cast<unsigned char>(cp));
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] != 0 && kCp1252High[i] == cp) return static_cast<char>(0x80 + i);
    return '?';
}

// '?' is also winAnsiByte's sentinel for "none", so the question mark itself has to be accepted
// explicitly.
bool inWinAnsi(char32_t cp) { return cp == '?' || winAnsiByte(cp) != '?'; }

bool isWinAnsi(const QString& text) {
    // Normalising first turns e followed by a combining acute into the single character é, which
    // WinAnsi carries.
    for (char32_t cp : text.normalized(QString::NormalizationForm_C).toUcs4())
        if (!inWinAnsi(cp)) return false;
    return true;
}

QString undrawable(const QString& text) {
    const Face& regular = face(false);
    const Face& bold = face(true);
    QList<char32_t> missing;
    // The same normalisation as shapeLine, so the characters checked are the ones that will be
    // drawn.
    for (char32_t cp : text.normalized(QString::NormalizationForm_C).toUcs4()) {
        if (cp == '\n') continue;
        // A text that needs the shipped faces is drawn wholly in them, so a character counts as
        // drawable only when both weights carry it; WinAnsi text alone takes the standard fonts.
        const bool drawable =
            !isControl(cp) &&
            (inWinAnsi(cp) || (regular.coverage.contains(cp) && bold.coverage.contains(cp)));
        if (!drawable && !missing.contains(cp)) missing << cp;
    }
    return QString::fromUcs4(missing.constData(), missing.size());
}

std::vector<Glyph> shapeLine(const Face& f, const QString& line) {
    std::vector<Glyph> out;
    // An invalid face or an empty line gives no glyphs.
    if (!f.valid()) return out;
    const QList<uint> ucs = line.normalized(QString::NormalizationForm_C).toUcs4();
    std::vector<char32_t> cps(ucs.begin(), ucs.end());
    const auto n = static_cast<FriBidiStrIndex>(cps.size());
    if (n == 0) return out;

    std::vector<FriBidiChar> chars(cps.begin(), cps.end());
    std::vector<FriBidiCharType> types(static_cast<size_t>(n));
    std::vector<FriBidiBracketType> brackets(static_cast<size_t>(n));
    std::vector<FriBidiLevel> levels(static_cast<size_t>(n), 0);
    fribidi_get_bidi_types(chars.data(), n, types.data());
    // Bracket types let FriBidi resolve paired brackets, so both halves of a pair get the same
    // direction.
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    FriBidiParType base = FRIBIDI_PAR_LTR;
    // The paragraph is forced left to right; embedded right-to-left stretches still get odd
    // levels. If FriBidi fails, every level becomes 0 and the line is shaped as plain left to
    // right.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base,
                                            levels.data()) == 0)
        std::fill(levels.begin(), levels.end(), FriBidiLevel(0));
    // Rule L1: white space at the end of the line takes the paragraph's level.
    for (FriBidiStrIndex i = n; i > 0; --i) {
        const FriBidiCharType t = types[size_t(i - 1)];
        // The scan stops at the first character from the end that is not white space, explicit,
        // boundary-neutral or an isolate. Example: trailing spaces after Hebrew drop to level 0
        // and stay at the line's right end.
        if (!(FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(t) || FRIBIDI_IS_ISOLATE(t))) break;
        levels[size_t(i - 1)] = 0;
    }

    const std::vector<Run> runs = itemize(cps, levels);
    // One buffer serves every run and is cleared before each.
    hb_buffer_t* buf = hb_buffer_create();
    for (size_t r : visualOrder(runs)) {
        const Run& run = runs[r];
        hb_buffer_clear_contents(buf);
        // The whole line goes in as context and only the run as the item, so shaping sees
        // neighbouring characters at run edges. Cluster values are indices into cps, not into the
        // run.
        hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(cps.data()), int(n),
                            unsigned(run.start), int(run.length));
        hb_buffer_set_direction(buf, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        // A run of only neutral characters, such as digits alone, is shaped as Latin.
        hb_buffer_set_script(buf, isNeutralScript(run.script) ? HB_SCRIPT_LATIN : run.script);
        hb_buffer_guess_segment_properties(buf);
        // HarfBuzz gives right-to-left output already in visual order, so appending runs in visual
        // order yields a left-to-right line.
        hb_shape(f.font, buf, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);

        // Each cluster's characters run from its start to the next cluster's start.
        std::vector<unsigned> starts;
        for (unsigned i = 0; i < count; ++i) starts.push_back(info[i].cluster);
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        // Example: a run starting at 3 with length 4, with starts {3,5,6}. Cluster 5 ends at 6,
        // and cluster 6 ends at the run's end, 7.
        auto clusterEnd = [&](unsigned c) {
            auto it = std::upper_bound(starts.begin(), starts.end(), c);
            return it == starts.end() ? unsigned(run.start + run.length) : *it;
        };
        // One flag per distinct cluster, so a cluster's text is attached to only one of its
        // glyphs.
        std::vector<bool> named(starts.size(), false);
        for (unsigned i = 0; i < count; ++i) {
            Glyph g;
            g.id = info[i].codepoint;
            g.xAdvance = pos[i].x_advance;
            g.xOffset = pos[i].x_offset;
            g.yOffset = pos[i].y_offset;
            const unsigned c = info[i].cluster, end = clusterEnd(c);
            // A glyph that is some character's own glyph stands for that character; a ligature
            // or a contextual form stands for its whole cluster, once.
            for (unsigned k = c; k < end && g.text.isEmpty(); ++k) {
                hb_codepoint_t nominal = 0;
                if (hb_font_get_nominal_glyph(f.font, cps[k], &nominal) && nominal == g.id)
                    g.text = QString::fromUcs4(&cps[k], 1);
            }
            // ci is the cluster's position in starts, which always holds c.
            const size_t ci =
                size_t(std::lower_bound(starts.begin(), starts.end(), c) - starts.begin());
            // Example: an "fi" ligature matches neither letter's nominal glyph, so the first glyph
            // of its cluster gets "fi".
            if (g.text.isEmpty() && !named[ci])
                g.text = QString::fromUcs4(&cps[c], qsizetype(end - c));
            // The flag is set even when the glyph matched a character, so a later glyph of the
            // cluster that matches nothing stays empty.
            named[ci] = true;
            out.push_back(std::move(g));
        }
    }
    hb_buffer_destroy(buf);
    return out;
}

int64_t lineAdvance(const std::vector<Glyph>& glyphs) {
    int64_t w = 0;
    // Offsets shift a glyph without moving the pen, so only advances count.
    for (const Glyph& g : glyphs) w += g.xAdvance;
    return w;
}

// newIds must not be null. It is cleared and filled only when the plan executes; after an earlier
// failure it keeps its old contents.
QByteArray subsetFace(const Face& f, const std::vector<uint32_t>& glyphs,
                      std::vector<uint32_t>* newIds) {
    if (!f.valid()) return {};
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input) return {};
    hb_set_t* keep = hb_subset_input_glyph_set(input);
    // Keeping glyph 0 keeps .notdef at index 0 of the subset. Duplicate ids in glyphs collapse in
    // the set.
    hb_set_add(keep, 0);
    for (uint32_t g : glyphs) hb_set_add(keep, g);
    // The PDF reaches glyphs by index: no character map, layout or hinting is needed, and
    // printers and viewers rasterise without hints.
    hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (hb_tag_t t :
         {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
          HB_TAG('k', 'e', 'r', 'n'), HB_TAG('g', 'a', 's', 'p'), HB_TAG('h', 'd', 'm', 'x'),
          HB_TAG('V', 'D', 'M', 'X'), HB_TAG('L', 'T', 'S', 'H'), HB_TAG('D', 'S', 'I', 'G'),
          HB_TAG('F', 'F', 'T', 'M'), HB_TAG('M', 'A', 'T', 'H')})
        hb_set_add(drop, t);
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING);
    hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(f.face, input);
    hb_subset_input_destroy(input);
    if (!plan) return {};
    QByteArray out;
    if (hb_face_t* sub = hb_subset_plan_execute_or_fail(plan)) {
        const hb_map_t* map = hb_subset_plan_old_to_new_glyph_mapping(plan);
        bool mapped = true;
        newIds->clear();
        for (uint32_t g : glyphs) {
            const hb_codepoint_t n = hb_map_get(map, g);
            // A glyph that did not survive the subset maps to the invalid value, and that makes
            // the whole result empty.
            if (n == HB_MAP_VALUE_INVALID) mapped = false;
            newIds->push_back(n);
        }
        hb_blob_t* blob = hb_face_reference_blob(sub);
        unsigned len = 0;
        const char* data = hb_blob_get_data(blob, &len);
        // The bytes are copied out before the blob and the subset face are destroyed.
        if (mapped && data && len > 0) out = QByteArray(data, qsizetype(len));
        hb_blob_destroy(blob);
        hb_face_destroy(sub);
    }
    hb_subset_plan_destroy(plan);
    return out;
}

}  // namespace tallivo::text
