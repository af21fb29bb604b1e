#include "ui/sidebar.h"

#include "ui/style.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tallivo {

const QList<NavEntry>& navEntries() {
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
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "#sidebar { background: #111827; }"
        "#sidebar QLabel { background: transparent; }"
        "#sidebarTitle { color: white; font-size: 18px; font-weight: 700; }"
        "#sidebarSubtitle { color: #9ca3af; font-size: 11px; }"
        "#sidebarDataLine, #sidebarVersion { color: #9ca3af; font-size: 11px; }"
        "QPushButton[nav=\"true\"] { color: #d1d5db; background: transparent; border: none;"
        " border-radius: 6px; padding: 8px 12px; text-align: left; font-size: 13px; }"
        "QPushButton[nav=\"true\"]:hover { background: #1f2937; color: white; }"
        "QPushButton[nav=\"true\"][current=\"true\"] { background: #2563eb; color: white;"
        " font-weight: 600; }"));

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
        auto* button = new QPushButton(QString(entry.label).replace(QLatin1Char('&'), QStringLiteral("&&")), this);
        button->setObjectName(QStringLiteral("nav:") + entry.path);
        button->setAccessibleName(entry.label);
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
        if (b->property("current").toBool() == current) continue;
        b->setProperty("current", current);
        b->setAccessibleDescription(current ? QStringLiteral("current page") : QString());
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
    version_->setText(version.isEmpty() ? QString() : QStringLiteral("Version ") + version);
    version_->setVisible(!version.isEmpty());
}

QPushButton* Sidebar::entryButton(const QString& path) const {
    for (QPushButton* b : buttons_)
        if (b->property("path").toString() == path) return b;
    return nullptr;
}

}  // namespace tallivo
