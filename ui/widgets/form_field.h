#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace tallivo {

/// A form field with its label above it (and an optional grey hint under it), the way every
/// form of the app lays its fields out. The field's accessible name defaults to the label.
class FormField : public QWidget {
    Q_OBJECT
public:
    FormField(const QString& label, QWidget* field, QWidget* parent = nullptr);
    QWidget* field() const { return field_; }
    QLabel* label() const { return label_; }
    void setLabelText(const QString& text);
    /// A grey line under the field; "" removes it.
    void setHint(const QString& hint);
    /// A red line under the field, for what the field itself refuses; "" removes it.
    void setProblem(const QString& problem);
    QString problem() const;
    /// Keeps the problem line's height while there is no problem, for a problem that follows
    /// each keystroke: the form then neither grows nor shrinks under the pointer as it comes
    /// and goes.
    void reserveProblemLine(bool on);

private:
    QWidget* field_;
    QLabel* label_;
    QLabel* hint_;
    QLabel* problem_;
    QString problemText_;
    bool reserveProblem_ = false;
};

/// A grey explanatory paragraph (form hints).
QLabel* hintLabel(const QString& text, QWidget* parent = nullptr);

}  // namespace tallivo
