/*
 * Shows a one-line notice of an available update with a link button that raises openUpdates. It
 * takes everything from the controller's state, and sync re-reads that state whenever the
 * controller changes or the current path is set. The strip is shown only while an update is
 * available and the path is not "/updates".
 */
#include "ui/update_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/error_guard.h"
#include "ui/look.h"
#include "ui/style.h"
#include "ui/update_state.h"

namespace tallivo {

UpdateBanner::UpdateBanner(UpdateController& controller, QWidget* parent)
    : QFrame(parent), controller_(controller) {
    setObjectName(QStringLiteral("updateBanner"));
    setAttribute(Qt::WA_StyledBackground, true);
    style::useApplicationStyle();
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(24, 8, 24, 8);
    lay->setSpacing(8);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("updateBannerText"));
    text_->setTextFormat(Qt::PlainText);
    lay->addWidget(text_);
    link_ = new QPushButton(QStringLiteral("See what's new and install"), this);
    link_->setObjectName(QStringLiteral("updateBannerLink"));
    style::makeLinkButton(link_);
    link_->setCursor(Qt::PointingHandCursor);
    lay->addWidget(link_);
    lay->addStretch(1);
    // The click is only passed on as openUpdates; the owner decides where to navigate.
    connect(link_, &QPushButton::clicked, this, [this] { Q_EMIT openUpdates(); });
    connect(&controller_, &UpdateController::changed, this, [this] { sync(); });
    // path_ is still empty here, so until setCurrentPath is called only the availability decides
    // whether the strip shows.
    sync();
}

void UpdateBanner::setCurrentPath(const QString& path) {
    path_ = path;
    sync();
}

// Hidden means empty, so callers never read the text left in the label from an update that is no
// longer available.
QString UpdateBanner::text() const { return isHidden() ? QString() : text_->text(); }

// The label is rewritten only while an update is available. When the update goes away, the old
// text stays in the label and only the visibility changes.
void UpdateBanner::sync() {
    const UpdateState& s = controller_.state();
    if (s.available)
        text_->setText(QStringLiteral("Tallivo ") + s.available->version +
                       QStringLiteral(" is available."));
    setVisible(s.available.has_value() && path_ != QLatin1String("/updates"));
}

}  // namespace tallivo
