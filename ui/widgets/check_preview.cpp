/*
 * Draws an on-screen check in the proportions of the printed one, with live line edits for date,
 * payee, amount and memo placed over their blanks. All geometry is in inches from the layout
 * constants, turned into pixels by scale(), so placeFields, renderBackground and paintEvent agree
 * at any width while heightForWidth keeps the aspect ratio. setCheck stores the data to show,
 * decodes the signature only when its data URL changes and refreshes the accessible description.
 * The tint, waves and band border are rendered into a cached pixmap on resize or background
 * change, and paintEvent copies it before drawing text, lines, signature and MICR line.
 */
#include "ui/widgets/check_preview.h"

#include <QFontDatabase>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QUrl>
#include <cmath>

#include "checks/write_check.h"
#include "core/banking/amount_words.h"
#include "core/banking/micr.h"
#include "core/format/money.h"
#include "core/platform/services.h"
#include "ui/look.h"
#include "ui/style.h"
#include "ui/widgets/contact_picker.h"
#include "ui/widgets/money_field.h"

namespace tallivo {

namespace {

// The printed check's layout with the default margins, in inches from the check's top-left:
// left X, right R, first line T, pay-to row P, words row D, bank block K, memo row M, bottom B,
// signature line start S.
constexpr double X = 0.5, R = 8.0, T = 0.25, P = 1.15, D = 1.65, K = 1.97, M = 2.5, B = 3.5;
// The signature line covers the last 2.5 inches, from 5.5 to 8.0.
constexpr double S = R - 2.5;

// Accepts only "data:" URLs containing a comma; the part before the comma picks the decoding, so
// "data:image/png;base64,..." is base64-decoded and anything else percent-decoded. A payload Qt
// cannot load gives a null image, which paintEvent skips.
QImage imageFromDataUrl(const QString& url) {
    const int comma = url.indexOf(QLatin1Char(','));
    if (!url.startsWith(QLatin1String("data:")) || comma < 0) return {};
    const QString meta = url.mid(5, comma - 5);
    const QByteArray payload = url.mid(comma + 1).toLatin1();
    const QByteArray bytes = meta.endsWith(QLatin1String(";base64"))
                                 ? QByteArray::fromBase64(payload)
                                 : QByteArray::fromPercentEncoding(payload);
    QImage img;
    img.loadFromData(bytes);
    return img;
}

/// The family of the E-13B font shipped with the application, registered with the font database
/// on first success; empty while it cannot be had (the MICR line then falls back to monospace).
QString e13bFamily() {
    // Kept in a static once found; while still empty, every call tries the host again.
    static QString family;
    if (!family.isEmpty()) return family;
    try {
        if (HostCommands* host = services().host) {
            // An id below zero means Qt could not load the data as a font.
            const int id = QFontDatabase::addApplicationFontFromData(host->micrFont());
            if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty())
                family = QFontDatabase::applicationFontFamilies(id).first();
        }
    } catch (const std::exception&) {
        // A throwing host leaves the family empty, so the preview still draws the MICR line in
        // monospace.
        family.clear();
    }
    return family;
}

/// The display line in the font's own letters: transit A, on-us C, dash D.
QString inE13bLetters(QString line) {
    line.replace(QChar(0x2446), QLatin1Char('A'));
    line.replace(QChar(0x2448), QLatin1Char('C'));
    line.replace(QChar(0x2449), QLatin1Char('D'));
    return line;
}

}  // namespace

CheckPreview::CheckPreview(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("checkPreview"));
    setAccessibleName(QStringLiteral("Check"));
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height-for-width lets layouts give the preview the height heightForWidth returns for their
    // width.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);

    // Created in tab order: date, payee, amount, memo.
    date_ = new DateField(this);
    date_->setObjectName(QStringLiteral("checkDate"));
    date_->setAccessibleName(QStringLiteral("Date"));
    payee_ = new ContactPicker(this);
    payee_->setObjectName(QStringLiteral("checkPayee"));
    payee_->setAccessibleName(QStringLiteral("Pay to the order of"));
    payee_->setPlaceholderText(QStringLiteral("Type to search payees"));
    payee_->setNoMatchText(
        QStringLiteral("New payee. It will be saved as a contact when you continue."));
    amount_ = new MoneyField(this);
    amount_->setObjectName(QStringLiteral("checkAmount"));
    amount_->setAccessibleName(QStringLiteral("Amount"));
    amount_->setPlaceholderText(QStringLiteral("0.00"));
    amount_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    memo_ = new QLineEdit(this);
    memo_->setObjectName(QStringLiteral("checkMemo"));
    memo_->setAccessibleName(QStringLiteral("Memo"));
    // Looked up once per preview; paintEvent only reads micrFamily_.
    micrFamily_ = e13bFamily();
    for (QLineEdit* f : {static_cast<QLineEdit*>(date_), static_cast<QLineEdit*>(payee_),
                         static_cast<QLineEdit*>(amount_), memo_})
        style::makeLook(f, "onCheck");
}

int CheckPreview::heightForWidth(int w) const {
    // Rounded to the nearest pixel, so the height follows the width in the check's inch
    // proportions.
    return static_cast<int>(std::lround(w * kHeightIn / kWidthIn));
}

// Preferred 850 px wide and never narrower than 560 px, each with its matching height.
QSize CheckPreview::sizeHint() const { return {850, heightForWidth(850)}; }
QSize CheckPreview::minimumSizeHint() const { return {560, heightForWidth(560)}; }

QString CheckPreview::wordsLine(Cents cents) {
    // Zero, negative and over-limit amounts give no words; otherwise the words are padded with
    // kTrailingStars asterisks.
    if (cents <= 0 || cents > kMaxCheckCents) return {};
    return amountInWords(cents) + QLatin1Char(' ') + QString(kTrailingStars, QLatin1Char('*'));
}

QString CheckPreview::numberText() const {
    // A check number of zero or less shows nothing.
    return data_.checkNumber > 0 ? QString::number(data_.checkNumber) : QString();
}

QString CheckPreview::micrText() const {
    // With either the routing or the account number missing there is no MICR line, and the
    // accessible description gets an empty line in its place.
    if (data_.account.routing.isEmpty() || data_.account.accountNumber.isEmpty()) return {};
    return micrDisplayLine(data_.account.routing, data_.account.accountNumber, data_.checkNumber);
}

QString CheckPreview::amountFigureText() const {
    return data_.amountCents > 0 ? formatCents(data_.amountCents) : QString();
}

const QList<QPolygonF>& CheckPreview::wavePolylines() {
    // Built once on first use, in inches, and shared by every preview; renderBackground scales it
    // for each size.
    static const QList<QPolygonF> lines = [] {
        QList<QPolygonF> out;
        const QRectF band = bandRect();
        const double top = band.top(), bottom = band.bottom();
        constexpr double kPi = 3.14159265358979323846;
        // x runs from 0.1 to 8.4 inches every 0.02 inch: (8.4 − 0.1) / 0.02 = 415 steps, 416
        // points per wave.
        const int samples = static_cast<int>(std::lround((8.4 - 0.1) / 0.02));  // 415 steps
        for (int v = 0; v <= 25; ++v) {
            // 26 base heights from 0.1 to 2.85 inches, 0.11 inch apart; each gets two mirrored
            // sine waves (s = +1 and −1) of amplitude 0.11 inch and period 1.1 inch, their phase
            // shifting 0.45 radians per base.
            const double base = 0.1 + 2.75 * v / 25.0;
            for (int s : {+1, -1}) {
                QPolygonF run;
                for (int i = 0; i <= samples; ++i) {
                    const double x = 0.1 + 0.02 * i;
                    const double y =
                        base + s * 0.11 * std::sin(2 * kPi * (x - 0.1) / 1.1 + 0.45 * v);
                    // A point outside the band ends the current run, so waves stop at the band's
                    // edges instead of joining across them; a run of one point is dropped.
                    if (y < top || y > bottom) {
                        if (run.size() > 1) out << run;
                        run.clear();
                        continue;
                    }
                    run << QPointF(x, y);
                }
                if (run.size() > 1) out << run;
            }
        }
        return out;
    }();
    return lines;
}

CheckPreview::Palette CheckPreview::palette(const QString& background) {
    // Only "blue" and "green" have colours; any other name returns invalid colours, which
    // renderBackground draws as plain paper with no waves or border.
    if (background == QLatin1String("blue"))
        return {style::color::checkBlueFill, style::color::checkBlueWave,
                style::color::checkBlueBorder};
    if (background == QLatin1String("green"))
        return {style::color::checkGreenFill, style::color::checkGreenWave,
                style::color::checkGreenBorder};
    return {};
}

void CheckPreview::setBackground(const QString& name) {
    // An unchanged name skips the re-render.
    if (name == background_) return;
    background_ = name;
    renderBackground();
    update();
}

void CheckPreview::setCheck(const CheckData& data) {
    data_ = data;
    const QString url = data_.account.signatureDataUrl.value_or(QString());
    // Decoding only when the URL changes keeps repeated setCheck calls from re-parsing the image.
    if (url != signatureUrl_) {
        signatureUrl_ = url;
        signature_ = url.isEmpty() ? QImage() : imageFromDataUrl(url);
    }
    // Number, amount words and MICR line, one per line; an empty part leaves a blank line.
    setAccessibleDescription(
        QStringList{numberText(), wordsText(), micrText()}.join(QLatin1Char('\n')));
    update();
}

QRect CheckPreview::box(double x, double y, double w, double h) const {
    const double s = scale();
    // Inches to pixels; toAlignedRect rounds outward, so a field is never smaller than its inch
    // box.
    return QRectF(x * s, y * s, w * s, h * s).toAlignedRect();
}

QFont CheckPreview::font(double points, bool bold) const {
    QFont f = QWidget::font();
    f.setFamily(QStringLiteral("Helvetica"));
    f.setStyleHint(QFont::SansSerif);
    // Points become pixels at 72 points per inch of check: at 100 px per inch, 10 pt gives 13.9,
    // rounded to 14 px; never below 6 px.
    f.setPixelSize(std::max(6, static_cast<int>(std::lround(points / 72.0 * scale()))));
    f.setBold(bold);
    return f;
}

void CheckPreview::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Field positions and the cached background both depend on the size, so both are redone here;
    // paintEvent never rebuilds the cache.
    placeFields();
    renderBackground();
}

void CheckPreview::placeFields() {
    // Each field sits over the blank it fills, e.g. the date above the line from R − 1.3 to R
    // drawn in paintEvent.
    date_->setGeometry(box(R - 1.3, T + 0.24, 1.3, 0.3));
    date_->setFont(font(10));
    payee_->setGeometry(box(X + 0.78, P - 0.03, (R - 1.6) - (X + 0.78), 0.32));
    payee_->setFont(font(11, true));
    amount_->setGeometry(box(R - 1.3, P + 0.0, 1.1, 0.26));
    amount_->setFont(font(11, true));
    memo_->setGeometry(box(X + 0.42, M - 0.12, 2.48, 0.28));
    memo_->setFont(font(9));
}

// The pattern depends only on the size and the colours, so it is drawn once per size and the
// frequent repaints while typing only copy it.
void CheckPreview::renderBackground() {
    const qreal dpr = devicePixelRatioF();
    const QSize px = (QSizeF(size()) * dpr).toSize();
    // Before the first resize the size can be empty; the cache is then cleared and paintEvent
    // draws no background.
    if (px.isEmpty()) {
        backgroundCache_ = QPixmap();
        return;
    }
    // Made in device pixels and tagged with the ratio, so it stays sharp on high-density screens
    // while painting uses logical coordinates.
    QPixmap pm(px);
    pm.setDevicePixelRatio(dpr);
    const Palette pal = palette(background_);
    pm.fill(pal.fill.isValid() ? pal.fill : style::color::checkPaper);
    if (pal.wave.isValid()) {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing, true);
        const double s = scale();
        QPen wave(pal.wave);
        wave.setWidthF(0);  // a cosmetic hairline: one screen pixel at any size
        wave.setCosmetic(true);
        p.setPen(wave);
        for (const QPolygonF& line : wavePolylines()) {
            QPolygonF scaled;
            scaled.reserve(line.size());
            for (const QPointF& pt : line) scaled << QPointF(pt.x() * s, pt.y() * s);
            p.drawPolyline(scaled);
        }
        QPen border(pal.border);
        border.setWidthF(2);
        border.setCosmetic(true);
        p.setPen(border);
        p.setBrush(Qt::NoBrush);
        // The outline uses the same band rectangle the waves were cut to.
        const QRectF b = bandRect();
        p.drawRect(QRectF(b.left() * s, b.top() * s, b.width() * s, b.height() * s));
    }
    backgroundCache_ = pm;
}

void CheckPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const double s = scale();
    const CheckAccount& a = data_.account;
    const QColor ink = style::color::text;
    const QColor faint = style::color::muted;

    // The cache has the widget's size, so it is copied at the origin.
    if (!backgroundCache_.isNull()) p.drawPixmap(0, 0, backgroundCache_);
    // The paper's edge.
    p.setPen(QPen(style::color::checkEdge, 1));
    p.setBrush(Qt::NoBrush);
    // Inset by half a pixel so the 1 px edge falls on whole pixels instead of straddling two.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);

    auto text = [&](double x, double y, double w, double h, const QString& t, const QFont& f,
                    Qt::Alignment align, const QColor& c) {
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRectF(x * s, y * s, w * s, h * s), align | Qt::TextSingleLine, t);
    };
    auto line = [&](double x1, double y1, double x2, double y2) {
        p.setPen(QPen(style::color::checkLine, std::max(1.0, 0.008 * s)));
        p.drawLine(QPointF(x1 * s, y1 * s), QPointF(x2 * s, y2 * s));
    };
    const Qt::Alignment leftTop = Qt::AlignLeft | Qt::AlignTop;
    const Qt::Alignment rightTop = Qt::AlignRight | Qt::AlignTop;

    // Holder block: laid out exactly as the printed check lays it out.
    for (const HolderLine& l : holderBlockLayout(a))
        text(X, T + l.top, 4.5, l.size * 1.3 / 72.0, l.text, font(l.size, l.bold), leftTop, ink);

    // Number, fractional routing, date.
    text(R - 2.0, T, 2.0, 0.2, numberText(), font(10, true), rightTop, ink);
    // The fractional routing shows under the number only when the account has one.
    if (!a.fractionalRouting.isEmpty())
        text(R - 2.0, T + 0.17, 2.0, 0.16, a.fractionalRouting, font(8), rightTop, ink);
    text(R - 2.3, T + 0.32, 0.98, 0.2, QStringLiteral("DATE "), font(9), rightTop, ink);
    line(R - 1.3, T + 0.55, R, T + 0.55);

    // Pay-to row and the amount box.
    text(X, P, 0.9, 0.14, QStringLiteral("PAY TO THE"), font(8), leftTop, ink);
    // "ORDER OF" starts one line of 8 pt type lower: 1.15 × 8 / 72 ≈ 0.128 inch.
    text(X, P + 1.15 * 8 / 72.0, 0.9, 0.14, QStringLiteral("ORDER OF"), font(8), leftTop, ink);
    line(X + 0.75, P + 0.3, R - 1.6, P + 0.3);
    {
        // The box fills the last 1.5 inches of the pay-to row; the amount field sits inside it
        // between the two pairs of asterisks drawn next.
        const QRectF amountBox((R - 1.5) * s, (P - 0.03) * s, 1.5 * s, 0.32 * s);
        p.setPen(QPen(style::color::checkLine, std::max(1.0, 0.008 * s)));
        p.setBrush(style::color::checkAmountBox);
        p.drawRect(amountBox);
        p.setBrush(Qt::NoBrush);
        text(R - 1.47, P + 0.03, 0.2, 0.22, QStringLiteral("**"), font(11, true), leftTop, ink);
        text(R - 0.2, P + 0.03, 0.18, 0.22, QStringLiteral("**"), font(11, true), leftTop, ink);
    }

    // Words line: cut off where the line ends, "DOLLARS" beyond it.
    {
        // The words stop 0.8 inch before the right edge; the clip cuts longer text there instead
        // of letting it run into "DOLLARS".
        const double lineEnd = R - 0.8;
        p.save();
        p.setClipRect(QRectF(X * s, (D - 0.05) * s, (lineEnd - X) * s, 0.3 * s));
        p.setFont(font(10));
        p.setPen(ink);
        // drawText with a point places the baseline, here 0.85 of the font size below D.
        p.drawText(QPointF(X * s, (D + 0.85 * 10 / 72.0) * s), wordsText());
        p.restore();
        line(X, D + 0.2, lineEnd, D + 0.2);
        text(R - 1.0, D + 0.03, 1.0, 0.18, QStringLiteral("DOLLARS"), font(9), rightTop, ink);
    }

    // Bank block with the website beside the first line.
    {
        text(X, K, 4.0, 0.17, a.bankName, font(9, true), leftTop, ink);
        double y = K + 0.16;
        // Each bank line is 0.14 inch below the one before, starting just under the bank name.
        for (int i = 0; i < a.bankLines.size(); ++i) {
            text(X, y, 4.0, 0.15, a.bankLines[i], font(8), leftTop, ink);
            if (i == 0 && !a.bankWebsite.isEmpty()) {
                // The website starts 0.2 inch past the first line's measured width, turned from
                // pixels back to inches by dividing by the scale.
                const double w = QFontMetricsF(font(8)).horizontalAdvance(a.bankLines[i]) / s;
                text(X + w + 0.2, y, 3.0, 0.15, a.bankWebsite, font(8), leftTop, ink);
            }
            y += 0.14;
        }
        // With no bank lines the website takes the first line's place.
        if (a.bankLines.isEmpty() && !a.bankWebsite.isEmpty())
            text(X, y, 3.0, 0.15, a.bankWebsite, font(8), leftTop, ink);
    }

    // Memo, signature standing on its line, caption.
    text(X, M - 0.02, 0.45, 0.16, QStringLiteral("MEMO "), font(8), leftTop, ink);
    line(X + 0.4, M + 0.17, X + 2.9, M + 0.17);
    if (!signature_.isNull()) {
        const QSizeF room(1.5 * s, 0.42 * s);
        // Fitted into 1.5 × 0.42 inches keeping its aspect ratio, centred 1.25 inches into the
        // signature line, its bottom 0.02 inch above the line.
        QSizeF sz = QSizeF(signature_.size()).scaled(room, Qt::KeepAspectRatio);
        const QRectF target((S + 1.25) * s - sz.width() / 2, (M + 0.15) * s - sz.height(),
                            sz.width(), sz.height());
        p.drawImage(target, signature_);
    }
    line(S, M + 0.17, R, M + 0.17);
    text(S, M + 0.21, 2.5, 0.14, QStringLiteral("AUTHORIZED SIGNATURE"), font(7),
         Qt::AlignHCenter | Qt::AlignTop, faint);

    // MICR line: centred, monospace, widely spaced. The E-13B font (itself monospaced) shows
    // the transit, on-us and dash symbols that ordinary screen fonts often lack.
    const QString micr = micrText();
    // Drawn only when routing and account number are both set.
    if (!micr.isEmpty()) {
        QFont mf = style::monospaceFont();
        QString shown = micr;
        // With the E-13B font the symbols are swapped for its letters; otherwise the symbols
        // themselves go to the monospace font.
        if (!micrFamily_.isEmpty()) {
            mf = QFont(micrFamily_);
            shown = inE13bLetters(micr);
        }
        // 12 pt at the current scale, at least 7 px, with 0.03 inch of extra space between
        // letters.
        mf.setPixelSize(std::max(7, static_cast<int>(std::lround(12 / 72.0 * s))));
        mf.setLetterSpacing(QFont::AbsoluteSpacing, 0.03 * s);
        p.setFont(mf);
        p.setPen(ink);
        // Centred across the whole widget, 0.5 inch above the check's bottom.
        p.drawText(QRectF(0, (B - 0.5) * s, width(), 0.25 * s), Qt::AlignHCenter | Qt::AlignTop,
                   shown);
    }
}

}  // namespace tallivo
