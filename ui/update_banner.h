#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace tallivo {

class UpdateController;

/// The strip at the top of the main area that announces an available update:
/// "Tallivo <version> is available." and the link "See what's new and install".
/// Object names: "updateBanner", "updateBannerText", "updateBannerLink".
class UpdateBanner : public QFrame {
    Q_OBJECT
public:
    UpdateBanner(UpdateController& controller, QWidget* parent = nullptr);
    /// Hidden on this path ("/updates" shows the update itself).
    void setCurrentPath(const QString& path);
    QString text() const;

Q_SIGNALS:
    void openUpdates();

private:
    void sync();

    UpdateController& controller_;
    QString path_;
    QLabel* text_ = nullptr;
    QPushButton* link_ = nullptr;
};

}  // namespace tallivo
