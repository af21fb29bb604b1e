/*
 * Overrides QLineEdit's input paths so text reaches the field only by typing. Paste shortcuts are
 * swallowed in key presses and at shortcut-override time, and middle clicks on press and release.
 * The constructor turns off the context menu, drops and completion, and hides the characters.
 */
#include "ui/widgets/masked_field.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/style.h"

namespace tallivo {

MaskedField::MaskedField(QWidget* parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
    setCompleter(nullptr);
    setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText |
                        Qt::ImhNoAutoUppercase);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setFont(style::monospaceFont());
}

void MaskedField::keyPressEvent(QKeyEvent* e) {
    if (e->matches(QKeySequence::Paste)) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void MaskedField::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton) {  // X11 selection paste
        // Both press and release are taken, so neither reaches the base class's selection paste.
        e->accept();
        return;
    }
    QLineEdit::mousePressEvent(e);
}

void MaskedField::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton) {
        e->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

bool MaskedField::event(QEvent* e) {
    // Keep a window-wide Paste shortcut from reaching the field as well.
    if (e->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(e)->matches(QKeySequence::Paste)) {
        // Accepting the override makes Qt deliver the key to the field as a key press instead of a
        // shortcut, and keyPressEvent then drops it.
        e->accept();
        return true;
    }
    return QLineEdit::event(e);
}

}  // namespace tallivo
