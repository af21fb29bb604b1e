#pragma once

#include <QLineEdit>
#include <QWidget>

#include "checks/paper_config.h"
#include "ui/page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace tallivo {

class AlignDialog;
class FormField;
class MessageArea;

/// A one-line number field of the Paper Config screen. Its text is read as a decimal number on
/// every keystroke; a text that is not a number, and an empty field, read 0. Up and Down step the
/// value; the mouse wheel scrolls the page, as over every field.
class NumberField : public QLineEdit {
    Q_OBJECT
public:
    NumberField(double step, QWidget* parent = nullptr);
    /// The text as a number: -0.1 for "-0.1", 0 for "", "abc" or anything not a finite number.
    static double read(const QString& text);
    double value() const { return read(text()); }
    /// Shows the value without a trailing ".0" (0.5, 12, -0.05).
    void setValue(double v);
    double step() const { return step_; }

Q_SIGNALS:
    /// The value the field now stands for, after a keystroke or a step.
    void valueEdited(double value);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void stepBy(int steps);
    double step_;
};

/// The Paper Config screen ("/paper-config"): the paper and layout settings, Save, and the VOID
/// test print to hold against real check stock.
class PaperConfigPage : public Page {
    Q_OBJECT
public:
    explicit PaperConfigPage(QWidget* parent = nullptr);

    /// The record as the form shows it.
    const PaperConfig& record() const { return config_; }

private:
    void showRecord();
    void save();
    void printTest();
    /// Where the MICR baseline will fall, and a warning with the way back when it is off the band.
    void showMicrPlacement();

    PaperConfig config_;
    PaperConfig stored_;  ///< what the settings table holds, as last read or written

    QComboBox* perPage_;
    FormField* positionField_;
    QComboBox* position_;
    QComboBox* dateFormat_;
    QCheckBox* fractional_;
    QComboBox* background_;
    QComboBox* micrGrid_;
    QComboBox* printTo_;
    QComboBox* testStart_;
    QPushButton* testBtn_ = nullptr;
    AlignDialog* align_ = nullptr;
    QWidget* testStartBox_;
    void fillPrinters();
    NumberField* left_;
    NumberField* right_;
    NumberField* top_;
    NumberField* micrBottom_;
    NumberField* offsetX_;
    NumberField* offsetY_;
    NumberField* micrSize_;
    MessageArea* error_;
    MessageArea* notice_;
    QLabel* micrPlacement_;
    MessageArea* micrWarning_;
    QPushButton* micrStandard_;
};

}  // namespace tallivo
