/*
 * Lays out and draws bank checks into a PDF, and checks their text before anything is printed.
 * renderChecks gives each check a page and a zone top through zoneTopFor, then drawCheck places
 * every block relative to a Frame built from that zone top and the paper's margins and calibration
 * shifts. drawCheck works out the amount in words, the MICR glyph positions and printability
 * before drawing, so a refused check leaves no marks. holderBlockLayout, checkTextFits,
 * checkPrintable and micrPlacementWarning let callers size, refuse or warn ahead of rendering.
 * buildCheckData and checkAccountBlocks turn a register entry and its account into the CheckData
 * that drawCheck reads.
 */
#include "checks/check_renderer.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>

#include "accounts/register.h"
#include "checks/paper_config.h"
#include "core/banking/amount_words.h"
#include "core/banking/micr.h"
#include "core/crypto/account_crypto.h"
#include "core/format/address.h"
#include "core/format/dates.h"
#include "core/platform/services.h"

namespace tallivo {

namespace {

// One check is 8.5 x 3.5 in, so three stacked take 10.5 in of a letter page; zoneTopFor uses
// multiples of the height as zone tops.
constexpr double kCheckWidth = 8.5;
constexpr double kCheckHeight = 3.5;
constexpr double kLineWidth = 0.008;
constexpr double kEps = 1e-9;  // keeps sums such as 0.32 + 0.5 from "exceeding" 0.82
const QString kHelvetica = QStringLiteral("Helvetica");
const QString kMicrFamily = QStringLiteral("GnuMICR");

// Reference positions of one check (inches from the page's top-left corner).
struct Frame {
    // T0 is the shifted zone top, X and R the content's left and right edges, W its width, T its
    // top and B the check's bottom. P, D, K and M are the pay-to, words, bank and memo rows, and S
    // is where the signature line starts.
    double T0, X, W, R, T, B, P, D, K, M, S;
};

// With both side margins 0.25, marginTop 0.25, no shift and zone top 3.5: X 0.25, W 8.0, R 8.25, T
// 3.75, P 4.65, D 5.15, K 5.47, B 7.0, M 6.0 and S 5.75. B ignores marginTop, so the offsets move
// the bottom edge too.
Frame frameFor(double zoneTop, const PaperConfig& p) {
    Frame f{};
    f.T0 = zoneTop + p.offsetY;
    f.X = p.marginLeft + p.offsetX;
    f.W = kCheckWidth - p.marginLeft - p.marginRight;
    f.R = f.X + f.W;
    f.T = f.T0 + p.marginTop;
    f.B = f.T0 + kCheckHeight;
    f.P = f.T + 0.9;
    f.D = f.P + 0.5;
    f.K = f.D + 0.32;
    f.M = f.B - 1.0;
    f.S = f.R - 2.5;
    return f;
}

// Font and size are set on every call because the document keeps them as state, and the previous
// call may have changed them.
void put(PdfDocument& doc, const QString& text, double x, double y, FontStyle style, double size,
         TextAlign align = TextAlign::Left) {
    doc.setFont(kHelvetica, style);
    doc.setFontSize(size);
    doc.text(text, x, y, {align, TextAnchor::Top, 0});
}

void drawWatermark(PdfDocument& doc, const Frame& f, const PaperConfig& p) {
    // Save and restore keep the 0.15 fill opacity from reaching anything drawn after the
    // watermark.
    doc.saveGraphicsState();
    doc.setFillOpacity(0.15);
    doc.setFont(kHelvetica, FontStyle::Bold);
    // Rotated 30 degrees about its baseline's middle, the text's left end dips half its width x
    // sin 30 below that point and its right end's capitals rise as much, plus their height x
    // cos 30, above it. The bottom 5/8 in of a check is the MICR clear band, where a reader must
    // find no ink but the MICR line's, and the check above's band is as near as the top edge:
    // at 48 pt the watermark is taller than the room between them, so it is set at 40 pt, its
    // lowest corner 0.05 in above the band (its highest then ends 0.12 in below the top edge).
    doc.setFontSize(40);
    const QString mark = QStringLiteral("VOID - SAMPLE");
    const double drop = doc.textWidth(mark) / 2 * std::sin(30 * M_PI / 180);
    // The band is 0.625 in, then 0.05 in of clearance; subtracting the rotation's drop lowers the
    // baseline so that the lowest corner, not the baseline, sits 0.05 in above the band.
    const double baseline = f.B - 0.625 - 0.05 - drop;
    doc.text(mark, kCheckWidth / 2 + p.offsetX, baseline,
             {TextAlign::Center, TextAnchor::Baseline, 30});
    doc.restoreGraphicsState();
}

void drawHolderBlock(PdfDocument& doc, const Frame& f, const CheckAccount& a) {
    for (const HolderLine& line : holderBlockLayout(a))
        put(doc, line.text, f.X, f.T + line.top, line.bold ? FontStyle::Bold : FontStyle::Normal,
            line.size);
}

void drawBankBlock(PdfDocument& doc, const Frame& f, const CheckAccount& a) {
    const double room = (f.M - 0.05) - f.K;
    const int n = static_cast<int>(a.bankLines.size());
    const bool compact = 0.16 + n * 0.14 > room + kEps;
    const double nameSize = compact ? 8.5 : 9;
    const double lineSize = compact ? 7.5 : 8;
    const double first = compact ? 0.14 : 0.16;
    // The n > 0 guard avoids dividing by zero when there are no bank lines.
    const double step =
        compact ? std::min(0.14, std::max(0.105, (room - 0.14) / (n > 0 ? n : 1))) : 0.14;

    put(doc, a.bankName, f.X, f.K, FontStyle::Bold, nameSize);
    for (int i = 0; i < n; ++i)
        put(doc, a.bankLines[i], f.X, f.K + first + i * step, FontStyle::Normal, lineSize);
    if (!a.bankWebsite.isEmpty()) {
        doc.setFont(kHelvetica, FontStyle::Normal);
        doc.setFontSize(lineSize);
        // The website starts 0.2 in after the first bank line's width, measured at the line size
        // just set. With no bank lines it starts 0.2 in right of X.
        const double after = n > 0 ? doc.textWidth(a.bankLines[0]) : 0.0;
        put(doc, a.bankWebsite, f.X + after + 0.2, f.K + first, FontStyle::Normal, lineSize);
    }
}

void drawMicrLine(PdfDocument& doc, const Frame& f, const PaperConfig& p,
                  const QList<GlyphPlacement>& glyphs, bool micrLoaded) {
    // Without the MICR font the line is set in Courier at the same size and on the same grid.
    doc.setFont(micrLoaded ? kMicrFamily : QStringLiteral("Courier"), FontStyle::Normal);
    doc.setFontSize(p.micrFontSize);
    // The grid is counted from the check's physical right edge (page width plus the calibration
    // shift), never from the right margin.
    const double rightEdge = kCheckWidth + p.offsetX;
    const double top = f.B - p.micrBottomMargin;
    // Each glyph is centred half a pitch left of its fromRight distance and hangs from a top
    // micrBottomMargin above the bottom edge. micrBaselineAboveEdge converts that top into the
    // baseline.
    for (const GlyphPlacement& g : glyphs)
        doc.text(QString(g.ch), rightEdge - g.fromRight - micrPitch / 2, top,
                 {TextAlign::Center, TextAnchor::Top, 0});
}

void drawCheck(PdfDocument& doc, const CheckData& c, double zoneTop, const PaperConfig& p,
               bool micrLoaded) {
    // Everything that can refuse is computed before anything of this check is drawn.
    const QString words = amountInWords(c.amountCents) + QLatin1Char(' ');
    const auto glyphs = micrGlyphPositions(c.account.routing, c.account.accountNumber,
                                           c.checkNumber, micrGridFromName(p.micrGrid));
    // Text no font can draw would print as '?': the check is refused instead.
    checkPrintable(c);

    const Frame f = frameFor(zoneTop, p);
    // The pen is reset for each check, so line width, grays or dash left by earlier drawing on the
    // page never carry over.
    doc.setLineWidth(kLineWidth);
    doc.setDrawGray(0);
    doc.setTextGray(0);
    doc.setLineDash({});

    // The watermark is drawn first so that every other mark lies over it.
    if (c.isVoid) drawWatermark(doc, f, p);
    drawHolderBlock(doc, f, c.account);

    put(doc, QString::number(c.checkNumber), f.R, f.T, FontStyle::Bold, 10, TextAlign::Right);
    if (p.showFractional && !c.account.fractionalRouting.isEmpty())
        put(doc, c.account.fractionalRouting, f.R, f.T + 0.18, FontStyle::Normal, 8,
            TextAlign::Right);

    put(doc, QStringLiteral("DATE"), f.R - 1.45, f.T + 0.38, FontStyle::Normal, 9,
        TextAlign::Right);
    // R - 0.65 is the midpoint of the date line, which runs from R - 1.3 to R.
    put(doc, formatCheckDate(c.date, p.dateFormat), f.R - 0.65, f.T + 0.36, FontStyle::Normal, 10,
        TextAlign::Center);
    doc.line(f.R - 1.3, f.T + 0.55, f.R, f.T + 0.55);

    put(doc, QStringLiteral("PAY TO THE\nORDER OF"), f.X, f.P, FontStyle::Normal, 8);
    put(doc, c.payee, f.X + 0.8, f.P + 0.08, FontStyle::Bold, 11);
    // The pay-to line ends at R - 1.6 and the amount box starts at R - 1.5, a 0.1 in gap that
    // checkTextFits keeps the payee out of. The amount is centred at R - 0.75, the box's middle.
    doc.line(f.X + 0.75, f.P + 0.3, f.R - 1.6, f.P + 0.3);
    doc.rect(f.R - 1.5, f.P - 0.02, 1.5, 0.3, RectStyle::Stroke);
    put(doc, QStringLiteral("**") + formatCents(c.amountCents) + QStringLiteral("**"), f.R - 0.75,
        f.P + 0.06, FontStyle::Bold, 11, TextAlign::Center);

    // The words line stops 0.8 in short of the content width, leaving that room for "DOLLARS" at
    // the right.
    const double lineLength = f.W - 0.8;
    const int stars = asteriskFill(doc, words, lineLength);
    put(doc, words + QString(stars, QLatin1Char('*')), f.X, f.D, FontStyle::Normal, 10);
    doc.line(f.X, f.D + 0.2, f.X + lineLength, f.D + 0.2);
    put(doc, QStringLiteral("DOLLARS"), f.R, f.D + 0.03, FontStyle::Normal, 9, TextAlign::Right);

    drawBankBlock(doc, f, c.account);

    put(doc, QStringLiteral("MEMO"), f.X, f.M + 0.04, FontStyle::Normal, 8);
    put(doc, c.memo, f.X + 0.45, f.M + 0.02, FontStyle::Normal, 9);
    doc.line(f.X + 0.4, f.M + 0.17, f.X + 2.9, f.M + 0.17);

    if (c.account.signatureDataUrl && !c.account.signatureDataUrl->isEmpty())
        doc.image(*c.account.signatureDataUrl, f.S + 0.5, f.M - 0.28, 1.5, 0.42);
    doc.line(f.S, f.M + 0.17, f.R, f.M + 0.17);
    put(doc, QStringLiteral("AUTHORIZED SIGNATURE"), f.S + 1.25, f.M + 0.21, FontStyle::Normal, 7,
        TextAlign::Center);

    drawMicrLine(doc, f, p, glyphs, micrLoaded);
}

// At three per page, index 4 gives page 1 and zone top 3.5 (the middle slot). At one per page the
// page is the index, and any position other than "middle" or "bottom" prints at the top.
double zoneTopFor(int index, const PaperConfig& p, int* page) {
    if (p.threePerPage()) {
        *page = index / 3;
        return (index % 3) * kCheckHeight;
    }
    *page = index;
    if (p.position == QLatin1String("middle")) return kCheckHeight;
    if (p.position == QLatin1String("bottom")) return 2 * kCheckHeight;
    return 0;
}

}  // namespace

// Two co-holders, three address lines and a phone need 0.48 + 0.5 = 0.98 in, over 0.82. Without
// the phone, 0.855 still does not fit, but compact sizes give 0.42 + 0.345 = 0.765. With three
// co-holders, compact gives 0.905, so everything is scaled by 0.82 / 0.905.
QList<HolderLine> holderBlockLayout(const CheckAccount& a) {
    QStringList names{a.holderName};
    for (const CoHolder& c : a.coHolders) names << c.joiner + QLatin1Char(' ') + c.name;
    QStringList address = a.holderLines;
    const bool hasPhone = !a.holderPhone.isEmpty();

    struct Sizes {
        double nameSize, nameStep, addrSize, addrStep;
    };
    const Sizes normal{10, 0.16, 8, 0.125}, compact{9, 0.14, 7.5, 0.115};
    auto height = [&](const Sizes& s, bool phone) {
        return names.size() * s.nameStep + (address.size() + (phone ? 1 : 0)) * s.addrStep;
    };
    Sizes use = normal;
    bool keepPhone = hasPhone;
    if (height(normal, keepPhone) > kHolderBlockRoom + kEps) {
        // The phone is dropped before any size shrinks. A block that fits only without the phone
        // keeps normal sizes.
        keepPhone = false;
        if (height(normal, false) > kHolderBlockRoom + kEps) use = compact;
    }
    // A block that is too tall even at compact sizes would print over the pay-to row: it is
    // scaled down as a whole. Each line's type fits inside its own step, so the last line ends
    // above the row.
    const double tall = height(use, keepPhone);
    if (tall > kHolderBlockRoom + kEps) {
        const double k = kHolderBlockRoom / tall;
        use = {use.nameSize * k, use.nameStep * k, use.addrSize * k, use.addrStep * k};
    }
    // The phone is added only after sizing, so its place was counted through keepPhone, not
    // through the list.
    if (keepPhone) address << a.holderPhone;

    QList<HolderLine> out;
    double y = 0;
    for (int i = 0; i < names.size(); ++i) {
        // Only the first name, the holder's own, is bold.
        out.append({names[i], i == 0, use.nameSize, y});
        y += use.nameStep;
    }
    for (const QString& line : address) {
        out.append({line, false, use.addrSize, y});
        y += use.addrStep;
    }
    return out;
}

void checkTextFits(const CheckData& c, const PaperConfig& paper) {
    // Zone top 0 is enough because only horizontal extents are checked. The scratch document
    // serves only for type metrics.
    const Frame f = frameFor(0, paper);
    PdfDocument doc;
    // The payee may run along the pay-to line up to its end, 0.1 in short of the amount box.
    doc.setFont(kHelvetica, FontStyle::Bold);
    doc.setFontSize(11);
    // With side margins 0.25 and no shift, the payee may be 8.25 - 1.6 - 1.05 = 5.6 in wide at
    // bold 11 pt.
    if (f.X + 0.8 + doc.textWidth(c.payee) > f.R - 1.6 + kEps) throw UserError(kPayeeTooLong);
    // The memo keeps the same 0.1 in clear of where the signature line begins.
    doc.setFont(kHelvetica, FontStyle::Normal);
    doc.setFontSize(9);
    // S is R - 2.5, so with the same margins the memo may be 5.65 - 0.7 = 4.95 in wide at 9 pt.
    if (f.X + 0.45 + doc.textWidth(c.memo) > f.S - 0.1 + kEps) throw UserError(kMemoTooLong);
}

namespace {

void checkAccountDrawable(const CheckAccount& a) {
    checkDrawable(QStringLiteral("The account holder"), a.holderName);
    for (const CoHolder& c : a.coHolders)
        checkDrawable(QStringLiteral("An additional account holder"), c.name);
    for (const QString& line : a.holderLines)
        checkDrawable(QStringLiteral("The holder address"), line);
    checkDrawable(QStringLiteral("The phone number"), a.holderPhone);
    checkDrawable(QStringLiteral("The bank name"), a.bankName);
    for (const QString& line : a.bankLines) checkDrawable(QStringLiteral("The bank address"), line);
    checkDrawable(QStringLiteral("The bank web address"), a.bankWebsite);
    checkDrawable(QStringLiteral("The fractional routing number"), a.fractionalRouting);
}

}  // namespace

void checkPrintable(const QString& what, const QString& text) { checkDrawable(what, text); }

void checkPrintable(const CheckData& c) {
    checkDrawable(QStringLiteral("The payee"), c.payee);
    checkDrawable(QStringLiteral("The memo"), c.memo);
    checkAccountDrawable(c.account);
}

void checkPrintable(const AccountFormInput& in) {
    checkDrawable(QStringLiteral("The account holder"), in.holderName);
    for (const CoHolder& c : in.coHolderRows)
        checkDrawable(QStringLiteral("An additional account holder"), c.name);
    // The form is checked field by field, where the account checks the joined city, state and zip
    // line.
    for (const QString& t :
         {in.holderAddress1, in.holderAddress2, in.holderCity, in.holderState, in.holderZip})
        checkDrawable(QStringLiteral("The holder address"), t);
    checkDrawable(QStringLiteral("The phone number"), in.holderPhone);
    checkDrawable(QStringLiteral("The bank name"), in.bankName);
    for (const QString& t : {in.bankAddress1, in.bankCity, in.bankState, in.bankZip})
        checkDrawable(QStringLiteral("The bank address"), t);
    checkDrawable(QStringLiteral("The bank web address"), in.bankWebsite);
    checkDrawable(QStringLiteral("The fractional routing number"), in.fractionalRouting);
}

double micrBaselineAboveEdge(const PaperConfig& paper) {
    // With kTopToBaseline 0.85, a 12 pt size and a 0.33 in margin, the baseline sits 0.33 - 0.1417
    // = 0.188 in above the edge.
    return paper.micrBottomMargin - PdfDocument::kTopToBaseline * paper.micrFontSize / 72.0;
}

QString micrPlacementWarning(const PaperConfig& paper) {
    const double baseline = micrBaselineAboveEdge(paper);
    QStringList why;
    // kEps keeps a baseline exactly 0.03 in from 3/16 in from warning.
    if (std::fabs(baseline - 0.1875) > 0.03 + kEps)
        why << QStringLiteral(
                   "the MICR baseline falls %1 in above the check's bottom edge, "
                   "outside 3/16 in \u00b1 0.03 in where banks read it")
                   .arg(baseline, 0, 'f', 3);
    if (micrGridFromName(paper.micrGrid) == MicrGrid::Edge)
        why << QStringLiteral(
            "the MICR characters are counted from the check's edge, not on "
            "the banking grid");
    if (why.isEmpty()) return {};
    QString text = why.join(QStringLiteral("; and "));
    // The reasons are lowercase so that they read as one sentence once joined; only the first
    // letter is raised.
    text[0] = text[0].toUpper();
    return text + QLatin1Char('.');
}

int asteriskFill(PdfDocument& doc, const QString& text, double lineLength) {
    doc.setFont(kHelvetica, FontStyle::Normal);
    doc.setFontSize(10);
    const double room = lineLength - doc.textWidth(text);
    const double star = doc.textWidth(QStringLiteral("*"));
    // With 2.0 in of room and a 0.08 in star, floor(25) - 1 gives 24 asterisks. kEps stops an
    // exact 25 from flooring to 24, and max keeps overlong text at zero.
    return std::max(0, static_cast<int>(std::floor(room / star + kEps)) - 1);
}

RenderedChecks renderChecks(const QList<CheckData>& checks, const PaperConfig& paper,
                            int startPosition) {
    // startPosition is clamped to 1..3 and turned into a slot offset. With 3, check 0 takes the
    // bottom of sheet 0 and check 1 the top of sheet 1.
    const int skip = paper.threePerPage() ? std::clamp(startPosition, 1, 3) - 1 : 0;
    RenderedChecks out{PdfDocument(PageOrientation::Portrait), false};
    out.doc.printAtActualSize();
    try {
        HostCommands* host = services().host;
        if (host) out.micrLoaded = out.doc.addTrueTypeFont(host->micrFont(), kMicrFamily);
    } catch (const std::exception&) {
        out.micrLoaded = false;  // Courier stands in; the screens say so
    }
    for (int i = 0; i < checks.size(); ++i) {
        int page = 0;
        const double zoneTop = zoneTopFor(i + skip, paper, &page);
        while (out.doc.pageCount() <= page) out.doc.addPage(PageOrientation::Portrait);
        out.doc.setPage(page);
        drawCheck(out.doc, checks[i], zoneTop, paper, out.micrLoaded);
    }
    return out;
}

CheckAccount checkAccountBlocks(const Account& account) {
    CheckAccount a;
    a.holderName = account.holder_name;
    a.coHolders = parseCoHolders(account.co_holders);
    for (const QString& line :
         {account.holder_address1, account.holder_address2,
          cityStateZip(account.holder_city, account.holder_state, account.holder_zip)})
        if (!line.trimmed().isEmpty()) a.holderLines << line;
    a.holderPhone = account.holder_phone;
    a.bankName = account.bank_name;
    a.bankLines = bankBlockLines(account);
    a.bankWebsite = bankBlockWebsite(account);
    a.routing = account.routing_number;
    a.fractionalRouting = account.fractional_routing;
    a.signatureDataUrl = account.signature_data_url;
    return a;
}

CheckData buildCheckData(const Transaction& entry, const Account& account) {
    CheckData c;
    // An entry without a check number prints as number 0.
    c.checkNumber = entry.check_number.value_or(0);
    c.date = entry.date;
    c.payee = entry.payee;
    c.memo = entry.memo;
    c.amountCents = entry.amount_cents;
    c.isVoid = false;
    c.account = checkAccountBlocks(account);
    c.account.accountNumber = decryptAccountNumber(account.account_number_enc);
    return c;
}

CheckData testCheck(const CheckAccount& account) {
    CheckData c;
    c.checkNumber = 1001;
    // The date is today in UTC, in the yyyy-MM-dd form that CheckData.date holds.
    c.date = appClock().nowUtc().toUTC().date().toString(QStringLiteral("yyyy-MM-dd"));
    c.payee = QStringLiteral("VOID - TEST CHECK - VOID");
    c.memo = QStringLiteral("Alignment test");
    c.amountCents = 123456;
    c.isVoid = true;
    c.account = account;
    return c;
}

}  // namespace tallivo
