#include "ui/widgets/card.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/look.h"
#include "ui/style.h"

namespace tallivo {

Card::Card(const QString& title, QWidget* parent) : QFrame(parent) {
    setAttribute(Qt::WA_StyledBackground, true);
    style::useApplicationStyle();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 14, 16, 16);
    outer->setSpacing(10);
    title_ = new QLabel(title, this);
    style::makeSectionTitle(title_);
    style::makeLook(title_, "cardTitle");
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
    setFigureColor(QColor());
    restyle();
}

void FigureCard::restyle() {
    style::useApplicationStyle();
    setProperty("alert", alert_);
    style()->unpolish(this);
    style()->polish(this);
}

void FigureCard::setTitle(const QString& title) { title_->setText(title); }
void FigureCard::setFigure(const QString& figure) {
    figure_->setText(figure);
    setAccessibleName(title_->text() + QStringLiteral(": ") + figure);
}
void FigureCard::setSmallText(const QString& text) {
    small_->setText(text);
    small_->setVisible(!text.isEmpty());
}
void FigureCard::setFigureColor(const QColor& color) {
    figure_->setStyleSheet(
        QStringLiteral("color:%1;").arg(style::css(color.isValid() ? color : style::color::text)));
}
void FigureCard::setAlert(bool on) {
    alert_ = on;
    restyle();
}
QString FigureCard::title() const { return title_->text(); }
QString FigureCard::figure() const { return figure_->text(); }
QString FigureCard::smallText() const { return small_->text(); }

}  // namespace tallivo
