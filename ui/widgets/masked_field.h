#pragma once

#include <QLineEdit>

namespace tallivo {

/// A hidden-text field for secrets the user must type by hand (account numbers): characters
/// show as dots, nothing is suggested or remembered, and pasting is blocked in every form
/// (keys, context menu, middle click, drag and drop) so a number is typed twice rather than
/// copied once wrong.
class MaskedField : public QLineEdit {
    Q_OBJECT
public:
    explicit MaskedField(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;
};

}  // namespace tallivo
