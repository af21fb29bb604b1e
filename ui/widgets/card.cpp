/*
 * Three panel widgets built from labels and layouts. Card stacks an optional title over a body
 * layout that callers fill. FigureCard stacks a title, a large figure, an optional small line and
 * any footers above a trailing stretch; its alert flag reaches the style sheet as a property that
 * restyle() re-polishes. FigureRows lays label and figure pairs into a two-column grid and keeps
 * its own list of them so clear() can delete both labels of every row.
 */
#include "ui/widgets/card.h"

#include <QGridLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/look.h"
#include "ui/style.h"

namespace tallivo {

Card::Card(const QString& title, QWidget* parent) : QFrame(parent) {
    // Lets the style sheet paint the frame's own background and border rather than only its
    // children.
    setAttribute(Qt::WA_StyledBackground, true);
    style::useApplicationStyle();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 14, 16, 16);
    outer->setSpacing(10);
    title_ = new QLabel(title, this);
    style::makeSectionTitle(title_);
    style::makeLook(title_, "cardTitle");
    // The title label is always in the layout, only hidden while empty, so a later setTitle can
    // bring it back.
    title_->setVisible(!title.isEmpty());
    outer->addWidget(title_);
    body_ = new QVBoxLayout;
    body_->setSpacing(8);
    outer->addLayout(body_);
}

void Card::setTitle(const QString& title) {
    title_->setText(title);
    title_->setVisible(!title.isEmpty());
}

QString Card::title() const { return title_->text(); }

FigureCard::FigureCard(const QString& title, QWidget* parent) : QFrame(parent) {
    setAttribute(Qt::WA_StyledBackground, true);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(16, 12, 16, 12);
    lay->setSpacing(4);
    title_ = new QLabel(title, this);
    title_->setObjectName(QStringLiteral("figureTitle"));
    style::makeMuted(title_);
    figure_ = new QLabel(this);
    figure_->setObjectName(QStringLiteral("figureValue"));
    QFont f = figure_->font();
    // The figure is 1.8 times the inherited size, e.g. 10 pt becomes 18 pt.
    f.setPointSizeF(f.pointSizeF() * 1.8);
    f.setBold(true);
    figure_->setFont(f);
    small_ = new QLabel(this);
    small_->setObjectName(QStringLiteral("figureSmall"));
    small_->setWordWrap(true);
    style::makeMuted(small_);
    small_->hide();
    lay->addWidget(title_);
    lay->addWidget(figure_);
    lay->addWidget(small_);
    lay->addStretch(1);
    // An invalid colour makes setFigureColor apply the default text colour, so the figure starts
    // with an explicit colour sheet.
    setFigureColor(QColor());
    restyle();
}

// Runs after every change of alert_; unpolish then polish makes the sheet re-read the "alert"
// property.
void FigureCard::restyle() {
    style::useApplicationStyle();
    setProperty("alert", alert_);
    style()->unpolish(this);
    style()->polish(this);
}

void FigureCard::setTitle(const QString& title) { title_->setText(title); }
void FigureCard::setFigure(const QString& figure) {
    figure_->setText(figure);
    // The accessible name uses the title as it is now; a later setTitle does not refresh it until
    // the figure is set again.
    setAccessibleName(title_->text() + QStringLiteral(": ") + figure);
}
void FigureCard::setSmallText(const QString& text) {
    small_->setText(text);
    small_->setVisible(!text.isEmpty());
}
void FigureCard::setFigureColor(const QColor& color) {
    figure_->setStyleSheet(style::textColorSheet(color.isValid() ? color : style::color::text));
}
void FigureCard::setAlert(bool on) {
    alert_ = on;
    restyle();
}
void FigureCard::addFooter(QWidget* widget) {
    // Relies on the layout being the QVBoxLayout made in the constructor, whose last item is the
    // stretch.
    auto* lay = static_cast<QVBoxLayout*>(layout());
    // Footers stand in the order they come, above the stretch that keeps the card top-aligned.
    lay->insertWidget(lay->count() - 1, widget);
}
// A minimum width of 1 stops the text from setting the label's minimum; 0 restores Qt's default,
// where the text width is the minimum.
void FigureCard::setFigureShrinkable(bool on) { figure_->setMinimumWidth(on ? 1 : 0); }
// Widest visible label plus the layout's side margins and 8 px slack: a 200 px figure with 16 px
// margins gives 200 + 16 + 16 + 8 = 240.
int FigureCard::neededWidth() const {
    int w = 0;
    // isHidden reads the explicit hidden flag, so this works before the card is shown; small_
    // counts only while it holds text.
    for (const QLabel* l : {title_, figure_, small_})
        if (!l->isHidden()) w = std::max(w, l->fontMetrics().horizontalAdvance(l->text()));
    const QMargins m = layout()->contentsMargins();
    return w + m.left() + m.right() + 8;
}
QString FigureCard::title() const { return title_->text(); }
QString FigureCard::figure() const { return figure_->text(); }
QString FigureCard::smallText() const { return small_->text(); }

FigureRows::FigureRows(QWidget* parent) : QWidget(parent), grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(8);
    grid_->setVerticalSpacing(8);
    // Column 0 takes all spare width, which keeps the figures packed against the right edge.
    grid_->setColumnStretch(0, 1);
}

FigureRows::Row FigureRows::addRow(const QString& label, const QString& figure, bool negative,
                                   Qt::TextFormat labelFormat) {
    Row r;
    r.label = new QLabel(this);
    r.label->setTextFormat(labelFormat);
    r.label->setText(label);
    // A long name gives way before the figure does.
    r.label->setMinimumWidth(1);
    r.figure = new QLabel(figure, this);
    r.figure->setFont(style::monospaceFont());
    r.figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    r.figure->setProperty("negative", negative);
    // The colour follows the figure's value, so it stays on the label itself.
    r.figure->setStyleSheet(
        style::textColorSheet(negative ? style::color::danger : style::color::text));
    // The grid row equals the number of rows so far; clear() empties rows_ as well, so rows added
    // afterwards restart at grid row 0.
    const int at = int(rows_.size());
    grid_->addWidget(r.label, at, 0);
    grid_->addWidget(r.figure, at, 1);
    rows_.append(r);
    return r;
}

// Deleting a label also removes it from the grid; Row values handed out earlier by addRow or row()
// point to deleted labels afterwards.
void FigureRows::clear() {
    for (const Row& r : std::as_const(rows_)) {
        delete r.label;
        delete r.figure;
    }
    rows_.clear();
}

}  // namespace tallivo
