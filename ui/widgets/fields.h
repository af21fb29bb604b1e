#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace tallivo {

class DateField;
class MoneyField;
class PhoneInput;

// The field builders every form uses, so a field of one kind looks and behaves the same on every
// screen. Each gives the field its object name; the label and accessible name come from the
// FormField the field is put into.

/// A one-line text field with an optional grey placeholder.
QLineEdit* lineEdit(const QString& objectName, const QString& placeholder, QWidget* parent);
/// An amount field (see MoneyField).
MoneyField* moneyField(const QString& objectName, QWidget* parent);
/// A yyyy-mm-dd date field with its calendar (see DateField).
DateField* dateField(const QString& objectName, QWidget* parent);
/// A telephone field (see PhoneInput).
PhoneInput* phoneField(const QString& objectName, QWidget* parent);
/// A count as the screens show it, with thousands separators: 1,234.
QString countText(qint64 count);
/// A bold section title inside a form ("Bank", "Account holder").
QLabel* sectionTitle(const QString& text, QWidget* parent);

/// The fields of a postal address. Object names are the prefix followed by "Address1",
/// "Address2", "City", "State" and "Zip" ("holderCity", "contactZip").
struct AddressFields {
    QLineEdit* address1 = nullptr;
    QLineEdit* address2 = nullptr;  ///< null when the block was built without a second line
    /// City, state and ZIP side by side in one row, named "City", "State" and "ZIP" for
    /// assistive technology; put it into a FormField without a label.
    QWidget* cityRow = nullptr;
    QLineEdit* city = nullptr;
    QLineEdit* state = nullptr;
    QLineEdit* zip = nullptr;
};
AddressFields addressFields(const QString& prefix, QWidget* parent, bool secondLine = true);

}  // namespace tallivo
