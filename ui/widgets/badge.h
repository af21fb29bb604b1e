#pragma once

#include <QLabel>

#include "ui/style.h"

namespace tallivo {

/// A small rounded label in one of the app's tones ("default", "current", a register status).
class Badge : public QLabel {
    Q_OBJECT
public:
    explicit Badge(const QString& text = QString(), style::ToneKind tone = style::ToneKind::Grey,
                   QWidget* parent = nullptr);
    void setTone(style::ToneKind tone);
    style::ToneKind tone() const { return tone_; }

    /// A register status word with a capital first letter in its status colour.
    static Badge* forStatus(const QString& status, QWidget* parent = nullptr);

private:
    style::ToneKind tone_;
};

}  // namespace tallivo
