#include "ui/widgets/phone_input.h"

#include "core/format/phone.h"

#include <QKeyEvent>

namespace tallivo {

namespace {
int digitsIn(const QString& text) {
    int n = 0;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9') ++n;
    return n;
}
}  // namespace

PhoneInput::PhoneInput(QWidget* parent) : PhoneInput(QString(), parent) {}

PhoneInput::PhoneInput(const QString& placeholder, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(placeholder.isEmpty() ? QStringLiteral("(555) 555-5555") : placeholder);
    // A dial pad where the platform has one; no suggestions or completion of past entries.
    setInputMethodHints(Qt::ImhDialableCharactersOnly | Qt::ImhNoPredictiveText |
                        Qt::ImhNoAutoUppercase);
    setCompleter(nullptr);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& raw) {
        if (!reformatting_) reformat(raw);
    });
}

void PhoneInput::setValue(const QString& value) {
    const QString formatted = formatPhone(value);
    showFormatted(formatted, int(formatted.size()));
}

void PhoneInput::reformat(const QString& raw) {
    // The caret keeps its place among the digits, whatever punctuation formatting adds or removes.
    const int before = digitsIn(raw.left(cursorPosition()));
    const QString formatted = formatPhone(raw);
    showFormatted(formatted, phoneCaretIndex(formatted, before));
}

void PhoneInput::showFormatted(const QString& formatted, int caret) {
    reformatting_ = true;
    if (text() != formatted) setText(formatted);
    setCursorPosition(caret);
    reformatting_ = false;
    if (formatted != lastValue_) {
        lastValue_ = formatted;
        Q_EMIT valueChanged(formatted);
    }
}

void PhoneInput::keyPressEvent(QKeyEvent* event) {
    const auto blocking = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    const int caret = cursorPosition();
    if (event->key() == Qt::Key_Backspace && !(event->modifiers() & blocking) && !isReadOnly() &&
        !hasSelectedText() && caret > 0) {
        const QChar prev = text().at(caret - 1);
        if (prev < u'0' || prev > u'9') {
            // Punctuation before the caret: remove the digit before it instead, or the key would
            // delete a ")" or "-" that formatting puts straight back.
            const PhoneBackspace r = phoneBackspace(text(), caret);
            showFormatted(r.text, phoneCaretIndex(r.text, r.digitsBefore));
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace tallivo
