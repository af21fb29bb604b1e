/*
 * Builds the navigation column: a title block, one push button per entry of navEntries in list
 * order, and the data and version labels pushed to the bottom. Each button carries its path as a
 * property. Clicking a button emits entryActivated with that path, and setCurrentPath,
 * highlightedPath and entryButton all find buttons by comparing that property. Highlighting works
 * through the "current" property, which the application style sheet's [current="true"] rule
 * paints.
 */
#include "ui/sidebar.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/look.h"
#include "ui/style.h"

namespace tallivo {

const QList<NavEntry>& navEntries() {
    // Built once on the first call and shared afterwards. The order here is the top-to-bottom
    // order of the buttons, and each path is distinct, so setCurrentPath highlights at most one
    // button.
    static const QList<NavEntry> entries = {
        {QStringLiteral("/"), QStringLiteral("Dashboard")},
        {QStringLiteral("/write-check"), QStringLiteral("Write Check")},
        {QStringLiteral("/queue"), QStringLiteral("Print Queue")},
        {QStringLiteral("/transactions"), QStringLiteral("Register")},
        {QStringLiteral("/loans"), QStringLiteral("Loans")},
        {QStringLiteral("/contacts"), QStringLiteral("Contacts")},
        {QStringLiteral("/accounts"), QStringLiteral("Accounts")},
        {QStringLiteral("/paper-config"), QStringLiteral("Paper Config")},
        {QStringLiteral("/backup"), QStringLiteral("Backup")},
        {QStringLiteral("/updates"), QStringLiteral("Version & updates")},
    };
    return entries;
}

Sidebar::Sidebar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(QStringLiteral("Navigation"));
    setFixedWidth(style::page::kSidebarWidth);
    // Asks for the style sheet's "#sidebar" background rule to be painted on this widget.
    setAttribute(Qt::WA_StyledBackground);
    style::useApplicationStyle();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 20, 12, 16);
    layout->setSpacing(2);

    auto* title = new QLabel(QStringLiteral("Tallivo"), this);
    title->setObjectName(QStringLiteral("sidebarTitle"));
    layout->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("Check Printing & Register"), this);
    subtitle->setObjectName(QStringLiteral("sidebarSubtitle"));
    layout->addWidget(subtitle);
    layout->addSpacing(18);

    for (const NavEntry& entry : navEntries()) {
        // "&" would otherwise turn the next letter into a keyboard mnemonic.
        auto* button = new QPushButton(
            QString(entry.label).replace(QLatin1Char('&'), QStringLiteral("&&")), this);
        button->setObjectName(QStringLiteral("nav:") + entry.path);
        button->setAccessibleName(entry.label);
        // The "nav" and "current" properties are what the application style sheet's
        // QPushButton[nav="true"] rules select on; "path" is the key the lookup methods compare.
        button->setProperty("nav", true);
        button->setProperty("current", false);
        button->setProperty("path", entry.path);
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this,
                [this, path = entry.path] { Q_EMIT entryActivated(path); });
        layout->addWidget(button);
        buttons_.append(button);
    }
    // The stretch takes the free height, so the data and version lines sit at the bottom.
    layout->addStretch(1);

    auto* data = new QLabel(QStringLiteral("Local data · SQLite"), this);
    data->setObjectName(QStringLiteral("sidebarDataLine"));
    layout->addWidget(data);
    version_ = new QLabel(this);
    version_->setObjectName(QStringLiteral("sidebarVersion"));
    version_->hide();
    layout->addWidget(version_);
}

void Sidebar::setCurrentPath(const QString& path) {
    for (QPushButton* b : std::as_const(buttons_)) {
        const bool current = b->property("path").toString() == path;
        // Buttons whose state is unchanged are skipped. A path such as "/loans/12" matches no
        // entry exactly, so every button ends up unhighlighted.
        if (b->property("current").toBool() == current) continue;
        b->setProperty("current", current);
        b->setAccessibleDescription(current ? QStringLiteral("current page") : QString());
        // Style sheet property selectors are not re-evaluated by a property change alone, so the
        // button is unpolished and polished again to pick up its new colours.
        b->style()->unpolish(b);
        b->style()->polish(b);
        b->update();
    }
}

QString Sidebar::highlightedPath() const {
    for (QPushButton* b : buttons_)
        if (b->property("current").toBool()) return b->property("path").toString();
    return QString();
}

void Sidebar::setVersion(const QString& version) {
    // For "1.4" the label reads "Version 1.4".
    version_->setText(version.isEmpty() ? QString() : QStringLiteral("Version ") + version);
    version_->setVisible(!version.isEmpty());
}

QPushButton* Sidebar::entryButton(const QString& path) const {
    for (QPushButton* b : buttons_)
        if (b->property("path").toString() == path) return b;
    return nullptr;
}

}  // namespace tallivo
