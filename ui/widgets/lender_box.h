#pragma once

#include <QFrame>

#include "loans/lender.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tallivo {

class PhoneInput;

/// The lender's name and address as printed on loan documents, shown and edited in place on the
/// hosting screen's copy. Edits count on that screen at once; Save asks the screen to store them.
class LenderBox : public QFrame {
    Q_OBJECT
public:
    explicit LenderBox(LenderProfile* lender, QWidget* parent = nullptr);

    /// Shows the profile anew (after the screen loaded it).
    void reload();
    bool formOpen() const;

Q_SIGNALS:
    void saveRequested();
    /// Any field changed the screen's profile.
    void edited();

private:
    void refresh();
    void submit();

    LenderProfile* lender_;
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
};

}  // namespace tallivo
