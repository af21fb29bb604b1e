/*
 * Builds the loans dashboard screen from one summary computed off the UI thread. A BackgroundLoad
 * reads every loan bundle for the date in the "as of" field, and loansDashboardData folds them
 * into card totals, one row per loan and a newest-first list of receipts. show() fills five figure
 * cards, the "All loans" table and the recent payments table, and sizes their figure columns from
 * that data. LoansTableDelegate paints the status pills and the "Accept payment" and "Statement"
 * links, and turns a click into a target that open() turns into a route. placeLinks and
 * layoutCards run again whenever a width changes: one moves the links under the borrower's name,
 * the other picks how many cards stand in a row.
 */
#include "ui/pages/loans_dashboard_page.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/db/database.h"
#include "core/db/db.h"
#include "core/format/dates.h"
#include "core/platform/errors.h"
#include "loans/calendar.h"
#include "loans/receipt.h"
#include "ui/background_load.h"
#include "ui/error_guard.h"
#include "ui/navigator.h"
#include "ui/pages/loan_tables.h"
#include "ui/pages/loans_nav.h"
#include "ui/pages/pages.h"
#include "ui/style.h"
#include "ui/widgets/card.h"
#include "ui/widgets/fields.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/money_field.h"

namespace tallivo {

namespace {

// These words are shown in the table and also compared: the totals, cellText's blanking and toneOf
// all match a row's status against these exact strings.
const QString kCurrent = QStringLiteral("current");
const QString kPastDue = QStringLiteral("past due");
const QString kPaidOff = QStringLiteral("paid off");
const QString kClosed = QStringLiteral("closed");

// The "s" is added for every n except 1, so zero reads as plural, like "0 loans".
QString count(int n, const QString& one) {
    return countText(n) + QLatin1Char(' ') + one + (n == 1 ? QString() : QStringLiteral("s"));
}

// Used for past due and for a receipt's split, where a zero would only add noise to the table.
QString blankIfZero(Cents cents) { return cents == 0 ? QString() : formatMoney(cents); }

// Closed, and any status not listed here, is drawn grey.
style::ToneKind toneOf(const QString& status) {
    if (status == kCurrent) return style::ToneKind::Green;
    if (status == kPastDue) return style::ToneKind::Red;
    if (status == kPaidOff) return style::ToneKind::Blue;
    return style::ToneKind::Grey;
}

// Links are drawn at 90% of the table font. A font sized in pixels reports a point size of -1, so
// it keeps its size.
QFont linkFont(const QFont& base) {
    QFont f = base;
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * 0.9);
    return f;
}

// The status pill's text is bold at 85% of the table font, under the same rule about pixel-sized
// fonts.
QFont badgeFont(const QFont& base) {
    QFont f = base;
    f.setBold(true);
    if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * 0.85);
    return f;
}

// A heading is bold with 8 pixels of padding each side (the table's style sheet).
int headingWidth(const QWidget* table, const QString& text) {
    QFont bold = table->font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(text) + 2 * 8 + 6;
}

// The width is the text plus the cell padding on both sides plus 8 pixels of slack.
int figureColumnWidth(int textWidth) { return textWidth + 2 * style::page::kCellPadding + 8; }

// The links stand one above the other, so the column only needs the width of the longer one,
// "Accept payment".
int linksColumnWidth(const QFont& tableFont) {
    return QFontMetrics(linkFont(tableFont)).horizontalAdvance(QStringLiteral("Accept payment")) +
           2 * style::page::kCellPadding + 8;
}

// Auto-default is turned off, so the button never takes on the default-button role.
QPushButton* linkButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    b->setAccessibleName(text);
    style::makeLinkButton(b);
    b->setAutoDefault(false);
    return b;
}

QLabel* sectionTitle(const QString& text, const QString& objectName, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(objectName);
    style::makeSectionTitle(l);
    return l;
}

// Indexes of the recent payments table, in the order of the headings set in the constructor;
// RecReceived through RecEscrow hold money.
enum RecentColumn {
    RecDate,
    RecBorrower,
    RecType,
    RecReceived,
    RecInterest,
    RecPrincipal,
    RecEscrow
};

}  // namespace

// Computes each loan's snapshot at asOf and derives its row, then the totals over owing loans and
// the receipts. Nothing here touches a widget, so it can run on the loader's thread.
LoansDashboardData loansDashboardData(const QList<LoanBundle>& bundles, const QString& asOf) {
    LoansDashboardData d;
    d.asOf = asOf;
    // asOf is an ISO date, so its first four characters are the year; the receipts total runs from
    // January 1 of that year.
    d.year = asOf.left(4);
    const QString yearStart = d.year + QStringLiteral("-01-01");
    const QString dueLimit = addDays(asOf, 30);
    QList<LoansDashboardReceipt> receipts;
    d.loans.reserve(bundles.size());
    for (const LoanBundle& b : bundles) {
        const LoanSnapshot s = loanSnapshot(b, asOf);
        LoansDashboardRow row;
        row.id = b.loan.id;
        row.borrower = b.loan.borrower_name;
        row.rate = rateLabel(b.loan.annual_rate_pct);
        row.principal = s.state.principal;
        row.payoff = s.state.payoffCents;
        row.nextDue = s.due.dueDate;
        row.amountDue = s.due.totalCents;
        row.pastDue = s.due.pastDueCents;
        // Status is chosen in a fixed order: closed wins over paid off, and paid off over past
        // due. A closed loan that still shows past-due cents therefore reads "closed".
        if (b.loan.status == LoanStatus::Closed)
            row.status = kClosed;
        else if (s.state.paidOff)
            row.status = kPaidOff;
        else if (s.due.pastDueCents > 0)
            row.status = kPastDue;
        else
            row.status = kCurrent;

        // Only owing loans count toward the cards; paid-off and closed loans add nothing to active
        // loans, principal, past due or due soon.
        if (row.status == kCurrent || row.status == kPastDue) {
            ++d.activeLoans;
            d.principalOutstanding += row.principal;
            d.pastDue += row.pastDue;
            if (row.pastDue > 0) ++d.pastDueLoans;
            // ISO date strings compare in date order. Any next due date up to 30 days past asOf
            // counts, earlier ones included.
            if (row.nextDue && *row.nextDue <= dueLimit) {
                d.dueSoon += row.amountDue;
                ++d.dueSoonLoans;
            }
        }

        // The snapshot's computation already holds the loan's history up to the date.
        for (const ReceiptLine& r : receiptLines(b.terms, b.events, b.raw, asOf, s.state)) {
            // Only receipts dated within asOf's year, up to asOf, count toward the "Received"
            // card. Every receipt line joins the recent list, whatever its year.
            if (r.date >= yearStart && r.date <= asOf) {
                d.received += r.totalCents;
                d.receivedInterest += r.toInterestCents;
            }
            // Each receipt keeps its loan's id and borrower, so the list can be merged across
            // loans.
            receipts.append({row.id, r.date, row.borrower, r.description, r.totalCents,
                             r.toInterestCents, r.toPrincipalCents, r.toEscrowCents});
        }
        d.loans.append(std::move(row));
    }
    // Newest date first; receipts of one date keep the loans' order and their own.
    std::stable_sort(receipts.begin(), receipts.end(),
                     [](const LoansDashboardReceipt& a, const LoansDashboardReceipt& b) {
                         // The comparison uses ">" so the newest comes first. The sort is stable,
                         // so lines of one date stay in loan order and then in each loan's own
                         // order.
                         return a.date > b.date;
                     });
    // mid keeps at most kRecentReceipts entries, and all of them when there are fewer.
    d.recent = receipts.mid(0, kRecentReceipts);
    // Digits share one width, so the longest text of a column is its widest.
    d.longest = QStringList(LoansTableModel::ColumnCount, QString());
    for (const LoansDashboardRow& row : d.loans)
        for (int col = 0; col < LoansTableModel::ColumnCount; ++col) {
            const QString text = LoansTableModel::cellText(row, col);
            // Length is counted in characters, and ">" keeps the first of equally long texts.
            // show() measures only this one text per column.
            if (text.size() > d.longest[col].size()) d.longest[col] = text;
        }
    return d;
}

// ----- the "All loans" table -------------------------------------------------------------------

void LoansTableModel::setRows(QList<LoansDashboardRow> rows) {
    // The rows are replaced as a whole, so the views are told to reset rather than to add or
    // remove rows.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int LoansTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int LoansTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString LoansTableModel::cellText(const LoansDashboardRow& r, int column) {
    // A loan that is paid off or closed shows no amount due, and any loan shows no past due while
    // it is zero.
    const bool owing = r.status == kCurrent || r.status == kPastDue;
    switch (column) {
        case ColBorrower:
            return r.borrower;
        case ColRate:
            return r.rate;
        case ColPrincipal:
            return formatMoney(r.principal);
        case ColPayoff:
            return formatMoney(r.payoff);
        case ColNextDue:
            // A loan with no next due date shows a dash instead of a blank cell.
            return r.nextDue ? *r.nextDue : QStringLiteral("—");
        case ColAmountDue:
            return owing ? formatMoney(r.amountDue) : QString();
        case ColPastDue:
            return blankIfZero(r.pastDue);
        case ColStatus:
            return r.status;
        // The links column has no text of its own; the delegate paints its links.
        default:
            return QString();
    }
}

QVariant LoansTableModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the list, so an index left over from before a reset yields
    // nothing.
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const LoansDashboardRow& r = rows_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return cellText(r, index.column());
        case Qt::AccessibleTextRole:
            // The links column has no display text, so screen readers are given the names of both
            // links.
            return index.column() == ColLinks ? QStringLiteral("Accept payment, Statement")
                                              : cellText(r, index.column());
        case Qt::TextAlignmentRole:
            switch (index.column()) {
                case ColBorrower:
                case ColStatus:
                case ColLinks:
                    return int(Qt::AlignLeft | Qt::AlignVCenter);
                default:
                    return int(Qt::AlignRight | Qt::AlignVCenter);
            }
        case Qt::ForegroundRole:
            // The whole past-due column uses the danger colour; zero amounts are blank, so only
            // real amounts show red.
            if (index.column() == ColPastDue) return style::color::danger;
            return {};
        case StatusRole:
            return r.status;
        case LoanIdRole:
            return r.id;
        default:
            return {};
    }
}

QVariant LoansTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    // The names follow the column order. The last, empty name belongs to the links column, and
    // value() gives an empty string past the end.
    static const QStringList names{
        QStringLiteral("Borrower"), QStringLiteral("Rate"),     QStringLiteral("Principal"),
        QStringLiteral("Payoff"),   QStringLiteral("Next due"), QStringLiteral("Amount due"),
        QStringLiteral("Past due"), QStringLiteral("Status"),   QString()};
    if (role == Qt::DisplayRole) return names.value(section);
    if (role == Qt::TextAlignmentRole)
        return section == ColBorrower || section == ColStatus || section == ColLinks
                   ? int(Qt::AlignLeft | Qt::AlignVCenter)
                   : int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QString LoansTableDelegate::linkText(Target link) {
    return link == Target::AcceptPayment ? QStringLiteral("Accept payment")
                                         : QStringLiteral("Statement");
}

QRect LoansTableDelegate::linkRect(const QRect& cell, const QFont& font, Target link,
                                   bool underName) {
    const QFontMetrics fm(linkFont(font));
    const int line = fm.height();
    const int left = cell.left() + style::page::kCellPadding + 2;
    const int top = cell.center().y() - line;
    if (underName) {
        // "Statement" starts 12 pixels after the end of "Accept payment".
        const int beside = left + fm.horizontalAdvance(linkText(Target::AcceptPayment)) + 12;
        if (beside + fm.horizontalAdvance(linkText(Target::Statement)) <=
            cell.right() - style::page::kCellPadding) {
            // The name on the first line, the two links side by side on the second.
            const int x = link == Target::AcceptPayment ? left : beside;
            return QRect(x, top + line, fm.horizontalAdvance(linkText(link)), line);
        }
        // Too narrow for both side by side: the name and each link on a line of its own (the
        // rows are then three lines high), so "Statement" never runs into the next column.
        const int first = cell.center().y() - line / 2;
        const int y = link == Target::AcceptPayment ? first : first + line;
        return QRect(left, y, fm.horizontalAdvance(linkText(link)), line);
    }
    // The two links stand one above the other, so the column stays narrow.
    const int y = link == Target::AcceptPayment ? top : top + line;
    return QRect(left, y, fm.horizontalAdvance(linkText(link)), line);
}

QSize LoansTableDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    // Every row is at least two link lines plus 8 pixels high, the same height show() and
    // placeLinks give the rows.
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics fm(linkFont(option.font));
    s.setHeight(std::max(s.height(), 2 * fm.height() + 8));
    // The links column asks only for the width of "Accept payment", as linksColumnWidth does.
    if (index.column() == LoansTableModel::ColLinks)
        s.setWidth(fm.horizontalAdvance(linkText(Target::AcceptPayment)) +
                   2 * style::page::kCellPadding + 8);
    return s;
}

void LoansTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const int col = index.column();
    const bool borrowerWithLinks = col == LoansTableModel::ColBorrower && underName_;
    // Every other column keeps the default painting; only the status, the links and a borrower
    // cell that holds the links are drawn here.
    if (col != LoansTableModel::ColStatus && col != LoansTableModel::ColLinks &&
        !borrowerWithLinks) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    drawCellFrame(painter, opt);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (col == LoansTableModel::ColStatus) {
        const style::Tone t =
            style::tone(toneOf(index.data(LoansTableModel::StatusRole).toString()));
        const QFont f = badgeFont(opt.font);
        const QFontMetrics fm(f);
        // The pill is as wide as the text plus 14 pixels and as high as the text plus 4, centred
        // in height. The half-pixel inset keeps its 1-pixel antialiased border sharp.
        const QRect r = option.rect.adjusted(style::page::kCellPadding + 2, 0, 0, 0);
        const QRect pill(r.left(), r.center().y() - fm.height() / 2 - 2,
                         fm.horizontalAdvance(text) + 14, fm.height() + 4);
        painter->setPen(QPen(t.border, 1));
        painter->setBrush(t.bg);
        painter->drawRoundedRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter->setFont(f);
        painter->setPen(t.fg);
        painter->drawText(pill, Qt::AlignCenter, text);
    } else {
        if (borrowerWithLinks) {
            const QFontMetrics fm(opt.font);
            const QRect first = linkRect(option.rect, opt.font, Target::AcceptPayment, true);
            // The name's line is one table-font line above the first link and reaches to the right
            // padding; a name too long for it is cut with an ellipsis.
            const QRect name(first.left(), first.top() - fm.height(),
                             option.rect.right() - style::page::kCellPadding - first.left(),
                             fm.height());
            painter->setFont(opt.font);
            painter->setPen(style::color::text);
            painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                              fm.elidedText(text, Qt::ElideRight, name.width()));
        }
        painter->setFont(linkFont(opt.font));
        painter->setPen(style::color::accent);
        for (Target link : {Target::AcceptPayment, Target::Statement})
            painter->drawText(linkRect(option.rect, opt.font, link, borrowerWithLinks),
                              Qt::AlignLeft | Qt::AlignVCenter, linkText(link));
    }
    painter->restore();
}

bool LoansTableDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && option.rect.contains(me->position().toPoint())) {
            // A left click released inside the cell opens the loan unless it falls on a link. Each
            // link's rectangle is grown by 2 pixels on every side, which makes it easier to hit.
            Target target = Target::Loan;
            const bool underName = index.column() == LoansTableModel::ColBorrower && underName_;
            if (index.column() == LoansTableModel::ColLinks || underName) {
                for (Target link : {Target::AcceptPayment, Target::Statement})
                    if (linkRect(option.rect, option.font, link, underName)
                            .adjusted(-2, -2, 2, 2)
                            .contains(me->position().toPoint()))
                        target = link;
            }
            // Emitted for every such release in any column. Returning true keeps the view from
            // handling the release as well.
            Q_EMIT clicked(index.row(), target);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ----- the screen ------------------------------------------------------------------------------

namespace {
// What the screen names when its loans could not be read.
const QString kWhat = QStringLiteral("The loans");
}  // namespace

// The loading label keeps its space while hidden, so the heading row does not shift each time a
// load starts or ends.
LoansDashboardPage::LoansDashboardPage(Navigator* navigator, const QString& route, QWidget* parent)
    : Page(QStringLiteral("loansDashboardPage"), parent), navigator_(navigator) {
    QVBoxLayout* page = body();
    addHeading(QStringLiteral("Loans"), QStringLiteral("loansHeading"));

    loadingLabel_ = new QLabel(QStringLiteral("Loading…"), this);
    loadingLabel_->setObjectName(QStringLiteral("loansLoading"));
    style::makeMuted(loadingLabel_);
    QSizePolicy keep = loadingLabel_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    loadingLabel_->setSizePolicy(keep);
    loadingLabel_->hide();
    auto* asOfLabel = new QLabel(QStringLiteral("as of"), this);
    style::makeMuted(asOfLabel, false);
    asOf_ = new DateField(this);
    asOf_->setObjectName(QStringLiteral("loansAsOf"));
    asOf_->setAccessibleName(QStringLiteral("as of"));
    // The field is as wide as an ISO date in its own font plus 48 pixels.
    asOf_->setFixedWidth(asOf_->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 48);
    today_ = new QPushButton(QStringLiteral("Today"), this);
    today_->setObjectName(QStringLiteral("loansToday"));
    style::makeSecondary(today_);
    today_->setAutoDefault(false);
    headingSlot()->addWidget(loadingLabel_);
    headingSlot()->addWidget(asOfLabel);
    headingSlot()->addWidget(asOf_);
    headingSlot()->addWidget(today_);

    page->addWidget(new LoansNav(route, navigator_, this));

    error_ = new MessageArea(MessageArea::Kind::Error, this);
    error_->setObjectName(QStringLiteral("loansError"));
    page->addWidget(error_);

    cardGrid_ = new QGridLayout;
    cardGrid_->setHorizontalSpacing(12);
    cardGrid_->setVerticalSpacing(12);
    // Cards are appended to cards_ in the order they are made, and layoutCards places them in that
    // order.
    const auto card = [this](const QString& title, const QString& name) {
        auto* c = new FigureCard(title, this);
        c->setObjectName(name);
        // The grid decides how many cards stand in a row; a long figure never widens the page.
        c->setFigureShrinkable(true);
        cards_.append(c);
        return c;
    };
    active_ = card(QStringLiteral("Active loans"), QStringLiteral("cardActiveLoans"));
    principal_ = card(QStringLiteral("Principal outstanding"), QStringLiteral("cardPrincipal"));
    pastDue_ = card(QStringLiteral("Past due"), QStringLiteral("cardPastDue"));
    dueSoon_ = card(QStringLiteral("Due in next 30 days"), QStringLiteral("cardDueSoon"));
    // show() completes this title with the year of the "as of" date.
    received_ = card(QStringLiteral("Received in "), QStringLiteral("cardReceived"));
    page->addLayout(cardGrid_);
    // The cards are laid out once before any figures exist; show() lays them out again with the
    // real figures.
    layoutCards();

    // "All loans"
    auto* loansHead = new QHBoxLayout;
    loansHead->addWidget(
        sectionTitle(QStringLiteral("All loans"), QStringLiteral("allLoansTitle"), this));
    loansHead->addStretch(1);
    auto* newLoan = new QPushButton(QStringLiteral("New loan"), this);
    newLoan->setObjectName(QStringLiteral("loansNewLoan"));
    style::makePrimary(newLoan);
    newLoan->setAutoDefault(false);
    loansHead->addWidget(newLoan);
    page->addLayout(loansHead);

    loansModel_ = new LoansTableModel(this);
    loansTable_ = new DataTable(this);
    loansTable_->setObjectName(QStringLiteral("loansTable"));
    loansTable_->setAccessibleName(QStringLiteral("All loans"));
    loansTable_->setModel(loansModel_);
    loansTable_->setFitToRows(true);
    loansTable_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    loansTable_->setSelectionMode(QAbstractItemView::NoSelection);
    loansTable_->setMouseTracking(true);
    // The whole table shows a pointing hand, since a click anywhere in a row opens something.
    loansTable_->viewport()->setCursor(Qt::PointingHandCursor);
    loansTable_->setEmptyText(QStringLiteral("Loading…"));
    delegate_ = new LoansTableDelegate(loansTable_);
    loansTable_->setItemDelegate(delegate_);
    // The page watches the table's resizes so placeLinks can decide again where the links go.
    loansTable_->installEventFilter(this);
    QHeaderView* header = loansTable_->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    // The borrower column takes whatever width is left; every other column gets a fixed width in
    // show().
    header->setSectionResizeMode(LoansTableModel::ColBorrower, QHeaderView::Stretch);
    page->addWidget(loansTable_);

    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("loansEmpty"));
    auto* emptyRow = new QHBoxLayout(empty_);
    emptyRow->setContentsMargins(8, 6, 8, 6);
    emptyRow->setSpacing(0);
    auto* lead = new QLabel(QStringLiteral("No loans yet. "), empty_);
    style::makeMuted(lead, false);
    auto* create = linkButton(QStringLiteral("Create the first one"),
                              QStringLiteral("createFirstLoan"), empty_);
    auto* stop = new QLabel(QStringLiteral("."), empty_);
    style::makeMuted(stop, false);
    emptyRow->addWidget(lead);
    emptyRow->addWidget(create);
    emptyRow->addWidget(stop);
    emptyRow->addStretch(1);
    empty_->hide();
    page->addWidget(empty_);

    // "Recent payments received"
    auto* recentHead = new QHBoxLayout;
    recentHead->addWidget(sectionTitle(QStringLiteral("Recent payments received"),
                                       QStringLiteral("recentPaymentsTitle"), this));
    recentHead->addSpacing(12);
    auto* receipts =
        linkButton(QStringLiteral("Receipts"), QStringLiteral("loansReceiptsLink"), this);
    recentHead->addWidget(receipts, 0, Qt::AlignBottom);
    recentHead->addStretch(1);
    page->addLayout(recentHead);

    recentModel_ = new TextTableModel(this);
    // The second list names the money columns, RecReceived through RecEscrow.
    recentModel_->setHeaders(
        {QStringLiteral("Date"), QStringLiteral("Borrower"), QStringLiteral("Type"),
         QStringLiteral("Received"), QStringLiteral("Interest"), QStringLiteral("Principal"),
         QStringLiteral("Escrow")},
        {RecReceived, RecInterest, RecPrincipal, RecEscrow});
    recentTable_ = new DataTable(this);
    recentTable_->setObjectName(QStringLiteral("recentPaymentsTable"));
    recentTable_->setAccessibleName(QStringLiteral("Recent payments received"));
    recentTable_->setModel(recentModel_);
    recentTable_->setFitToRows(true);
    recentTable_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    recentTable_->setSelectionMode(QAbstractItemView::NoSelection);
    recentTable_->setEmptyText(QStringLiteral("Loading…"));
    QHeaderView* recentHeader = recentTable_->horizontalHeader();
    recentHeader->setStretchLastSection(false);
    recentHeader->setSectionResizeMode(QHeaderView::Fixed);
    // Borrower and type share the width left over after the fixed date and money columns.
    recentHeader->setSectionResizeMode(RecBorrower, QHeaderView::Stretch);
    recentHeader->setSectionResizeMode(RecType, QHeaderView::Stretch);
    page->addWidget(recentTable_);
    page->addStretch(1);

    // Builds a guarded slot that goes to a route. With no navigator the click does nothing.
    const auto go = [this](const QString& to) {
        return guardedAction(
            [this, to] {
                if (navigator_) navigator_->navigate(to);
            },
            QStringLiteral("Loans: navigate"));
    };
    connect(newLoan, &QPushButton::clicked, this, go(QStringLiteral("/loans/new")));
    connect(create, &QPushButton::clicked, this, go(QStringLiteral("/loans/new")));
    connect(receipts, &QPushButton::clicked, this, go(QStringLiteral("/loans/receipts")));
    connect(delegate_, &LoansTableDelegate::clicked, this,
            [this](int row, LoansTableDelegate::Target target) {
                runGuarded(QStringLiteral("Loans: open"), [&] { open(row, target); });
            });
    connect(loansTable_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        runGuarded(QStringLiteral("Loans: open"),
                   [&] { open(index.row(), LoansTableDelegate::Target::Loan); });
    });
    // The date is set before dateChanged is connected, so this does not start a load; the reload()
    // at the end of the constructor starts the first one.
    asOf_->setIsoDate(todayIso());
    connect(
        today_, &QPushButton::clicked, this,
        guardedAction([this] { asOf_->setIsoDate(todayIso()); }, QStringLiteral("Loans: today")));
    connect(asOf_, &DateField::dateChanged, this,
            guardedAction([this] { reload(); }, QStringLiteral("Loans: as of")));

    // Loans that could not be read: the reason stands in the screen's own area.
    setLoadMessageArea(error_);
    load_ = new BackgroundLoad(QStringLiteral("Loans"), this);
    connect(load_, &BackgroundLoad::busyChanged, loadingLabel_, &QWidget::setVisible);
    // If the database cannot be opened, the failure is shown in the error area, load_ has no
    // database, and reload() then does nothing.
    try {
        load_->setDatabasePath(openDatabase()->path());
    } catch (const std::exception& e) {
        showLoadFailure(e, kWhat);
    }
    reload();
}

QString LoansDashboardPage::asOf() const { return asOf_->isoDate(); }

bool LoansDashboardPage::loading() const { return load_->busy(); }

void LoansDashboardPage::reload() {
    const QString asOf = asOf_->isoDate();
    // An empty date or a missing database starts no load, and whatever is shown stays.
    if (asOf.isEmpty() || !load_->hasDatabase()) return;
    // A run still under way for an earlier date is overtaken: its figures are dropped.
    load_->load([asOf](Database& db) { return loansDashboardData(loadLoanBundles(db), asOf); },
                [this](const LoansDashboardData& d) {
                    clearLoadFailure();
                    show(d);
                },
                [this](const std::exception& e) {
                    showLoadFailure(e, kWhat);
                    // Tables still empty are no longer waiting for anything.
                    const QString none = QStringLiteral("The loans could not be loaded.");
                    // Only the empty-table text changes; rows from an earlier successful load stay
                    // on screen.
                    loansTable_->setEmptyText(none);
                    recentTable_->setEmptyText(none);
                });
}

void LoansDashboardPage::show(const LoansDashboardData& d) {
    data_ = d;
    active_->setFigure(countText(d.activeLoans));
    principal_->setFigure(formatMoney(d.principalOutstanding));
    pastDue_->setFigure(formatMoney(d.pastDue));
    // When nothing is past due, an empty QColor is passed in place of the danger colour.
    pastDue_->setFigureColor(d.pastDue > 0 ? style::color::danger : QColor());
    pastDue_->setAlert(d.pastDue > 0);
    pastDue_->setSmallText(count(d.pastDueLoans, QStringLiteral("loan")));
    dueSoon_->setFigure(formatMoney(d.dueSoon));
    dueSoon_->setSmallText(count(d.dueSoonLoans, QStringLiteral("payment")));
    received_->setTitle(QStringLiteral("Received in ") + d.year);
    received_->setFigure(formatMoney(d.received));
    received_->setSmallText(formatMoney(d.receivedInterest) + QStringLiteral(" interest"));

    // Figure columns take the width of their widest figure or heading.
    loansModel_->setRows(d.loans);
    const QFontMetrics fm(loansTable_->font());
    // Each of these columns gets the wider of its longest text plus padding and its heading.
    // Measuring one text per column relies on digits sharing one width.
    for (int col = LoansTableModel::ColRate; col <= LoansTableModel::ColPastDue; ++col) {
        const int widest = fm.horizontalAdvance(d.longest.value(col));
        loansTable_->setColumnWidth(
            col,
            std::max(
                figureColumnWidth(widest),
                headingWidth(
                    loansTable_,
                    loansModel_->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString())));
    }
    const QFontMetrics badge(badgeFont(loansTable_->font()));
    // The status column is sized for the "past due" badge, plus the pill's 14 pixels and the cell
    // padding, unless the heading needs more.
    loansTable_->setColumnWidth(
        LoansTableModel::ColStatus,
        std::max(badge.horizontalAdvance(kPastDue) + 14 + 2 * style::page::kCellPadding + 8,
                 headingWidth(loansTable_, QStringLiteral("Status"))));
    const QFontMetrics links(linkFont(loansTable_->font()));
    loansTable_->setColumnWidth(LoansTableModel::ColLinks, linksColumnWidth(loansTable_->font()));
    // Two link lines plus 8 pixels; placeLinks raises this to three lines when the links stack
    // under the name.
    const int rowHeight = 2 * links.height() + 8;
    loansTable_->verticalHeader()->setDefaultSectionSize(rowHeight);
    // With no loans the table is hidden and the "No loans yet" line with its create link is shown
    // instead.
    loansTable_->setVisible(!d.loans.isEmpty());
    empty_->setVisible(d.loans.isEmpty());

    QList<TextRow> recent;
    recent.reserve(d.recent.size());
    for (const LoansDashboardReceipt& r : d.recent) {
        TextRow row;
        row.cells = {r.date,
                     r.borrower,
                     r.type,
                     formatMoney(r.total),
                     blankIfZero(r.interest),
                     blankIfZero(r.principal),
                     blankIfZero(r.escrow)};
        recent.append(std::move(row));
    }
    recentModel_->setRows(std::move(recent));
    // After the first load an empty table no longer says "Loading…".
    recentTable_->setEmptyText(QStringLiteral("No payments received yet"));
    // These widths are measured with the loans table's font metrics, not the recent table's own.
    for (int col : {RecDate, RecReceived, RecInterest, RecPrincipal, RecEscrow}) {
        int widest = 0;
        for (const TextRow& r : recentModel_->rows())
            widest = std::max(widest, fm.horizontalAdvance(r.cells.value(col)));
        recentTable_->setColumnWidth(
            col, std::max(figureColumnWidth(widest),
                          headingWidth(recentTable_, recentModel_->headers().value(col))));
    }
    // The fixed widths have just changed, so the cards and the links are placed again from the new
    // widths.
    layoutCards();
    placeLinks();
    Q_EMIT loaded();
}

void LoansDashboardPage::open(int row, LoansTableDelegate::Target target) {
    // Without a navigator, or for a row outside the model, a click does nothing.
    if (!navigator_ || row < 0 || row >= loansModel_->rowCount()) return;
    const QString id = QString::number(loansModel_->rows()[row].id);
    switch (target) {
        case LoansTableDelegate::Target::AcceptPayment:
            navigator_->navigate(QStringLiteral("/loans/payment?loan=") + id);
            break;
        case LoansTableDelegate::Target::Statement:
            navigator_->navigate(QStringLiteral("/loans/statements?loan=") + id);
            break;
        case LoansTableDelegate::Target::Loan:
            navigator_->navigate(QStringLiteral("/loans/") + id);
            break;
    }
}

void LoansDashboardPage::resizeEvent(QResizeEvent* event) {
    Page::resizeEvent(event);
    layoutCards();
}

bool LoansDashboardPage::eventFilter(QObject* watched, QEvent* event) {
    // The event is not consumed; the Page's own filter still sees it.
    if (watched == loansTable_ && event->type() == QEvent::Resize) placeLinks();
    return Page::eventFilter(watched, event);
}

// Example: viewport 900 and fixed columns 600 give a name room of 300. With links 120 wide, 180
// pixels remain, at least 150, so the links keep their column. At a viewport of 850 only 130
// remain, so the links move under the name.
void LoansDashboardPage::placeLinks() {
    // The links keep their own column while the borrower's name keeps room beside it; in a
    // narrower window they move under the name, so no figure is ever cut.
    constexpr int kNameRoom = 150;
    int fixed = 0;
    // The sum covers Rate through Status and leaves out the links column, which is compared on its
    // own.
    for (int col = LoansTableModel::ColRate; col <= LoansTableModel::ColStatus; ++col)
        fixed += loansTable_->columnWidth(col);
    const int links = linksColumnWidth(loansTable_->font());
    const int nameRoom = loansTable_->viewport()->width() - fixed;
    const bool under = nameRoom - links < kNameRoom;
    // Under the name, the links need a line each once they no longer fit side by side.
    const QFontMetrics lm(linkFont(loansTable_->font()));
    const int sideBySide = 2 * style::page::kCellPadding + 2 +
                           lm.horizontalAdvance(QStringLiteral("Accept payment")) + 12 +
                           lm.horizontalAdvance(QStringLiteral("Statement"));
    // Three lines are needed only when the links are under the name and the cell is too narrow for
    // them side by side.
    const int lines = under && nameRoom < sideBySide ? 3 : 2;
    // The height is set only when it changes; updateGeometry then has the layout ask the table for
    // its size again.
    if (loansTable_->verticalHeader()->defaultSectionSize() != lines * lm.height() + 8) {
        loansTable_->verticalHeader()->setDefaultSectionSize(lines * lm.height() + 8);
        loansTable_->updateGeometry();
    }
    // Nothing is done when the delegate and the column's visibility already agree with the choice,
    // so repeated resizes cost no repaint.
    if (under == delegate_->linksUnderName() &&
        loansTable_->isColumnHidden(LoansTableModel::ColLinks) == under)
        return;
    delegate_->setLinksUnderName(under);
    // While the links are under the name their own column is hidden, and the repaint draws the
    // borrower cells the new way.
    loansTable_->setColumnHidden(LoansTableModel::ColLinks, under);
    loansTable_->viewport()->update();
}

void LoansDashboardPage::layoutCards() {
    // As many cards in a row as their widest figure allows: five on a wide window, fewer on a
    // narrow one, never cut and never wider than the page.
    int need = 0;
    for (FigureCard* c : cards_) need = std::max(need, c->neededWidth());
    // The scroll area's viewport, not the page: a page held wide by five cards would never
    // learn that it has to narrow.
    const int outer = parentWidget() ? std::min(width(), parentWidget()->width()) : width();
    const QMargins m = body()->contentsMargins();
    const int avail = outer - m.left() - m.right();
    const int spacing = cardGrid_->horizontalSpacing();
    // Example with spacing 12 and cards needing 160: avail 900 gives 912/172, or 5 columns, and
    // avail 700 gives 4, which becomes 3. The max(1, …) keeps the division safe if no card needs
    // width.
    int columns = std::clamp((avail + spacing) / std::max(1, need + spacing), 1, 5);
    // Rows of three and two read better than four and one.
    if (columns == 4) columns = 3;
    if (columns == cardColumns_) return;
    cardColumns_ = columns;
    for (FigureCard* c : cards_) cardGrid_->removeWidget(c);
    // All five stretches are cleared before the new count's columns get stretch 1, so a column
    // dropped from an earlier layout keeps no stretch.
    for (int i = 0; i < 5; ++i) cardGrid_->setColumnStretch(i, 0);
    for (int i = 0; i < cards_.size(); ++i)
        cardGrid_->addWidget(cards_[i], i / columns, i % columns);
    for (int i = 0; i < columns; ++i) cardGrid_->setColumnStretch(i, 1);
}

// The screen is made with the request's path as its route, which LoansNav is given to show which
// item is current.
QWidget* createLoansHomePage(const RouteRequest& request, Navigator& navigator) {
    return new LoansDashboardPage(&navigator, request.path);
}

}  // namespace tallivo
