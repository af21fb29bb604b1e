#pragma once

#include <QFrame>
#include <QList>

class QLabel;
class QPushButton;

namespace tallivo {

/// One navigation entry of the sidebar.
struct NavEntry {
    QString path;
    QString label;
};

/// The ten navigation entries, top to bottom.
const QList<NavEntry>& navEntries();

/// The dark navigation column: product name, the entries, and the data/version lines.
/// Object names: "sidebar", "sidebarTitle", "sidebarSubtitle", "nav:<path>" for each entry
/// (e.g. "nav:/write-check"), "sidebarDataLine", "sidebarVersion".
class Sidebar : public QFrame {
    Q_OBJECT
public:
    explicit Sidebar(QWidget* parent = nullptr);
    /// Highlights the entry whose path equals `path` exactly; none when no entry does.
    void setCurrentPath(const QString& path);
    /// The highlighted entry's path, or empty.
    QString highlightedPath() const;
    /// Shows "Version <v>" under the data line; an empty text hides the line.
    void setVersion(const QString& version);
    QPushButton* entryButton(const QString& path) const;

Q_SIGNALS:
    void entryActivated(const QString& path);

private:
    QList<QPushButton*> buttons_;
    QLabel* version_ = nullptr;
};

}  // namespace tallivo
