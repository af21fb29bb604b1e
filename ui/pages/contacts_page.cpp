/*
 * Shows the saved contacts as a searchable table with an editor form above it and a confirmed
 * delete. The constructor builds the widgets, binds each Contact member to its form widget and
 * loads the list through reload. Typing in the search box re-filters the list already held by the
 * model through refill, with no new read. Saving and deleting both end in reload, so the count,
 * the table and the empty-table text follow the database. A list action's failure appears in
 * listError_ and a save's failure in the form's own error area.
 */
#include "ui/pages/contacts_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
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
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/editor_card.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/phone_input.h"

namespace tallivo {

namespace {

// Keeps only the digit characters, so "(555) 123-4567" gives "5551234567" and text with no digits
// gives "".
QString digitsOf(const QString& s) {
    QString d;
    for (QChar ch : s)
        if (ch.isDigit()) d += ch;
    return d;
}

enum Column { ColName, ColAddress, ColPhone, ColEmail, ColActions, ColumnCount };

}  // namespace

bool ContactsPage::matchesSearch(const Contact& c, const QString& search) {
    const QString q = search.trimmed().toLower();
    // A blank or all-space search matches every contact.
    if (q.isEmpty()) return true;
    // The query's digits are matched against the phone separately, so punctuation typed in either
    // one does not matter.
    const QString qd = digitsOf(q);
    // Only name, city, first address line and email are searched as text; the second address line,
    // state, zip and notes are not.
    for (const QString* field : {&c.name, &c.city, &c.address1, &c.email})
        if (field->toLower().contains(q)) return true;
    // With query "555-12", qd is "55512", which is found in the phone's digits "5551234567". A
    // query with no digits, such as "smith", never matches on the phone.
    return !qd.isEmpty() && digitsOf(c.phone).contains(qd);
}

QString ContactsPage::addressLine(const Contact& c) {
    QStringList parts;
    // Blank parts are tested after trimming but kept as typed; with no second line the result is
    // "12 Main St · Springfield, IL 62701".
    if (!c.address1.trimmed().isEmpty()) parts << c.address1;
    if (!c.address2.trimmed().isEmpty()) parts << c.address2;
    const QString csz = cityStateZip(c.city, c.state, c.zip);
    if (!csz.trimmed().isEmpty()) parts << csz;
    return parts.join(QStringLiteral(" · "));
}

QString ContactsPage::usageParagraph(const ContactUsage& u) {
    // A contact with no checks and no loans gets no paragraph, and askDelete then adds no grey
    // text.
    if (u.checks <= 0 && u.loans <= 0) return {};
    // With 1 check and 2 loans this reads "linked to 1 check and 2 loans"; only a count of exactly
    // 1 drops the "s".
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
    // Index 1 puts the count directly after the body's first item.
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
    form_ = new RecordEditor<Contact>({.card = QStringLiteral("contactForm"),
                                       .heading = QStringLiteral("contactFormHeading"),
                                       .badge = QStringLiteral("contactFormBadge"),
                                       .error = QString(),
                                       .save = QStringLiteral("contactSave"),
                                       .cancel = QStringLiteral("contactCancel")},
                                      this);
    FormBinding<Contact>& bind = form_->fields();
    name_ = lineEdit(QStringLiteral("contactName"), QString(), form_);
    const AddressFields address = addressFields(QStringLiteral("contact"), form_);
    auto* phone = phoneField(QStringLiteral("contactPhone"), form_);
    auto* email = lineEdit(QStringLiteral("contactEmail"), QString(), form_);
    auto* notes = new QPlainTextEdit(form_);
    notes->setObjectName(QStringLiteral("contactNotes"));
    // Tab moves on to the next field instead of typing a tab into the notes.
    notes->setTabChangesFocus(true);
    // Leaves room for two lines of text plus 18 pixels.
    notes->setFixedHeight(notes->fontMetrics().lineSpacing() * 2 + 18);
    form_->addFull(new FormField(QStringLiteral("Name"), name_, form_));
    form_->addPair(new FormField(QStringLiteral("Address"), address.address1, form_),
                   new FormField(QStringLiteral("Address 2"), address.address2, form_));
    // The city row carries no label of its own.
    form_->addPair(new FormField(QString(), address.cityRow, form_),
                   new FormField(QStringLiteral("Phone"), phone, form_));
    form_->addPair(new FormField(QStringLiteral("Email"), email, form_), nullptr);
    form_->addFull(new FormField(QStringLiteral("Notes"), notes, form_));
    bind.bind(&Contact::name, name_);
    bind.bind(&Contact::address1, address.address1);
    bind.bind(&Contact::address2, address.address2);
    bind.bind(&Contact::city, address.city);
    bind.bind(&Contact::state, address.state);
    bind.bind(&Contact::zip, address.zip);
    bind.bind(&Contact::phone, phone);
    bind.bind(&Contact::email, email);
    bind.bind(&Contact::notes, notes);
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
    // Every row gets the same two actions, whatever its index: Edit on Return and Delete on the
    // Delete key.
    table_->setRowActions(ContactsModel::ColActions, [](int) {
        return QList<RowAction>{
            {int(RowActionKind::Edit), QStringLiteral("Edit"), QKeySequence(Qt::Key_Return)},
            {int(RowActionKind::Delete), QStringLiteral("Delete"),
             QKeySequence(QKeySequence::Delete), true}};
    });
    auto* header = table_->horizontalHeader();
    // Turned off so the fixed-width actions column is not widened to fill the leftover space.
    header->setStretchLastSection(false);
    // Text stretches; the phone, always one shape, takes the width of its widest form.
    for (int c : {ContactsModel::ColName, ContactsModel::ColAddress, ContactsModel::ColEmail})
        header->setSectionResizeMode(c, QHeaderView::Stretch);
    header->setSectionResizeMode(ContactsModel::ColPhone, QHeaderView::Fixed);
    header->setSectionResizeMode(ContactsModel::ColActions, QHeaderView::Fixed);
    table_->setColumnWidth(
        ContactsModel::ColPhone,
        DataTable::figureWidth(table_->fontMetrics(), QStringLiteral("(000) 000-0000")));
    page->addWidget(table_, 1);

    connect(newButton_, &QPushButton::clicked, this,
            guardedAction([this] { openForm(newContact()); }, QStringLiteral("New contact")));
    connect(form_->saveButton(), &QPushButton::clicked, this, guardedAction([this] { save(); }));
    connect(form_->cancelButton(), &QPushButton::clicked, this,
            guardedAction([this] { closeForm(); }));
    connect(search_, &QLineEdit::textChanged, this, guardedAction([this] { refill(); }));
    connect(table_, &DataTable::rowActionTriggered, this, [this](int row, int action) {
        // Row indexes from the table are checked against the model before use, and the contact is
        // copied out first, because a later reload replaces the model's rows.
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
        // When the read fails, all stays empty, the count line is blanked and the table is given
        // no rows, so the empty text reports the failure.
        all = listContacts();
        clearLoadFailure();
    } catch (const std::exception& e) {
        showLoadFailure(e, QStringLiteral("The contacts"));
        listed = false;
    }
    count_->setText(listed ? countText(all.size()) +
                                 QStringLiteral(" saved · used for check payees and loan borrowers")
                           : QString());
    // The current search text is passed along so the new list appears already filtered.
    model_->setContacts(std::move(all), search_->text());
    setEmptyText();
}

void ContactsPage::refill() {
    // Only re-filters the list the model already holds. The database is read again only by reload.
    model_->setSearch(search_->text());
    setEmptyText();
}

void ContactsPage::setEmptyText() {
    if (loadFailed()) {
        table_->setEmptyText(QStringLiteral("The contacts could not be loaded."));
        return;
    }
    // totalCount of zero means there are no contacts at all. Otherwise the search is hiding every
    // row.
    table_->setEmptyText(model_->totalCount() == 0
                             ? QStringLiteral("No contacts yet. They are added as you write "
                                              "checks and create loans.")
                             : QStringLiteral("No matches"));
}

void ContactsPage::openForm(const Contact& c) {
    form_->setForm(c);
    // Hidden while the form is open; closeForm shows it again.
    newButton_->hide();
    form_->open(name_);
}

void ContactsPage::closeForm() {
    form_->close();
    newButton_->show();
    // The focus was in the form; it goes where the user starts the next contact.
    newButton_->setFocus(Qt::OtherFocusReason);
}

void ContactsPage::save() {
    form_->error()->clear();
    const Contact c = form_->readForm();
    // A name of spaces alone counts as empty, and the form stays open with the message.
    if (c.name.trimmed().isEmpty()) {
        form_->error()->setText(QStringLiteral("Name is required"));
        return;
    }
    // On failure tryAction leaves its message in the form's error area and the form open with the
    // user's input.
    if (!tryAction(form_->error(), QStringLiteral("save the contact"), [&] { saveContact(c); }))
        return;
    closeForm();
    reload();
}

void ContactsPage::askDelete(const Contact& c) {
    // A contact with no id was never saved, so there is nothing to delete.
    if (!c.id) return;
    ContactUsage usage;
    listError_->clear();
    // The usage is read before any dialog appears; if that read fails the error shows beside the
    // heading and no dialog opens.
    if (!tryAction(listError_, QStringLiteral("delete the contact"),
                   [&] { usage = contactUsage(*c.id); }))
        return;
    // Removes any dialog still held from an earlier request before making the new one.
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
    // The id and the dialog are copied out because c is gone by the time the dialog signals.
    const qint64 id = *c.id;
    ConfirmDialog* dialog = confirm_;
    // The dialog goes away once its signal has been handled; until then it is closed and
    // nameless so nothing finds it in place of the next one.
    auto retire = [this, dialog] {
        dialog->setOpen(false);
        dialog->setObjectName(QString());
        for (QObject* child : dialog->findChildren<QObject*>()) child->setObjectName(QString());
        dialog->deleteLater();
        // confirm_ is cleared only if it still points at this dialog, so a newer dialog stays in
        // place.
        if (confirm_ == dialog) confirm_ = nullptr;
    };
    connect(dialog, &ConfirmDialog::cancelled, this, guardedAction([retire] { retire(); }));
    // The list is reloaded whether or not the delete succeeded; a failure stays visible in
    // listError_.
    connect(dialog, &ConfirmDialog::confirmed, this, guardedAction([this, retire, id] {
                retire();
                tryAction(listError_, QStringLiteral("delete the contact"),
                          [id] { deleteContact(id); });
                reload();
            }));
    dialog->setOpen(true);
}

// The route request and the navigator are not used here.
QWidget* createContactsPage(const RouteRequest&, Navigator&) { return new ContactsPage; }

}  // namespace tallivo
