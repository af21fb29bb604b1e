/*
 * The builders create widgets under the given parent, which owns them through Qt's object tree.
 * Each field builder also gives its field the caller's object name. addressFields builds a block
 * of such line edits and returns them in an AddressFields, so the caller places address1, address2
 * and cityRow into its own layout. The city, state and ZIP edits sit inside cityRow and are
 * parented to it. countText formats counts with one fixed locale, so numbers read the same on
 * every machine.
 */
#include "ui/widgets/fields.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include "ui/style.h"
#include "ui/widgets/money_field.h"
#include "ui/widgets/phone_input.h"

namespace tallivo {

QLineEdit* lineEdit(const QString& objectName, const QString& placeholder, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(objectName);
    e->setPlaceholderText(placeholder);
    return e;
}

MoneyField* moneyField(const QString& objectName, QWidget* parent) {
    auto* f = new MoneyField(parent);
    f->setObjectName(objectName);
    return f;
}

DateField* dateField(const QString& objectName, QWidget* parent) {
    auto* f = new DateField(parent);
    f->setObjectName(objectName);
    return f;
}

PhoneInput* phoneField(const QString& objectName, QWidget* parent) {
    auto* f = new PhoneInput(parent);
    f->setObjectName(objectName);
    return f;
}

QString countText(qint64 count) {
    // The app speaks US English whatever the machine's language, as its amounts do.
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(count);
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    style::makeSectionTitle(l);
    return l;
}

// With secondLine false, address2 stays null, so a caller must check it before placing or reading
// it.
AddressFields addressFields(const QString& prefix, QWidget* parent, bool secondLine) {
    AddressFields a;
    a.address1 = lineEdit(prefix + QStringLiteral("Address1"), QString(), parent);
    if (secondLine) a.address2 = lineEdit(prefix + QStringLiteral("Address2"), QString(), parent);
    a.cityRow = new QWidget(parent);
    auto* lay = new QHBoxLayout(a.cityRow);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(8);
    // The placeholders stand in for labels, so they name the fields for assistive technology.
    const auto part = [&](const char* name, const QString& label) {
        // Parented to cityRow, which must exist before part first runs; with prefix "holder" the
        // object name becomes "holderCity".
        QLineEdit* e = lineEdit(prefix + QLatin1String(name), label, a.cityRow);
        e->setAccessibleName(label);
        return e;
    };
    a.city = part("City", QStringLiteral("City"));
    a.state = part("State", QStringLiteral("State"));
    // Typing stops at two characters.
    a.state->setMaxLength(2);
    a.zip = part("Zip", QStringLiteral("ZIP"));
    // Stretch factors 3, 1 and 2 share the row's spare width in that proportion: the city gets
    // half, the ZIP a third and the state a sixth.
    lay->addWidget(a.city, 3);
    lay->addWidget(a.state, 1);
    lay->addWidget(a.zip, 2);
    return a;
}

}  // namespace tallivo
