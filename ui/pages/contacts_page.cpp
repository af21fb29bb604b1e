#include "ui/pages/contacts_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include "core/format/address.h"
#include "core/format/phone.h"
#include "core/platform/errors.h"
#include "ui/error_guard.h"
#include "ui/pages/pages.h"
#include "ui/style.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/phone_input.h"

namespace tallivo {

namespace {

QString digitsOf(const QString& s) {
    QString d;
    for (QChar ch : s)
        if (ch.isDigit()) d += ch;
    return d;
}

enum Column { ColName, ColAddress, ColPhone, ColEmail, ColActions, ColumnCount };

QLineEdit* lineEdit(const char* objectName, const QString& placeholder, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(objectName));
    e->setPlaceholderText(placeholder);
    return e;
}

}  // namespace

bool ContactsPage::matchesSearch(const Contact& c, const QString& search) {
    const QString q = search.trimmed().toLower();
    if (q.isEmpty()) return true;
    const QString qd = digitsOf(q);
    for (const QString* field : {&c.name, &c.city, &c.address1, &c.email})
        if (field->toLower().contains(q)) return true;
    return !qd.isEmpty() && digitsOf(c.phone).contains(qd);
}

QString ContactsPage::addressLine(const Contact& c) {
    QStringList parts;
    if (!c.address1.trimmed().isEmpty()) parts << c.address1;
    if (!c.address2.trimmed().isEmpty()) parts << c.address2;
    const QString csz = cityStateZip(c.city, c.state, c.zip);
    if (!csz.trimmed().isEmpty()) parts << csz;
    return parts.join(QStringLiteral(" · "));
}

QString ContactsPage::usageParagraph(const ContactUsage& u) {
    if (u.checks <= 0 && u.loans <= 0) return {};
    return QStringLiteral(
               "It is linked to %1 check%2 and %3 loan%4. Those keep the name and "
               "address they already have.")
        .arg(u.checks)
        .arg(u.checks == 1 ? QString() : QStringLiteral("s"))
        .arg(u.loans)
        .arg(u.loans == 1 ? QString() : QStringLiteral("s"));
}

ContactsPage::ContactsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("contactsPage"));
    setStyleSheet(style::formStyleSheet());
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(32, 28, 32, 32);
    page->setSpacing(16);

    // Heading row: title and count on the left, "New contact" on the right.
    auto* headRow = new QHBoxLayout;
    auto* headText = new QVBoxLayout;
    headText->setSpacing(2);
    auto* heading = new QLabel(QStringLiteral("Contacts"), this);
    heading->setObjectName(QStringLiteral("contactsHeading"));
    style::makeHeading(heading);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("contactsCount"));
    style::makeMuted(count_, false);
    headText->addWidget(heading);
    headText->addWidget(count_);
    headRow->addLayout(headText, 1);
    newButton_ = new QPushButton(QStringLiteral("New contact"), this);
    newButton_->setObjectName(QStringLiteral("newContact"));
    newButton_->setAccessibleName(QStringLiteral("New contact"));
    style::makePrimary(newButton_);
    headRow->addWidget(newButton_, 0, Qt::AlignTop);
    page->addLayout(headRow);

    // The form stands above the search field and the table; the table stays visible.
    form_ = new Card(QString(), this);
    form_->setObjectName(QStringLiteral("contactForm"));
    error_ = new MessageArea(MessageArea::Kind::Error, form_);
    form_->body()->addWidget(error_);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    name_ = lineEdit("contactName", QString(), form_);
    address1_ = lineEdit("contactAddress1", QString(), form_);
    address2_ = lineEdit("contactAddress2", QString(), form_);
    city_ = lineEdit("contactCity", QStringLiteral("City"), form_);
    city_->setAccessibleName(QStringLiteral("City"));
    state_ = lineEdit("contactState", QStringLiteral("State"), form_);
    state_->setAccessibleName(QStringLiteral("State"));
    state_->setMaxLength(2);
    zip_ = lineEdit("contactZip", QStringLiteral("ZIP"), form_);
    zip_->setAccessibleName(QStringLiteral("ZIP"));
    phone_ = new PhoneInput(form_);
    phone_->setObjectName(QStringLiteral("contactPhone"));
    email_ = lineEdit("contactEmail", QString(), form_);
    notes_ = new QPlainTextEdit(form_);
    notes_->setObjectName(QStringLiteral("contactNotes"));
    notes_->setTabChangesFocus(true);
    notes_->setFixedHeight(notes_->fontMetrics().lineSpacing() * 2 + 18);

    auto* cityRow = new QWidget(form_);
    auto* cityLay = new QHBoxLayout(cityRow);
    cityLay->setContentsMargins(0, 0, 0, 0);
    cityLay->setSpacing(8);
    cityLay->addWidget(city_, 3);
    cityLay->addWidget(state_, 1);
    cityLay->addWidget(zip_, 2);

    grid->addWidget(new FormField(QStringLiteral("Name"), name_, form_), 0, 0, 1, 2);
    grid->addWidget(new FormField(QStringLiteral("Address"), address1_, form_), 1, 0);
    grid->addWidget(new FormField(QStringLiteral("Address 2"), address2_, form_), 1, 1);
    grid->addWidget(new FormField(QString(), cityRow, form_), 2, 0);
    grid->addWidget(new FormField(QStringLiteral("Phone"), phone_, form_), 2, 1);
    grid->addWidget(new FormField(QStringLiteral("Email"), email_, form_), 3, 0);
    grid->addWidget(new FormField(QStringLiteral("Notes"), notes_, form_), 4, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    form_->body()->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    auto* saveBtn = new QPushButton(QStringLiteral("Save"), form_);
    saveBtn->setObjectName(QStringLiteral("contactSave"));
    style::makePrimary(saveBtn);
    auto* cancelBtn = new QPushButton(QStringLiteral("Cancel"), form_);
    cancelBtn->setObjectName(QStringLiteral("contactCancel"));
    style::makeSecondary(cancelBtn);
    buttons->addWidget(saveBtn);
    buttons->addWidget(cancelBtn);
    buttons->addStretch(1);
    form_->body()->addLayout(buttons);
    form_->hide();
    page->addWidget(form_);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("contactSearch"));
    search_->setPlaceholderText(QStringLiteral("Search name, city, phone, email…"));
    search_->setAccessibleName(QStringLiteral("Search contacts"));
    search_->setClearButtonEnabled(true);
    search_->setMaximumWidth(420);
    page->addWidget(search_);

    model_ = new QStandardItemModel(0, ColumnCount, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Address"),
                                       QStringLiteral("Phone"), QStringLiteral("Email"),
                                       QString()});
    table_ = new DataTable(this);
    table_->setObjectName(QStringLiteral("contactsTable"));
    table_->setAccessibleName(QStringLiteral("Contacts"));
    table_->setModel(model_);
    table_->setFitToRows(true);
    auto* header = table_->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(ColName, QHeaderView::Interactive);
    header->setSectionResizeMode(ColAddress, QHeaderView::Stretch);
    header->setSectionResizeMode(ColPhone, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ColEmail, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ColActions, QHeaderView::Fixed);
    table_->setColumnWidth(ColName, 200);
    table_->setColumnWidth(ColActions, 150);
    page->addWidget(table_);
    page->addStretch(1);

    connect(newButton_, &QPushButton::clicked, this,
            guardedAction([this] { openForm(newContact()); }, QStringLiteral("New contact")));
    connect(saveBtn, &QPushButton::clicked, this, guardedAction([this] { save(); }));
    connect(cancelBtn, &QPushButton::clicked, this, guardedAction([this] { closeForm(); }));
    connect(search_, &QLineEdit::textChanged, this, guardedAction([this] { refill(); }));

    reload();
}

void ContactsPage::reload() {
    try {
        all_ = listContacts();
    } catch (const std::exception& e) {
        all_.clear();
        logDeveloperError(QStringLiteral("Contacts: listContacts"), errorText(e));
    }
    count_->setText(QString::number(all_.size()) +
                    QStringLiteral(" saved · used for check payees and loan borrowers"));
    refill();
}

void ContactsPage::refill() {
    model_->removeRows(0, model_->rowCount());
    QList<Contact> shown;
    for (const Contact& c : std::as_const(all_))
        if (matchesSearch(c, search_->text())) shown << c;
    table_->setEmptyText(all_.isEmpty() ? QStringLiteral("No contacts yet. They are added as you "
                                                         "write checks and create loans.")
                                        : QStringLiteral("No matches"));
    QFont bold = font();
    bold.setBold(true);
    for (int row = 0; row < shown.size(); ++row) {
        const Contact& c = shown[row];
        QList<QStandardItem*> items;
        auto* name = new QStandardItem(c.name);
        name->setFont(bold);
        name->setToolTip(c.name);
        const QString addr = addressLine(c);
        auto* address = new QStandardItem(addr);
        address->setToolTip(addr);
        items << name << address << new QStandardItem(formatPhone(c.phone))
              << new QStandardItem(c.email) << new QStandardItem();
        model_->appendRow(items);

        const QString id = QString::number(c.id.value_or(0));
        auto* edit = new QPushButton(QStringLiteral("Edit"));
        edit->setObjectName(QStringLiteral("editContact_") + id);
        edit->setAccessibleName(QStringLiteral("Edit ") + c.name);
        style::makeSecondary(edit);
        auto* del = new QPushButton(QStringLiteral("Delete"));
        del->setObjectName(QStringLiteral("deleteContact_") + id);
        del->setAccessibleName(QStringLiteral("Delete ") + c.name);
        style::makeDanger(del);
        connect(edit, &QPushButton::clicked, this, guardedAction([this, c] { openForm(c); }));
        connect(del, &QPushButton::clicked, this, guardedAction([this, c] { askDelete(c); }));
        table_->setCellWidget(row, ColActions, DataTable::buttonRow({edit, del}));
    }
}

void ContactsPage::openForm(const Contact& c) {
    editing_ = c;
    error_->clear();
    name_->setText(c.name);
    address1_->setText(c.address1);
    address2_->setText(c.address2);
    city_->setText(c.city);
    state_->setText(c.state);
    zip_->setText(c.zip);
    phone_->setValue(c.phone);
    email_->setText(c.email);
    notes_->setPlainText(c.notes);
    form_->show();
    newButton_->hide();
    name_->setFocus(Qt::OtherFocusReason);
}

void ContactsPage::closeForm() {
    form_->hide();
    error_->clear();
    newButton_->show();
}

void ContactsPage::save() {
    error_->clear();
    Contact c = editing_;
    c.name = name_->text();
    c.address1 = address1_->text();
    c.address2 = address2_->text();
    c.city = city_->text();
    c.state = state_->text();
    c.zip = zip_->text();
    c.phone = phone_->value();
    c.email = email_->text();
    c.notes = notes_->toPlainText();
    if (c.name.trimmed().isEmpty()) {
        error_->setText(QStringLiteral("Name is required"));
        return;
    }
    try {
        saveContact(c);
    } catch (const std::exception& e) {
        error_->setText(errorText(e));
        return;
    }
    closeForm();
    reload();
}

void ContactsPage::askDelete(const Contact& c) {
    if (!c.id) return;
    ContactUsage usage;
    try {
        usage = contactUsage(*c.id);
    } catch (const std::exception& e) {
        logDeveloperError(QStringLiteral("Contacts: contactUsage"), errorText(e));
        return;
    }
    delete confirm_;
    confirm_ = new ConfirmDialog(this);
    confirm_->setObjectName(QStringLiteral("confirmDialog"));
    ConfirmOptions o;
    o.title = QStringLiteral("Delete this contact?");
    o.confirmLabel = QStringLiteral("Delete");
    o.danger = true;
    o.body << c.name + QStringLiteral(" will be removed from the contact list.");
    confirm_->setOptions(o);
    const QString second = usageParagraph(usage);
    if (!second.isEmpty()) {
        auto* grey = hintLabel(second);
        grey->setObjectName(QStringLiteral("contactUsageText"));
        confirm_->setBodyWidget(grey);
    }
    const qint64 id = *c.id;
    ConfirmDialog* dialog = confirm_;
    // The dialog goes away once its signal has been handled; until then it is closed and
    // nameless so nothing finds it in place of the next one.
    auto retire = [this, dialog] {
        dialog->setOpen(false);
        dialog->setObjectName(QString());
        for (QObject* child : dialog->findChildren<QObject*>()) child->setObjectName(QString());
        dialog->deleteLater();
        if (confirm_ == dialog) confirm_ = nullptr;
    };
    connect(dialog, &ConfirmDialog::cancelled, this, guardedAction([retire] { retire(); }));
    connect(dialog, &ConfirmDialog::confirmed, this, guardedAction([this, retire, id] {
                retire();
                try {
                    deleteContact(id);
                } catch (const std::exception& e) {
                    logDeveloperError(QStringLiteral("Contacts: deleteContact"), errorText(e));
                }
                reload();
            }));
    dialog->setOpen(true);
}

QWidget* createContactsPage(const RouteRequest&, Navigator&) { return new ContactsPage; }

}  // namespace tallivo
