#pragma once

#include <QLineEdit>
#include <QString>

namespace tallivo {

/// A one-line telephone field that keeps its text formatted ("(555) 123-4567") while the user
/// types, pastes or deletes. Its value is always the formatted text or the empty text.
class PhoneInput : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    explicit PhoneInput(QWidget* parent = nullptr);
    /// placeholder: shown when empty; "(555) 555-5555" when none is given.
    explicit PhoneInput(const QString& placeholder, QWidget* parent = nullptr);

    QString value() const { return text(); }
    /// Shows formatPhone of the given text; emits valueChanged when the formatted value changes.
    void setValue(const QString& value);

Q_SIGNALS:
    void valueChanged(const QString& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void reformat(const QString& raw);
    void showFormatted(const QString& formatted, int caret);

    bool reformatting_ = false;
    QString lastValue_;
};

}  // namespace tallivo
