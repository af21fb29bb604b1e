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
#include "ui/models/contacts_model.h"
#include "ui/page.h"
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

ContactsPage::ContactsPage(QWidget* parent) : Page(QStringLiteral("contactsPage"), parent) {
    QVBoxLayout* page = body();

    // Heading row: title and count on the left, "New contact" on the right.
    addHeading(QStringLiteral("Contacts"), QStringLiteral("contactsHeading"));
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("contactsCount"));
    style::makeMuted(count_, false);
    page->insertWidget(1, count_);
    newButton_ = new QPushButton(QStringLiteral("New contact"), this);
    newButton_->setObjectName(QStringLiteral("newContact"));
    newButton_->setAccessibleName(QStringLiteral("New contact"));
    style::makePrimary(newButton_);
    // A failure of a list action shows beside the heading, where it moves no row.
    listError_ = new MessageArea(MessageArea::Kind::Error, this);
    listError_->setObjectName(QStringLiteral("contactsListError"));
    headingSlot()->addWidget(listError_, 1);
    headingSlot()->addWidget(newButton_);

    // The form stands above the search field and the table; the table stays visible.
    form_ = new Card(QString(), this);
    form_->setObjectName(QStringLiteral("contactForm"));
    error_ = new MessageArea(MessageArea::Kind::Error, form_);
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

    auto* saveBtn = new QPushButton(QStringLiteral("Save"), form_);
    saveBtn->setObjectName(QStringLiteral("contactSave"));
    style::makePrimary(saveBtn);
    auto* cancelBtn = new QPushButton(QStringLiteral("Cancel"), form_);
    cancelBtn->setObjectName(QStringLiteral("contactCancel"));
    style::makeSecondary(cancelBtn);
    // The red area stands beside Save, where the eye is when the form refuses.
    form_->body()->addLayout(actionRow({saveBtn, cancelBtn}, {error_}));
    submitOnEnter(form_, saveBtn);
    form_->hide();
    page->addWidget(form_);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("contactSearch"));
    search_->setPlaceholderText(QStringLiteral("Search name, city, phone, email…"));
    search_->setAccessibleName(QStringLiteral("Search contacts"));
    search_->setClearButtonEnabled(true);
    search_->setMaximumWidth(420);
    page->addWidget(search_);

    model_ = new ContactsModel(this);
    table_ = new DataTable(this);
    table_->setObjectName(QStringLiteral("contactsTable"));
    table_->setAccessibleName(QStringLiteral("Contacts"));
    table_->setModel(model_);
    table_->setMinimumHeight(240);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->verticalHeader()->setDefaultSectionSize(36);
    table_->setRowActions(ContactsModel::ColActions, [](int) {
        return QList<RowAction>{
            {int(RowActionKind::Edit), QStringLiteral("Edit"), QKeySequence(Qt::Key_Return)},
            {int(RowActionKind::Delete), QStringLiteral("Delete"),
             QKeySequence(QKeySequence::Delete), true}};
    });
    auto* header = table_->horizontalHeader();
    header->setStretchLastSection(false);
    // Text stretches; the phone, always one shape, takes the width of its widest form.
    for (int c : {ContactsModel::ColName, ContactsModel::ColAddress, ContactsModel::ColEmail})
        header->setSectionResizeMode(c, QHeaderView::Stretch);
    header->setSectionResizeMode(ContactsModel::ColPhone, QHeaderView::Fixed);
    header->setSectionResizeMode(ContactsModel::ColActions, QHeaderView::Fixed);
    table_->setColumnWidth(ContactsModel::ColPhone,
                           DataTable::figureWidth(table_->fontMetrics(),
                                                  QStringLiteral("(000) 000-0000")));
    page->addWidget(table_, 1);

    connect(newButton_, &QPushButton::clicked, this,
            guardedAction([this] { openForm(newContact()); }, QStringLiteral("New contact")));
    connect(saveBtn, &QPushButton::clicked, this, guardedAction([this] { save(); }));
    connect(cancelBtn, &QPushButton::clicked, this, guardedAction([this] { closeForm(); }));
    connect(search_, &QLineEdit::textChanged, this, guardedAction([this] { refill(); }));
    connect(table_, &DataTable::rowActionTriggered, this, [this](int row, int action) {
        if (row < 0 || row >= model_->rowCount()) return;
        const Contact c = model_->contact(row);
        runGuarded(QStringLiteral("Contacts: row action"), [&] {
            if (action == int(RowActionKind::Edit))
                openForm(c);
            else
                askDelete(c);
        });
    });

    // Nothing is added to a list that could not be read.
    addWriteActions({newButton_, form_});
    reload();
}

void ContactsPage::reload() {
    QList<Contact> all;
    bool listed = true;
    try {
        all = listContacts();
        clearLoadFailure();
    } catch (const std::exception& e) {
        showLoadFailure(e, QStringLiteral("The contacts"));
        listed = false;
    }
    count_->setText(listed ? QString::number(all.size()) +
                                 QStringLiteral(" saved · used for check payees and loan borrowers")
                           : QString());
    model_->setContacts(std::move(all), search_->text());
    setEmptyText();
}

void ContactsPage::refill() {
    model_->setSearch(search_->text());
    setEmptyText();
}

void ContactsPage::setEmptyText() {
    if (loadFailed()) {
        table_->setEmptyText(QStringLiteral("The contacts could not be loaded."));
        return;
    }
    table_->setEmptyText(model_->totalCount() == 0
                             ? QStringLiteral("No contacts yet. They are added as you write "
                                              "checks and create loans.")
                             : QStringLiteral("No matches"));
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
    // The form stands at the top; bring it into view when it opens from a row far down.
    ensureVisibleInScrollAreas(form_);
}

void ContactsPage::closeForm() {
    form_->hide();
    error_->clear();
    newButton_->show();
    // The focus was in the form; it goes where the user starts the next contact.
    newButton_->setFocus(Qt::OtherFocusReason);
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
        error_->setText(failureMessage(e, QStringLiteral("save the contact")));
        return;
    }
    closeForm();
    reload();
}

void ContactsPage::askDelete(const Contact& c) {
    if (!c.id) return;
    ContactUsage usage;
    listError_->clear();
    if (!tryAction(listError_, QStringLiteral("delete the contact"),
                   [&] { usage = contactUsage(*c.id); }))
        return;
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
                tryAction(listError_, QStringLiteral("delete the contact"),
                          [id] { deleteContact(id); });
                reload();
            }));
    dialog->setOpen(true);
}

QWidget* createContactsPage(const RouteRequest&, Navigator&) { return new ContactsPage; }

}  // namespace tallivo
