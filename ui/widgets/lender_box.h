#pragma once

#include <QFrame>

#include "loans/lender.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tallivo {

class PhoneInput;

class FormTracker;

/// The lender's name and address as printed on loan documents, shown and edited in place on the
/// hosting screen's copy. Edits count on that screen at once; Save asks the screen to store them.
///
/// The form stays open while the user types, whatever the name holds: it opens by itself while
/// the name is blank, by the toggle otherwise, and closes on Save, Cancel or the toggle only.
/// Enter in any field saves. Cancel puts the profile back as it was last loaded or saved. What
/// the box holds unsaved counts as the screen's unsaved work.
class LenderBox : public QFrame {
    Q_OBJECT
public:
    explicit LenderBox(LenderProfile* lender, QWidget* parent = nullptr);

    /// Shows the profile anew (after the screen loaded it); it is what the box holds saved.
    void reload();
    /// The screen stored the profile: what the box shows is what is saved.
    void markSaved();
    bool formOpen() const;
    FormTracker* tracker() const { return tracker_; }

Q_SIGNALS:
    void saveRequested();
    /// Any field changed the screen's profile.
    void edited();

private:
    void refresh();
    void submit();
    void cancel();

    LenderProfile* lender_;
    LenderProfile saved_;
    FormTracker* tracker_ = nullptr;
    bool open_ = false;
    QLabel* heading_ = nullptr;
    QPushButton* toggle_ = nullptr;
    QWidget* form_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* address1_ = nullptr;
    QLineEdit* address2_ = nullptr;
    QLineEdit* city_ = nullptr;
    QLineEdit* state_ = nullptr;
    QLineEdit* zip_ = nullptr;
    PhoneInput* phone_ = nullptr;
    QLineEdit* message_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace tallivo
