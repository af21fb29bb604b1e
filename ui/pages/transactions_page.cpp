/*
 * The check register screen for one bank account: an account and search filter bar, a Positive Pay
 * export card, a form for new entries, a message line, a selection bar and a table of rows held by
 * RegisterModel and partly painted by RegisterDelegate. reloadList gathers the filters and hands a
 * read to BackgroundLoad; both its success and failure callbacks end in showRows, which fills the
 * model, restores the current row and scroll place, sizes the columns and sets the balance. Two
 * single-shot timers shape reads: typing_ waits for a pause in the search text, and stale_ marks
 * balances as pending when a read is slow. Row actions from the ⋯ menu reach runAction by label;
 * Void and Delete go through one lazily made ConfirmDialog, whose kind and pending ids are set
 * before it opens and read back when it is confirmed.
 */
#include "ui/pages/transactions_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include "checks/check_renderer.h"
#include "checks/document_output.h"
#include "checks/paper_config.h"
#include "checks/positive_pay.h"
#include "checks/print_run.h"
#include "core/db/database.h"
#include "core/db/db.h"
#include "core/format/dates.h"
#include "core/format/money.h"
#include "core/platform/errors.h"
#include "core/platform/file_dialogs.h"
#include "core/platform/services.h"
#include "ui/background_load.h"
#include "ui/error_guard.h"
#include "ui/look.h"
#include "ui/models/register_model.h"
#include "ui/models/render_job.h"
#include "ui/page.h"
#include "ui/pages/pages.h"
#include "ui/style.h"
#include "ui/widgets/badge.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/form_tracker.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/money_field.h"

namespace tallivo {


// ---------------------------------------------------------------------------------------------
// Delegate

void RegisterDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The table's style sheet leaves item backgrounds to the style, which ignores the model's
    // colours; the tints of ticked and voided rows are laid down here.
    const QVariant bg = index.data(Qt::BackgroundRole);
    // The tint is laid down before either path below, so every column of a ticked or voided row
    // shows it, not only the two painted by hand.
    if (bg.isValid()) painter->fillRect(option.rect, bg.value<QColor>());
    const int col = index.column();
    // Only the description and status cells are drawn here; every other column gets the default
    // painting on top of the tint.
    if (col != RegisterModel::ColDescription && col != RegisterModel::ColStatus) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Background and row line as for any cell, then our own content.
    QStyleOptionViewItem opt = option;
    // initStyleOption fills opt.text with the cell's display text and opt.font with its font; both
    // are taken before the frame is drawn.
    initStyleOption(&opt, index);
    const QString text = opt.text;
    drawCellFrame(painter, opt);

    const bool voided = index.data(RegisterModel::VoidedRole).toBool();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Inset horizontally by the cell padding plus two pixels on each side; the full row height is
    // kept, which the two-line test below depends on.
    const QRect r =
        option.rect.adjusted(style::page::kCellPadding + 2, 0, -style::page::kCellPadding - 2, 0);

    if (col == RegisterModel::ColDescription) {
        painter->setFont(opt.font);
        const QColor main = voided ? style::color::subtle : style::color::text;
        const QString memo = index.data(RegisterModel::MemoRole).toString();
        const QFontMetrics fm(opt.font);
        const int line = fm.lineSpacing();
        // Two lines are used only when there is a memo, the cell holds two lines plus four pixels,
        // and payee, dash and memo together overflow. With the 36-pixel rows set in the
        // constructor and a line spacing of 16, 2*16+4 = 36 fits; at a spacing of 17 it needs 38,
        // so one line is drawn and the memo is elided instead.
        if (!memo.isEmpty() && r.height() >= 2 * line + 4 &&
            fm.horizontalAdvance(text + QStringLiteral(" — ") + memo) > r.width()) {
            // Too narrow for both on one line (a small window): the memo takes a line of its
            // own under the payee, so neither is cut to a few letters.
            const QRect upper(r.left(), r.center().y() - line, r.width(), line);
            const QRect lower(r.left(), r.center().y(), r.width(), line);
            painter->setPen(main);
            painter->drawText(upper, Qt::AlignLeft | Qt::AlignBottom,
                              fm.elidedText(text, Qt::ElideRight, r.width()));
            painter->setPen(voided ? style::color::subtle : style::color::muted);
            painter->drawText(lower, Qt::AlignLeft | Qt::AlignTop,
                              fm.elidedText(memo, Qt::ElideRight, r.width()));
            // The painter state saved above is restored before this early return as well as at the
            // end, so every path leaves the painter as it found it.
            painter->restore();
            return;
        }
        const QString payee = fm.elidedText(text, Qt::ElideRight, r.width());
        painter->setPen(main);
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, payee);
        // Width of the payee as drawn, after eliding; the memo starts right after it.
        const int used = fm.horizontalAdvance(payee);
        // When the payee already filled the cell (elided to its full width) no room is left and
        // the memo is left out.
        if (!memo.isEmpty() && used < r.width()) {
            const QRect rest = r.adjusted(used, 0, 0, 0);
            painter->setPen(voided ? style::color::subtle : style::color::muted);
            painter->drawText(
                rest, Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(QStringLiteral(" — ") + memo, Qt::ElideRight, rest.width()));
        }
    } else if (col == RegisterModel::ColStatus) {
        // The badge's tone comes from the raw StatusRole value, not the displayed word, so a
        // change of wording does not change the colour.
        style::paintBadge(painter, r.left(), r.center().y(), text,
                          style::statusTone(index.data(RegisterModel::StatusRole).toString()),
                          opt.font);
    }
    painter->restore();
}

// Only mouse presses, releases and double-clicks are handled here; other events keep the default
// behaviour, and mouse events with any button but the left return false.
bool RegisterDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QEvent::Type t = event->type();
    const bool mouse = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonRelease ||
                       t == QEvent::MouseButtonDblClick;
    if (!mouse) return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() != Qt::LeftButton) return false;

    // All three left-button events are consumed in the tick column, but only the release toggles,
    // so a single click flips the tick once.
    if (index.column() == RegisterModel::ColTick) {
        // The whole cell is the tick box's target, not only its small square.
        if (t == QEvent::MouseButtonRelease) {
            // Anything other than Checked, including an unset state, counts as off, so the click
            // sets it to Checked.
            const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        return true;
    }
    // Left clicks elsewhere are not consumed, leaving selection and the row's ⋯ button to the
    // view.
    return false;
}

// ---------------------------------------------------------------------------------------------
// Page

QStringList TransactionsPage::voidParagraphs(const Transaction& e) {
    // Checks are named by their number, with value_or(0) when none is stored; every other type
    // uses its register label.
    const QString what =
        e.type == EntryType::Check
            ? QStringLiteral("Check #") + QString::number(e.check_number.value_or(0))
            : RegisterModel::typeLabel(e.type);
    // The first paragraph reads, for a deposit with no payee, "Deposit to (no payee) for
    // <formatMoney of the amount>."; the second is fixed text.
    return {what + QStringLiteral(" to ") +
                (e.payee.isEmpty() ? QStringLiteral("(no payee)") : e.payee) +
                QStringLiteral(" for ") + formatMoney(e.amount_cents) + QStringLiteral("."),
            QStringLiteral("It stays in the register as voided and no longer affects the balance. "
                           "A check number is never reused.")};
}

// When the deletion freed check numbers, the notice names them instead of counting entries; two
// freed numbers 1041 and 1042 give "Deleted <count>. Check numbers 1041, 1042 can be used again.",
// and a single one drops the plural "s".
QString TransactionsPage::deletedNotice(const DeletionResult& r) {
    if (!r.numbersReused.isEmpty()) {
        QStringList nums;
        for (qint64 n : r.numbersReused) nums << QString::number(n);
        return QStringLiteral("Deleted ") + countText(r.deleted) +
               QStringLiteral(". Check number") +
               (r.numbersReused.size() > 1 ? QStringLiteral("s") : QString()) + QLatin1Char(' ') +
               nums.join(QStringLiteral(", ")) + QStringLiteral(" can be used again.");
    }
    // Singular only for exactly one; zero and any larger count take "entries".
    return QStringLiteral("Deleted ") + countText(r.deleted) + QLatin1Char(' ') +
           (r.deleted == 1 ? QStringLiteral("entry") : QStringLiteral("entries")) +
           QStringLiteral(".");
}

// Widgets are built top to bottom in the order they appear, then wired; the background loader and
// the first reads come last, after every widget they touch exists.
TransactionsPage::TransactionsPage(QWidget* parent)
    : Page(QStringLiteral("transactionsPage"), parent) {
    QVBoxLayout* page = body();

    // Heading and the current balance at the top right.
    addHeading(QStringLiteral("Check Register"), QStringLiteral("registerHeading"));
    // The balance block sits in the heading's slot, its title above the figure, both
    // right-aligned.
    auto* balBox = new QVBoxLayout;
    balBox->setSpacing(0);
    auto* balTitle = new QLabel(QStringLiteral("Current balance"), this);
    style::makeMuted(balTitle);
    balTitle->setAlignment(Qt::AlignRight);
    balance_ = new QLabel(this);
    balance_->setObjectName(QStringLiteral("currentBalance"));
    balance_->setAccessibleName(QStringLiteral("Current balance"));
    balance_->setAlignment(Qt::AlignRight);
    QFont bf = style::monospaceFont();
    // Half again the monospace size, bold, so the figure's digits line up and stand out from the
    // heading.
    bf.setPointSizeF(bf.pointSizeF() * 1.5);
    bf.setBold(true);
    balance_->setFont(bf);
    balance_->setText(QStringLiteral("…"));  // until the rows are read; keeps the line's height
    balBox->addWidget(balTitle);
    balBox->addWidget(balance_);
    headingSlot()->addLayout(balBox);

    // Filter bar.
    auto* filters = new QHBoxLayout;
    filters->setSpacing(10);
    account_ = new QComboBox(this);
    account_->setObjectName(QStringLiteral("registerAccount"));
    account_->setAccessibleName(QStringLiteral("Account"));
    account_->setMinimumWidth(180);
    // The combo's width follows a minimum of 16 characters rather than its longest account name,
    // so a long name does not widen the filter bar.
    account_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    account_->setMinimumContentsLength(16);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("registerSearch"));
    search_->setPlaceholderText(QStringLiteral("Search payee or memo…"));
    search_->setAccessibleName(QStringLiteral("Search payee or memo"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(200);
    search_->setMaximumWidth(360);
    exportPp_ = new QPushButton(QStringLiteral("Export Positive Pay…"), this);
    exportPp_->setObjectName(QStringLiteral("exportPositivePay"));
    exportPp_->setAccessibleName(QStringLiteral("Export Positive Pay"));
    filters->addWidget(account_);
    // The search box takes the bar's spare width, up to the 360-pixel cap set above; the stretch
    // after it then takes the rest before the export button.
    filters->addWidget(search_, 1);
    filters->addStretch(0);
    filters->addWidget(exportPp_);
    page->addLayout(filters);

    // Positive Pay: what to send and in which layout, shown when asked for.
    auto* ppCard = new Card(QStringLiteral("Positive Pay issue file"), this);
    ppCard->setObjectName(QStringLiteral("positivePayCard"));
    ppCard_ = ppCard;
    auto* ppRow = new QHBoxLayout;
    ppRow->setSpacing(8);
    ppRange_ = new QComboBox(ppCard);
    ppRange_->setObjectName(QStringLiteral("positivePayRange"));
    ppRange_->setAccessibleName(QStringLiteral("Checks to send"));
    // Item data tells the two ranges apart: true means since the last export, false means the date
    // range; the range handler below and the export both read this flag.
    ppRange_->addItem(QStringLiteral("Since the last export"), true);
    ppRange_->addItem(QStringLiteral("Check dates from"), false);
    ppFrom_ = new DateField(ppCard);
    ppFrom_->setObjectName(QStringLiteral("positivePayFrom"));
    ppFrom_->setAccessibleName(QStringLiteral("From"));
    ppTo_ = new DateField(ppCard);
    ppTo_->setObjectName(QStringLiteral("positivePayTo"));
    ppTo_->setAccessibleName(QStringLiteral("To"));
    // Both dates start at today and disabled, because the first choice in the range combo is
    // "Since the last export".
    for (DateField* d : {ppFrom_, ppTo_}) {
        d->setIsoDate(todayIso());
        // Sized to a sample date's text width plus a fixed margin, the same rule as the entry
        // form's date field.
        d->setFixedWidth(d->fontMetrics().horizontalAdvance(QStringLiteral("2025-12-31")) + 56);
        d->setEnabled(false);
    }
    auto* toLabel = new QLabel(QStringLiteral("to"), ppCard);
    ppLayout_ = new QComboBox(ppCard);
    ppLayout_->setObjectName(QStringLiteral("positivePayLayout"));
    ppLayout_->setAccessibleName(QStringLiteral("Layout"));
    auto* ppSave = new QPushButton(QStringLiteral("Save file…"), ppCard);
    ppSave->setObjectName(QStringLiteral("positivePaySave"));
    style::makePrimary(ppSave);
    auto* ppCancel = new QPushButton(QStringLiteral("Cancel"), ppCard);
    ppCancel->setObjectName(QStringLiteral("positivePayCancel"));
    ppRow->addWidget(ppRange_);
    ppRow->addWidget(ppFrom_);
    ppRow->addWidget(toLabel);
    ppRow->addWidget(ppTo_);
    ppRow->addWidget(ppLayout_, 1);
    ppRow->addWidget(ppSave);
    ppRow->addWidget(ppCancel);
    ppCard->body()->addLayout(ppRow);
    // Hidden until the Export Positive Pay button asks for it.
    ppCard->hide();
    page->addWidget(ppCard);
    // The date fields are usable only while the date-range item (data false) is current.
    connect(ppRange_, &QComboBox::currentIndexChanged, this, [this] {
        const bool range = !ppRange_->currentData().toBool();
        ppFrom_->setEnabled(range);
        ppTo_->setEnabled(range);
    });
    connect(exportPp_, &QPushButton::clicked, this,
            guardedAction([this] { showPositivePay(); }, QStringLiteral("Export Positive Pay")));
    connect(ppSave, &QPushButton::clicked, this,
            guardedAction([this] { exportPositivePayFile(); },
                          QStringLiteral("Positive Pay: save file")));
    // Cancel only hides the card; the range, dates and layout chosen stay as they were for the
    // next time it opens.
    connect(ppCancel, &QPushButton::clicked, this, [this] { ppCard_->hide(); });

    // Entry card.
    auto* card = new Card(QStringLiteral("New entry (deposits, ACH, etc.)"), this);
    card->setObjectName(QStringLiteral("entryCard"));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    type_ = new QComboBox(card);
    type_->setObjectName(QStringLiteral("entryType"));
    type_->setAccessibleName(QStringLiteral("Type"));
    // A model of its own lets single items be disabled, which a plain combo list cannot do.
    auto* typeModel = new QStandardItemModel(type_);
    for (const EntryType t : entryTypes()) {
        auto* item = new QStandardItem(entryTypeLabel(t));
        // The type travels as an int in UserRole; addEntryFromForm casts it back to EntryType.
        item->setData(int(t), Qt::UserRole);
        // Checks are written on the Write Check screen; the choice is shown so the list is whole.
        if (t == EntryType::Check) item->setEnabled(false);
        typeModel->appendRow(item);
    }
    type_->setModel(typeModel);
    // Deposit is preselected; the disabled Check item is never the default.
    type_->setCurrentIndex(type_->findData(int(EntryType::Deposit)));
    date_ = new DateField(card);
    date_->setObjectName(QStringLiteral("entryDate"));
    date_->setAccessibleName(QStringLiteral("Date"));
    date_->setIsoDate(todayIso());
    date_->setFixedWidth(date_->fontMetrics().horizontalAdvance(QStringLiteral("2025-12-31")) + 56);
    description_ = new QLineEdit(card);
    description_->setObjectName(QStringLiteral("entryDescription"));
    description_->setPlaceholderText(QStringLiteral("Description / payee"));
    description_->setAccessibleName(QStringLiteral("Description / payee"));
    amount_ = new MoneyField(card);
    amount_->setObjectName(QStringLiteral("entryAmount"));
    amount_->setAccessibleName(QStringLiteral("Amount"));
    amount_->setPlaceholderText(QStringLiteral("0.00"));
    amount_->setFixedWidth(110);
    add_ = new QPushButton(QStringLiteral("Add"), card);
    add_->setObjectName(QStringLiteral("entryAdd"));
    style::makePrimary(add_);
    row->addWidget(type_);
    row->addWidget(date_);
    row->addWidget(description_, 1);
    row->addWidget(amount_);
    row->addWidget(add_);
    card->body()->addLayout(row);
    page->addWidget(card);
    submitOnEnter(card, add_);

    // The messages stand in a line of their own under the form, kept while empty, so a message
    // after Add or a row action never pushes the rows down under the pointer. Outside the card:
    // a register that could not be read disables the form, not the reason why.
    auto* messages = new MessageLine(this);
    messages->setObjectName(QStringLiteral("registerMessages"));
    error_ = new MessageArea(MessageArea::Kind::Error, messages);
    error_->setObjectName(QStringLiteral("registerError"));
    notice_ = new MessageArea(MessageArea::Kind::Notice, messages);
    notice_->setObjectName(QStringLiteral("registerNotice"));
    // Notices can be dismissed; errors stay until the next action clears them.
    notice_->setDismissible(true);
    MessageArea::pair(error_, notice_);
    messages->add(error_);
    messages->add(notice_);
    page->addWidget(messages);

    // Selection bar: its row is always reserved, so ticking a row never moves the rows.
    auto* selSlot = new QWidget(this);
    // The slot holds the selection bar and the hint in one grid cell, so the space stays the same
    // whichever is shown.
    selSlot->setObjectName(QStringLiteral("selectionSlot"));
    auto* selGrid = new QGridLayout(selSlot);
    selGrid->setContentsMargins(0, 0, 0, 0);
    selectionBar_ = new QFrame(selSlot);
    selectionBar_->setObjectName(QStringLiteral("selectionBar"));
    style::makeLook(selectionBar_, "selectionBar");
    auto* sel = new QHBoxLayout(selectionBar_);
    sel->setContentsMargins(12, 4, 8, 4);
    selectedCount_ = new QLabel(selectionBar_);
    selectedCount_->setObjectName(QStringLiteral("selectedCount"));
    QFont scf = selectedCount_->font();
    scf.setBold(true);
    selectedCount_->setFont(scf);
    style::makeLook(selectedCount_, "selectionCount");
    auto* clearSel = new QPushButton(QStringLiteral("Clear selection"), selectionBar_);
    clearSel->setObjectName(QStringLiteral("clearSelection"));
    style::makeSecondary(clearSel);
    auto* deleteSel = new QPushButton(QStringLiteral("Delete selected"), selectionBar_);
    deleteSel->setObjectName(QStringLiteral("deleteSelected"));
    style::makeDanger(deleteSel, true);
    sel->addWidget(selectedCount_);
    sel->addStretch(1);
    sel->addWidget(clearSel);
    sel->addWidget(deleteSel);
    QSizePolicy keep = selectionBar_->sizePolicy();
    // With its size retained while hidden, the bar keeps its height even before the first tick.
    keep.setRetainSizeWhenHidden(true);
    selectionBar_->setSizePolicy(keep);
    selectionBar_->hide();
    selectionHint_ = new QLabel(
        QStringLiteral("Tick rows to delete several at once. Each row's ⋯ button (or a right "
                       "click) holds its actions."),
        selSlot);
    selectionHint_->setObjectName(QStringLiteral("selectionHint"));
    style::makeMuted(selectionHint_);
    selectionHint_->setWordWrap(true);
    // Bar and hint share cell (0, 0); updateSelectionBar shows exactly one of them.
    selGrid->addWidget(selectionBar_, 0, 0);
    selGrid->addWidget(selectionHint_, 0, 0, Qt::AlignVCenter);
    page->addWidget(selSlot);

    // The table: a model over the rows, the description and status painted by the delegate, and
    // each row's actions in its one "⋯" menu.
    model_ = new RegisterModel(this);
    table_ = new DataTable(this);
    table_->setObjectName(QStringLiteral("registerTable"));
    table_->setAccessibleName(QStringLiteral("Register"));
    table_->setEmptyText(QStringLiteral("No transactions yet"));
    table_->setModel(model_);
    delegate_ = new RegisterDelegate(table_);
    table_->setItemDelegate(delegate_);
    // Every row is 36 pixels high, the height the delegate's two-line test is measured against.
    table_->verticalHeader()->setDefaultSectionSize(36);
    table_->setMinimumHeight(260);
    // The description stretches to fill the width, so no horizontal scrolling is needed; the
    // vertical bar is always shown so the viewport width stays the same whether or not the rows
    // overflow.
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The ⋯ menu of a row is built on demand from that row's entry, so it always lists what the
    // entry allows at the moment it opens.
    table_->setRowActions(RegisterModel::ColActions,
                          [this](int r) { return rowActionsOf(model_->entry(r)); });
    auto* header = table_->horizontalHeader();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(24);
    // Every column is fixed except the description, which takes what is left; sizeColumns sets the
    // fixed widths now and after each read.
    for (int c = 0; c < RegisterModel::ColumnCount; ++c)
        header->setSectionResizeMode(c, QHeaderView::Fixed);
    header->setSectionResizeMode(RegisterModel::ColDescription, QHeaderView::Stretch);
    sizeColumns();
    // The select-all box is a child of the header's viewport rather than a header section;
    // placeSelectAll centres it over the tick column whenever the header's geometry or a section
    // size changes.
    selectAll_ = new QCheckBox(header->viewport());
    selectAll_->setObjectName(QStringLiteral("selectAll"));
    selectAll_->setAccessibleName(QStringLiteral("Select all"));
    selectAll_->setToolTip(QStringLiteral("Select all"));
    page->addWidget(table_, 1);

    connect(header, &QHeaderView::geometriesChanged, this, [this] { placeSelectAll(); });
    connect(header, &QHeaderView::sectionResized, this, [this] { placeSelectAll(); });
    // Clicking flips the box on its own; after toggling every tick its state is set again from the
    // model, so box and rows agree.
    connect(selectAll_, &QCheckBox::clicked, this,
            guardedAction(
                [this] {
                    model_->toggleAll();
                    selectAll_->setChecked(model_->allTicked());
                },
                QStringLiteral("Select all")));
    // Any change of ticks, from a click, Clear selection or a deletion, updates the count, the bar
    // and the select-all box.
    connect(model_, &RegisterModel::ticksChanged, this, [this] { updateSelectionBar(); });
    connect(clearSel, &QPushButton::clicked, this, guardedAction([this] { model_->clearTicks(); }));
    connect(deleteSel, &QPushButton::clicked, this,
            guardedAction([this] { askDelete(model_->tickedIds()); },
                          QStringLiteral("Delete selected")));
    // The row is checked against the model and turned into an entry id at once; runAction then
    // finds the row again by that id.
    connect(table_, &DataTable::rowActionTriggered, this, [this](int row, int action) {
        if (row < 0 || row >= model_->rowCount()) return;
        const qint64 id = model_->entry(row).id;
        const QString label = actionLabel(static_cast<RowActionKind>(action));
        runGuarded(QStringLiteral("Register: ") + label, [&] { runAction(id, label); });
    });
    // An entry typed and not added is the screen's work; another account asks first.
    askBeforeSwitching(account_, QStringLiteral("account"),
                       {new FormTracker(findChild<QWidget*>(QStringLiteral("entryCard")))});
    // On a new account the add and export buttons follow whether an account is chosen, a visible
    // Positive Pay card reloads that account's layouts, and the rows are read from the top rather
    // than at the old place.
    connect(account_, &QComboBox::currentIndexChanged, this, guardedAction([this] {
                add_->setEnabled(chosenAccountId().has_value());
                exportPp_->setEnabled(chosenAccountId().has_value());
                if (ppCard_->isVisible()) showPositivePay();  // that account's layouts
                reloadList(false);
            }));
    // One read when typing pauses, not one per key.
    typing_ = new QTimer(this);
    typing_->setSingleShot(true);
    typing_->setInterval(kTypingPauseMs);
    connect(typing_, &QTimer::timeout, this,
            guardedAction([this] { reloadList(false); }, QStringLiteral("Register: search")));
    // qOverload picks QTimer::start() without arguments, keeping the interval set above.
    connect(search_, &QLineEdit::textChanged, typing_, qOverload<>(&QTimer::start));
    // A quick read replaces the rows before anyone could read the old balances; a slow one
    // marks them as being worked out.
    stale_ = new QTimer(this);
    stale_->setSingleShot(true);
    stale_->setInterval(kStaleAfterMs);
    connect(stale_, &QTimer::timeout, this, [this] { markStale(); });
    connect(add_, &QPushButton::clicked, this,
            guardedAction([this] { addEntryFromForm(); }, QStringLiteral("Add entry")));

    tabOrder({account_, search_, type_, date_, description_, amount_, add_, table_});

    // A register that could not be read offers no entry form and no change to its rows.
    setLoadMessageArea(error_);
    addWriteActions({card, selectionBar_});
    // If opening the database throws, the failure is shown and load_ is left without a database
    // path.
    load_ = new BackgroundLoad(QStringLiteral("Register"), this);
    try {
        load_->setDatabasePath(openDatabase()->path());
    } catch (const std::exception& e) {
        showLoadFailure(e, QStringLiteral("The register"));
    }
    // loadAccounts changes the account with the combo's signals blocked, so the change handler
    // does not read the rows; the first read is started here instead, and only if nothing failed
    // so far.
    loadAccounts(std::nullopt);
    if (!loadFailed()) reloadList(false);
    // The next thing typed is most often a new entry.
    QTimer::singleShot(0, description_, [d = description_] {
        if (d->isEnabled()) d->setFocus(Qt::OtherFocusReason);
    });
}

TransactionsPage::~TransactionsPage() {
    // dialog_ is deleted only while it still points to a dialog.
    if (dialog_) delete dialog_.data();
}

// An empty combo or no current item gives an invalid QVariant, so nullopt means no account is
// chosen.
std::optional<qint64> TransactionsPage::chosenAccountId() const {
    const QVariant v = account_->currentData();
    if (!v.isValid()) return std::nullopt;
    return v.toLongLong();
}

// Fills the account combo and chooses keep if it is still listed, otherwise the first account; on
// a read failure the list is emptied, so no account is chosen and the add and export buttons are
// disabled.
void TransactionsPage::loadAccounts(std::optional<qint64> keep) {
    try {
        accounts_ = listAccounts(true);
    } catch (const std::exception& e) {
        accounts_.clear();
        showLoadFailure(e, QStringLiteral("The bank accounts"));
    }
    // Blocking the combo's signals keeps clearing and refilling it from reaching the change
    // handler; each caller decides itself whether to read the rows again.
    const QSignalBlocker block(account_);
    account_->clear();
    for (const Account& a : std::as_const(accounts_)) account_->addItem(a.name, a.id);
    int index = -1;
    if (keep) index = account_->findData(*keep);
    if (index < 0 && !accounts_.isEmpty()) {
        // listAccounts puts the default account first, so the first row is the preselection.
        index = 0;
    }
    account_->setCurrentIndex(index);
    // Set here because the blocked signals keep the change handler, which normally sets them, from
    // running.
    add_->setEnabled(chosenAccountId().has_value());
    exportPp_->setEnabled(chosenAccountId().has_value());
}

// Fills the layout combo with the account's saved layouts first and the presets after them, each
// carrying its fixed-width flag as item data; if they cannot be read, the card is not shown.
void TransactionsPage::showPositivePay() {
    const std::optional<qint64> account = chosenAccountId();
    if (!account) return;
    QList<PositivePayLayout> layouts;
    if (!tryAction(error_, QStringLiteral("read the Positive Pay layouts"), [&] {
            layouts = savedPositivePayLayouts(*account) + positivePayPresets();
        }))
        return;
    // The layout chosen before is kept by name if the new list has it; otherwise the first item
    // added to the emptied combo stays current, which is the account's own first saved layout when
    // it has one.
    const QString kept = ppLayout_->currentText();
    ppLayout_->clear();
    for (const PositivePayLayout& l : std::as_const(layouts))
        ppLayout_->addItem(l.name, l.fixedWidth);
    // The account's own layout (listed first) unless another was chosen a moment ago.
    if (const int i = ppLayout_->findText(kept); i >= 0) ppLayout_->setCurrentIndex(i);
    ppCard_->show();
}

// Asks for a file path and writes the issue file for the chosen account with the card's choices;
// it does nothing without an account or a dialog service.
void TransactionsPage::exportPositivePayFile() {
    const std::optional<qint64> account = chosenAccountId();
    FileDialogs* dialogs = services().dialogs;
    if (!account || !dialogs) return;
    error_->clear();
    notice_->clear();
    // Fixed-width layouts get a .txt name and the others .csv; for an account named Operating the
    // proposed name is "positive-pay-Operating-<today>.csv".
    const QString extension = ppLayout_->currentData().toBool() ? QStringLiteral(".txt")
                                                                : QStringLiteral(".csv");
    const QString proposed = QStringLiteral("positive-pay-") + account_->currentText() +
                             QLatin1Char('-') + todayIso() + extension;
    const std::optional<QString> path =
        dialogs->saveFile(QStringLiteral("Save Positive Pay file"), proposed,
                          QStringLiteral("Positive Pay files (*.csv *.txt);;All files (*)"));
    // A cancelled dialog returns after the old messages were cleared and with the card still open.
    if (!path || path->isEmpty()) return;
    PositivePayRequest request;
    request.accountId = *account;
    request.sinceLast = ppRange_->currentData().toBool();
    // From and to are set only for a date range; for "since the last export" they keep their
    // defaults.
    if (!request.sinceLast) {
        request.from = ppFrom_->isoDate();
        request.to = ppTo_->isoDate();
    }
    // The layout is named by its combo text, as listed by showPositivePay.
    request.layoutName = ppLayout_->currentText();
    request.path = *path;
    PositivePayResult r;
    if (!tryAction(error_, QStringLiteral("write the Positive Pay file"),
                   [&] { r = exportPositivePay(request); }))
        return;
    // Hidden only after a successful write; on failure the card stays open beside the error so the
    // choices can be changed and saved again.
    ppCard_->hide();
    notice_->setText(QStringLiteral("Positive Pay file saved to %1: %2 issued, %3 voided, %4 in all.")
                         .arg(*path)
                         .arg(r.issued)
                         .arg(r.voided)
                         .arg(formatMoney(r.totalCents)));
}

// True while a search pause is pending or a read is still running; markStale acts only while this
// holds.
bool TransactionsPage::loading() const { return typing_->isActive() || load_->busy(); }

// Stops a pending search read, since this read already uses the current search text, and keeps
// keepPlace for showRows.
void TransactionsPage::reloadList(bool keepPlace) {
    typing_->stop();
    keepPlace_ = keepPlace;
    // With no account or no database there is nothing to read: any read in progress is dropped and
    // the empty list is shown at once.
    if (!chosenAccountId() || !load_->hasDatabase()) {
        // Nothing to read: no account, or no database to read it from.
        load_->drop();
        showRows({}, nullptr);
        return;
    }
    // "Loading…" shows only on an empty table; rows already shown stay in view while the read
    // runs.
    if (model_->rowCount() == 0) table_->setEmptyText(QStringLiteral("Loading…"));
    // Not restarted while already running or while balances are already pending, so quick repeated
    // reloads do not push the stale mark further back.
    if (!stale_->isActive() && !model_->balancesPending()) stale_->start();
    TransactionFilters f;
    f.accountId = chosenAccountId();
    // The chosen account's opening balance from the list already read, or 0 if the account is not
    // found; the register's running balances start from it.
    Cents opening = 0;
    for (const Account& a : std::as_const(accounts_))
        if (a.id == f.accountId) opening = a.opening_balance_cents;
    // An empty search sets no filter, so every row of the account is read.
    if (!search_->text().isEmpty()) f.search = search_->text();
    // The read gets copies of the filters and opening balance, so later changes to the widgets
    // cannot change it; success and failure both end in showRows.
    load_->load([f, opening](Database& db) { return readRegisterRows(db, f, opening); },
                [this](RegisterRows rows) { showRows(std::move(rows), nullptr); },
                [this](const std::exception& e) { showRows({}, &e); });
}

void TransactionsPage::markStale() {
    // Nothing is marked while no read is pending or the table is empty; once marked, reloadList
    // does not start the timer again until a read is shown.
    if (!loading() || model_->rowCount() == 0) return;
    model_->setBalancesPending(true);
    balance_->setText(QStringLiteral("…"));
}

// Shows the result of a read, or an empty list after a failure, keeping the user's current row and
// scroll place when keepPlace_ is set.
void TransactionsPage::showRows(RegisterRows rows, const std::exception* failure) {
    stale_->stop();
    // A failed read shows its error and empties the rows; a successful read with an account clears
    // an earlier failure, while the empty list for no account or no database leaves any earlier
    // failure shown.
    if (failure) {
        showLoadFailure(*failure, QStringLiteral("The register"));
        rows = {};
    } else if (chosenAccountId()) {
        clearLoadFailure();
    }
    // Taken after the lines above, so it reflects this read.
    const bool failed = loadFailed();
    table_->setEmptyText(failed                     ? QStringLiteral("The register could not be loaded.")
                         : search_->text().isEmpty() ? QStringLiteral("No transactions yet")
                                                     : QStringLiteral("No matching transactions"));

    // After a change to the rows the user stays where they were: same current row, same place.
    qint64 currentId = 0;
    int currentColumn = RegisterModel::ColDate;
    const QModelIndex current = table_->currentIndex();
    // The row index is checked against the rows still in the model before it is used, and only
    // when keepPlace_ is set.
    if (keepPlace_ && current.isValid() && current.row() < model_->rowCount()) {
        currentId = model_->entry(current.row()).id;
        currentColumn = current.column();
    }
    // The scroll position is taken before the rows change; without keepPlace_ it is 0, so a new
    // account or search starts at the top.
    const int scroll = keepPlace_ ? table_->verticalScrollBar()->value() : 0;
    model_->setRows(std::move(rows));
    sizeColumns();
    // An id of 0 means no row to restore; a current row whose entry is gone after the read is left
    // unset.
    if (currentId) {
        const int row = model_->rowOf(currentId);
        if (row >= 0)
            table_->selectionModel()->setCurrentIndex(
                model_->index(row, currentColumn),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The layout runs now so the scroll bar's range covers the new rows; otherwise setValue would
    // be held to the old range.
    table_->doItemsLayout();
    table_->verticalScrollBar()->setValue(scroll);

    // The balance is shown in the danger colour when it is below zero.
    const Cents balance = model_->currentBalance();
    // A balance of entries that could not be read would be a wrong figure.
    balance_->setText(failed ? QString() : formatMoney(balance));
    balance_->setStyleSheet(
        style::textColorSheet(balance < 0 ? style::color::danger : style::color::text));
    updateSelectionBar();
    // Emitted only after the model, the columns, the balance and the selection bar are all up to
    // date.
    Q_EMIT rowsShown();
}

void TransactionsPage::updateSelectionBar() {
    // With n ticked rows the bar shows their count; at zero the hint takes its place.
    const int n = model_->tickedCount();
    selectedCount_->setText(countText(n) + QStringLiteral(" selected"));
    selectionBar_->setVisible(n > 0);
    selectionHint_->setVisible(n == 0);
    selectAll_->setChecked(model_->allTicked());
}

void TransactionsPage::placeSelectAll() {
    auto* header = table_->horizontalHeader();
    // The box is centred in the tick column's header section: a section at x 0 and 28 wide, a
    // 16-by-16 box and a 30-pixel header give geometry (6, 7, 16, 16).
    const int x = header->sectionViewportPosition(RegisterModel::ColTick);
    const int w = header->sectionSize(RegisterModel::ColTick);
    const QSize hint = selectAll_->sizeHint();
    selectAll_->setGeometry(x + (w - hint.width()) / 2, (header->height() - hint.height()) / 2,
                            hint.width(), hint.height());
}

// Gathers the entry form into a RegisterEntryInput and records it; on failure the form keeps what
// was typed and the error shows.
void TransactionsPage::addEntryFromForm() {
    error_->clear();
    const std::optional<qint64> accountId = chosenAccountId();
    if (!accountId) return;  // the form stands only beside a chosen account
    // The screen gathers the form; accounts/register holds the rules of the entry.
    RegisterEntryInput in;
    in.accountId = *accountId;
    in.type = static_cast<EntryType>(type_->currentData(Qt::UserRole).toInt());
    in.date = date_->isoDate();
    in.description = description_->text();
    in.amount = amount_->text();
    if (!tryAction(error_, QStringLiteral("add the entry"), [&] { recordEntry(in); })) return;
    // After a successful add only the description and amount are emptied.
    description_->clear();
    amount_->clear();
    markAllClean();
    reloadList();
    // Type and date stay; the next entry starts at its description.
    description_->setFocus(Qt::OtherFocusReason);
}

// These labels are also the keys matched against RegisterModel::rowActions and compared in
// runAction, so a change of wording has to be made in all three places.
QString TransactionsPage::actionLabel(RowActionKind kind) {
    switch (kind) {
        case RowActionKind::Reprint:
            return QStringLiteral("Reprint");
        case RowActionKind::Requeue:
            return QStringLiteral("Re-queue");
        case RowActionKind::Clear:
            return QStringLiteral("Clear");
        case RowActionKind::Uncleared:
            return QStringLiteral("Uncleared");
        case RowActionKind::Void:
            return QStringLiteral("Void");
        case RowActionKind::Delete:
            return QStringLiteral("Delete");
    }
    // A value outside the enum gives an empty label, which matches no action.
    return {};
}

// Builds the ⋯ menu of an entry in the fixed order of the table below, keeping only the actions
// RegisterModel offers for it, each with its keys and danger flag.
QList<RowAction> TransactionsPage::rowActionsOf(const Transaction& entry) {
    // The same keys on every screen with a register-like table; listed in each row's menu.
    static const struct {
        RowActionKind kind;
        QKeySequence keys;
        bool danger;
    } all[] = {
        {RowActionKind::Reprint, QKeySequence(Qt::CTRL | Qt::Key_P), false},
        {RowActionKind::Requeue, QKeySequence(Qt::CTRL | Qt::Key_R), false},
        {RowActionKind::Clear, QKeySequence(Qt::CTRL | Qt::Key_L), false},
        {RowActionKind::Uncleared, QKeySequence(Qt::CTRL | Qt::Key_L), false},
        {RowActionKind::Void, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), true},
        {RowActionKind::Delete, QKeySequence(QKeySequence::Delete), true},
    };
    const QStringList labels = RegisterModel::rowActions(entry);
    QList<RowAction> out;
    for (const auto& a : all) {
        const QString label = actionLabel(a.kind);
        // The action kind is stored as an int; the rowActionTriggered handler casts it back.
        if (labels.contains(label)) out.append({int(a.kind), label, a.keys, a.danger});
    }
    return out;
}

// Returns the row's ⋯ button rectangle when the row exists and offers the action, and an empty
// rectangle otherwise; every action of a row shares that one button.
QRect TransactionsPage::actionRect(int row, const QString& label) {
    const QModelIndex idx = model_->index(row, RegisterModel::ColActions);
    if (!idx.isValid()) return {};
    if (!idx.data(RegisterModel::ActionsRole).toStringList().contains(label)) return {};
    return table_->actionsButtonRect(row);
}

void TransactionsPage::sizeColumns() {
    // Figures take the width of the widest figure listed (at least that of 999.00) or of their
    // heading, so neither an amount nor its heading is ever cut; the description takes the rest.
    const QFontMetrics fm(table_->font());
    const RegisterFigures& f = model_->figures();
    const Cents maxPay = std::max<Cents>(99900, f.maxPayment);
    const Cents maxDep = std::max<Cents>(99900, f.maxDeposit);
    const Cents maxBal = std::max<Cents>(99900, f.maxBalance);
    // Balances also measure the lowest balance, at most 0, and take whichever formats longer; a
    // lowest balance of -150000 cents against a highest of 99900 is measured with the negative
    // figure.
    const Cents minBal = std::min<Cents>(0, f.minBalance);
    // Check numbers are given room for at least four digits.
    const qint64 maxNumber = std::max<qint64>(9999, f.maxNumber);
    // Type and status take the width of the widest word listed (at least "Deposit", "Pending").
    QStringList types = f.typeLabels;
    types << RegisterModel::typeLabel(EntryType::Deposit);
    QStringList statuses = f.statusWords;
    statuses << QStringLiteral("Pending");
    const QString widestBalance = formatCents(minBal).size() > formatCents(maxBal).size()
                                      ? formatCents(minBal)
                                      : formatCents(maxBal);
    QFont pill = table_->font();
    pill.setBold(true);
    // The status pills are measured in a bold font at 85% of the table's size; pointSizeF is
    // positive only when the font is sized in points, and otherwise the size is left as it is.
    if (pill.pointSizeF() > 0) pill.setPointSizeF(pill.pointSizeF() * 0.85);
    const QFontMetrics pfm(pill);
    int status = 0;
    for (const QString& w : std::as_const(statuses))
        status = std::max(status, pfm.horizontalAdvance(w));
    int type = 0;
    for (const QString& t : std::as_const(types)) type = std::max(type, fm.horizontalAdvance(t));
    const int pad = 2 * style::page::kCellPadding + 4;
    const struct {
        int col;
        int px;
    } widths[] = {
        {RegisterModel::ColTick, 28},
        {RegisterModel::ColDate, DataTable::figureWidth(fm, QStringLiteral("2025-12-31"))},
        {RegisterModel::ColNumber, DataTable::figureWidth(fm, QString::number(maxNumber))},
        {RegisterModel::ColType, type + pad + 6},
        {RegisterModel::ColPayment, DataTable::figureWidth(fm, formatCents(maxPay))},
        {RegisterModel::ColDeposit, DataTable::figureWidth(fm, formatCents(maxDep))},
        {RegisterModel::ColBalance, DataTable::figureWidth(fm, widestBalance)},
        {RegisterModel::ColStatus, status + 14 + pad},
    };
    QFont headingFont = table_->horizontalHeader()->font();
    headingFont.setBold(true);
    const QFontMetrics hfm(headingFont);
    // Each fixed column takes the larger of its content width and its heading in bold; columns
    // with an empty heading are sized by content alone.
    for (const auto& w : widths) {
        const QString heading =
            model_->headerData(w.col, Qt::Horizontal, Qt::DisplayRole).toString();
        const int px = std::max(w.px, heading.isEmpty() ? 0 : DataTable::figureWidth(hfm, heading));
        // The width is set only when it changes, so an unchanged read does not resize sections.
        if (table_->columnWidth(w.col) != px) table_->setColumnWidth(w.col, px);
    }
}

// Runs a menu action for an entry found again by id; if the entry is gone or no longer offers that
// action after a reload, nothing happens.
void TransactionsPage::runAction(qint64 entryId, const QString& action) {
    const int row = model_->rowOf(entryId);
    if (row < 0) return;
    const Transaction entry = model_->entry(row);
    if (!RegisterModel::rowActions(entry).contains(action)) return;
    error_->clear();
    // The row is selected so it is clear which entry the action or its dialog concerns.
    table_->selectRow(row);
    try {
        if (action == QLatin1String("Reprint")) {
            reprint(entry);
        } else if (action == QLatin1String("Re-queue")) {
            requeueCheck(entry.id);
            reloadList();
        } else if (action == QLatin1String("Clear") || action == QLatin1String("Uncleared")) {
            setCleared(entry.id, action == QLatin1String("Clear"));
            reloadList();
        } else if (action == QLatin1String("Void")) {
            askVoid(entry);
        } else if (action == QLatin1String("Delete")) {
            askDelete({entry.id});
        }
    } catch (const std::exception& e) {
        error_->setText(failureMessage(e, QStringLiteral("change the entry")));
    }
}

// A second reprint is ignored while one is still rendering.
void TransactionsPage::reprint(const Transaction& entry) {
    if (reprinting_) return;
    // The reprint is a print run of one check: its document and its mark land together.
    std::optional<PrintRun> run;
    PaperConfig paper;
    if (!tryAction(error_, QStringLiteral("reprint the check"), [&] {
            // The run and the paper settings are read in one step; if either fails, nothing is
            // rendered and the flag stays off.
            run = startReprintRun(entry.id, documentFolder());
            paper = loadPaperConfig();
        }))
        return;
    // Set only after the setup succeeded, and reset in both the success and the failure callback.
    reprinting_ = true;
    // Renders the checks of the run's first batch; the callback keeps its own copy of the run and
    // the printer name.
    renderChecksOffThread(
        this, run->batches.first().checks, paper,
        [this, started = *run, printer = paper.printTo](RenderedChecks& r) {
            reprinting_ = false;
            // A failed output leaves the check unmarked and says so on the screen.
            QString path;
            if (!tryAction(error_, QStringLiteral("reprint the check"), [&] {
                    // Without a printer the batch is finished into a file whose path comes back;
                    // with one it is sent to that printer.
                    if (printer.isEmpty())
                        path = finishPrintBatch(started, started.batches.first(), r.doc,
                                                /*reprint=*/true);
                    else
                        sendPrintBatch(started.batches.first(), r.doc, printer, /*reprint=*/true);
                }))
                return;
            // A printed reprint only reports the printer; no file is opened.
            if (!printer.isEmpty()) {
                notice_->setText(sentToPrinterNotice(1, printer));
                reloadList();
                return;
            }
            // Failing to open the file has its own message, and the rows are read again whether or
            // not it opens.
            tryAction(error_, QStringLiteral("open the reprinted check"),
                      [&] { openDocument(path); });
            reloadList();
        },
        [this](std::exception_ptr e) {
            reprinting_ = false;
            error_->setText(failureMessage(e, QStringLiteral("reprint the check")));
        });
}

// The dialog and its two connections are made once; each use sets its kind here, and the caller
// sets the pending ids after this call.
void TransactionsPage::openDialog(const QString& kind) {
    if (!dialog_) {
        dialog_ = new ConfirmDialog(this);
        connect(dialog_, &ConfirmDialog::cancelled, this, [this] {
            // Cancelling forgets the pending entries, so a later confirm cannot act on them.
            dialog_->setOpen(false);
            pendingDelete_.clear();
            pendingVoid_ = 0;
        });
        connect(dialog_, &ConfirmDialog::confirmed, this, [this](const QString& reason) {
            // The pending id is copied and cleared before the void runs, so a failure leaves
            // nothing pending.
            dialog_->setOpen(false);
            runGuarded(QStringLiteral("Register: confirm"), [&] {
                if (dialogKind_ == QLatin1String("void")) {
                    const qint64 id = pendingVoid_;
                    pendingVoid_ = 0;
                    if (tryAction(error_, QStringLiteral("change the entry"),
                                  [&] { voidEntry(id, reason); }))
                        reloadList();
                    return;
                }
                // The ids are copied and cleared before deleting; ticks are cleared and rows
                // reloaded only if the deletion succeeded.
                const QList<qint64> ids = pendingDelete_;
                pendingDelete_.clear();
                DeletionResult result;
                if (!tryAction(error_, QStringLiteral("change the entry"),
                               [&] { result = deleteEntries(ids); }))
                    return;
                model_->clearTicks();
                error_->clear();
                reloadList();
                // The deletion stands; reading the accounts again (their next check numbers may
                // have moved back) is a step of its own, whose failure says so in its own words.
                if (tryAction(error_, QStringLiteral("show the next check numbers"),
                              [&] { loadAccounts(chosenAccountId()); }))
                    notice_->setText(deletedNotice(result));
            });
        });
    }
    dialogKind_ = kind;
}

// Asks for a reason before voiding; setBodyWidget(nullptr) removes any warnings left by an earlier
// delete.
void TransactionsPage::askVoid(const Transaction& entry) {
    openDialog(QStringLiteral("void"));
    pendingVoid_ = entry.id;
    ConfirmOptions o;
    o.title = QStringLiteral("Void this entry?");
    o.confirmLabel = QStringLiteral("Void");
    o.danger = true;
    o.askReason = true;
    o.body = voidParagraphs(entry);
    dialog_->setOptions(o);
    dialog_->setBodyWidget(nullptr);
    dialog_->setOpen(true);
}

// Opens the delete confirmation for ids, warning about printed checks and noting unprinted check
// numbers that could be freed; an empty list opens nothing.
void TransactionsPage::askDelete(const QList<qint64>& ids) {
    if (ids.isEmpty()) return;
    QStringList printed, unprinted;
    for (qint64 id : ids) {
        const int row = model_->rowOf(id);
        // Ids whose rows are no longer shown get no warning but still count toward the title and
        // are still deleted.
        if (row < 0) continue;
        const Transaction& e = model_->entry(row);
        // Any printed entry with a check number is warned about; only unprinted checks that are
        // queued or pending and have a number go to the note.
        if (e.printed_at && e.check_number) {
            printed << QStringLiteral("#") + QString::number(*e.check_number);
        } else if (!e.printed_at && e.check_number && e.type == EntryType::Check &&
                   (e.status == EntryStatus::Queued || e.status == EntryStatus::Pending)) {
            unprinted << QString::number(*e.check_number);
        }
    }
    // The count covers every id passed, including those skipped above.
    const int n = static_cast<int>(ids.size());
    openDialog(QStringLiteral("delete"));
    pendingDelete_ = ids;
    ConfirmOptions o;
    o.title = QStringLiteral("Delete ") + countText(n) + QLatin1Char(' ') +
              (n == 1 ? QStringLiteral("entry") : QStringLiteral("entries")) + QStringLiteral("?");
    o.confirmLabel = QStringLiteral("Delete");
    o.danger = true;
    o.body = {QStringLiteral("This permanently removes ") +
              (n == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
              QStringLiteral(" from the register and changes the balance. A copy is kept in the "
                             "audit log.")};
    dialog_->setOptions(o);

    // Without warnings the body widget is null, which also removes one left from an earlier
    // dialog.
    QWidget* extra = nullptr;
    if (!printed.isEmpty() || !unprinted.isEmpty()) {
        extra = new QWidget;
        auto* lay = new QVBoxLayout(extra);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(8);
        if (!printed.isEmpty()) {
            auto* p = new QLabel(extra);
            p->setObjectName(QStringLiteral("deletePrintedWarning"));
            p->setWordWrap(true);
            p->setTextFormat(Qt::RichText);
            // The printed list is HTML-escaped because this label takes rich text for the bold
            // Void; the note below is plain text and needs no escaping.
            p->setText((printed.size() > 1 ? QStringLiteral("Checks") : QStringLiteral("Check")) +
                       QLatin1Char(' ') + printed.join(QStringLiteral(", ")).toHtmlEscaped() +
                       QStringLiteral(" already printed. A printed check may still be cashed, so "
                                      "<b>Void</b> is usually safer than Delete, and those numbers "
                                      "will not be reused."));
            style::makeLook(p, "warningBox");
            lay->addWidget(p);
        }
        if (!unprinted.isEmpty()) {
            auto* g = new QLabel(extra);
            g->setObjectName(QStringLiteral("deleteUnprintedNote"));
            g->setWordWrap(true);
            g->setTextFormat(Qt::PlainText);
            g->setText(
                QStringLiteral("Unprinted check number") +
                (unprinted.size() > 1 ? QStringLiteral("s") : QString()) + QLatin1Char(' ') +
                unprinted.join(QStringLiteral(", ")) +
                QStringLiteral(" will be freed for reuse if ") +
                (unprinted.size() > 1 ? QStringLiteral("they are") : QStringLiteral("it is")) +
                QStringLiteral(" the latest issued."));
            style::makeMuted(g, false);
            lay->addWidget(g);
        }
    }
    dialog_->setBodyWidget(extra);
    dialog_->setOpen(true);
}

// The route request and navigator are not used; the page needs neither.
QWidget* createTransactionsPage(const RouteRequest&, Navigator&) { return new TransactionsPage; }

}  // namespace tallivo
