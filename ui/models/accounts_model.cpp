/*
 * A table model and a painting delegate for the accounts list. setAccounts computes one Shown
 * entry per account, holding the holder line, the masked number and the unreadable flag, so data()
 * reads cached text. The delegate paints the name column with a "default" badge and the bank
 * column with a website line beneath it. paint and editorEvent both use linkRect, so the click
 * area matches the link that was drawn.
 */
#include "ui/models/accounts_model.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include "accounts/key_status.h"
#include "ui/look.h"
#include "ui/style.h"
#include "ui/widgets/badge.h"

namespace tallivo {

namespace {
const QString kDefault = QStringLiteral("default");
}  // namespace

AccountsModel::AccountsModel(QObject* parent) : QAbstractTableModel(parent) {}

// The reset brackets both lists. shown_ is rebuilt in the same order, so row i indexes both
// accounts_ and shown_.
void AccountsModel::setAccounts(QList<Account> accounts) {
    beginResetModel();
    accounts_ = std::move(accounts);
    shown_.clear();
    shown_.reserve(accounts_.size());
    for (const Account& a : std::as_const(accounts_)) {
        Shown s;
        s.holders = holderNameLine(a.holder_name, parseCoHolders(a.co_holders));
        // Last four "1234" gives "···1234". An unreadable number gives "···1234  Enter again".
        s.account = QStringLiteral("···") + a.account_last4;
        // Stored under a key that is gone: it must be typed again before this account prints.
        s.unreadable = accountNumberUnreadable(a);
        if (s.unreadable) s.account += QStringLiteral("  Enter again");
        shown_.append(s);
    }
    endResetModel();
}

int AccountsModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent has no child rows.
    return parent.isValid() ? 0 : static_cast<int>(accounts_.size());
}

int AccountsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AccountsModel::data(const QModelIndex& index, int role) const {
    // Rows past the end, such as from a stale index, yield an empty variant.
    if (!index.isValid() || index.row() >= accounts_.size()) return {};
    const Account& a = accounts_[index.row()];
    const Shown& s = shown_[index.row()];
    const int col = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            switch (col) {
                case ColName:
                    // Read out with its badge; drawn as the name and a badge beside it.
                    return role == Qt::AccessibleTextRole && a.is_default
                               ? a.name + QStringLiteral(", ") + kDefault
                               : a.name;
                case ColHolders:
                    return s.holders;
                case ColBank:
                    return a.bank_name;
                case ColAccount:
                    return s.account;
                case ColNext:
                    return QString::number(a.next_check_number);
                default:
                    return {};
            }
        case Qt::ToolTipRole:
            if (col == ColHolders) return s.holders;
            if (col == ColAccount && s.unreadable)
                return QStringLiteral(
                    "This account number cannot be read with the current key. Edit the account "
                    "and enter its number again.");
            return {};
        case Qt::FontRole:
            // Account numbers use a monospace font so their digits line up.
            if (col == ColAccount) return style::monospaceFont();
            if (col == ColName) {
                QFont bold = QApplication::font();
                bold.setBold(true);
                return bold;
            }
            return {};
        case Qt::ForegroundRole:
            if (col == ColAccount && s.unreadable) return style::color::danger;
            return {};
        case DimmedRowRole:
            // The delegate paints rows where this is true at half opacity.
            return !a.is_active;
        case AccountIdRole:
            return a.id;
        case IsDefaultRole:
            return a.is_default;
        case WebsiteRole:
            // A website that is only whitespace counts as none. Both website roles then return an
            // empty string, and no link is drawn or clickable.
            return a.bank_website.trimmed().isEmpty() ? QString() : a.bank_website;
        case WebsiteTextRole:
            return a.bank_website.trimmed().isEmpty()
                       ? QString()
                       : websiteDisplay(a.bank_website) + QStringLiteral(" ↗");
        default:
            return {};
    }
}

QVariant AccountsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case ColName:
            return QStringLiteral("Name");
        case ColHolders:
            return QStringLiteral("Account holders");
        case ColBank:
            return QStringLiteral("Bank");
        case ColAccount:
            return QStringLiteral("Account");
        case ColNext:
            return QStringLiteral("Next check #");
        default:
            return QString();
    }
}

// --- AccountsDelegate ---

namespace {

QFont linkFont(const QFont& base) {
    QFont small = base;
    // The link font is 90% of the point size. A font sized in pixels reports no point size and
    // keeps its size.
    if (small.pointSizeF() > 0) small.setPointSizeF(small.pointSizeF() * 0.9);
    return small;
}

QRect textArea(const QRect& cell) {
    // The text area is the cell inset by the cell padding plus 2 px on each side, and by 2 px top
    // and bottom.
    return cell.adjusted(style::page::kCellPadding + 2, 2, -style::page::kCellPadding - 2, -2);
}

}  // namespace

AccountsDelegate::AccountsDelegate(std::function<void(const QString&)> openLink, QObject* parent)
    : DimmableDelegate(parent), openLink_(std::move(openLink)) {}

QRect AccountsDelegate::linkRect(const QRect& cell, const QModelIndex& index,
                                 const QFont& font) const {
    const QString link = index.data(AccountsModel::WebsiteTextRole).toString();
    if (index.column() != AccountsModel::ColBank || link.isEmpty()) return {};
    const QRect r = textArea(cell);
    const QFontMetrics fm(font), lfm(linkFont(font));
    // The name line and the link line form one block centred vertically in r; top is where the
    // link starts. With centre y 20, a name height of 16 and a link height of 14: 20 - 15 + 16 =
    // 21.
    const int top = r.center().y() - (fm.height() + lfm.height()) / 2 + fm.height();
    // The width is capped at the text area, so the click target never runs past the cell. Other
    // columns and rows without a website get an empty rect.
    return {r.left(), top, std::min(lfm.horizontalAdvance(link), r.width()), lfm.height()};
}

void AccountsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const int col = index.column();
    // Every other column is painted by the base delegate.
    if (col != AccountsModel::ColName && col != AccountsModel::ColBank) {
        DimmableDelegate::paint(painter, option, index);
        return;
    }
    // The cell's background and selection as the style draws them; the text is drawn here.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    painter->save();
    // painter->save() keeps the half opacity of dimmed rows from reaching later cells.
    if (index.data(DimmedRowRole).toBool()) painter->setOpacity(0.5);
    drawCellFrame(painter, opt);

    const QRect r = textArea(option.rect);
    const QFontMetrics fm(opt.font);
    painter->setFont(opt.font);
    painter->setPen(style::color::text);
    if (col == AccountsModel::ColName) {
        // The user's own text, drawn as typed: markup in a name is never rendered.
        const bool isDefault = index.data(AccountsModel::IsDefaultRole).toBool();
        // Room is reserved for the badge text plus 24 px, so a long name is elided before it would
        // run under the badge.
        const int badgeRoom = isDefault ? fm.horizontalAdvance(QStringLiteral("default")) + 24 : 0;
        const QString name =
            fm.elidedText(text, Qt::ElideRight, std::max(0, r.width() - badgeRoom));
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, name);
        if (isDefault)
            style::paintBadge(painter, r.left() + fm.horizontalAdvance(name) + 6, r.center().y(),
                              QStringLiteral("default"), style::ToneKind::Blue, option.font);
    } else {
        const QRect link = linkRect(option.rect, index, opt.font);
        // Without a link, the bank name is centred in the whole text area.
        if (link.isEmpty()) {
            painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                              fm.elidedText(text, Qt::ElideRight, r.width()));
        } else {
            // The bank name sits one line height directly above the link's top.
            painter->drawText(QRect(r.left(), link.top() - fm.height(), r.width(), fm.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              fm.elidedText(text, Qt::ElideRight, r.width()));
            const QFont lf = linkFont(opt.font);
            painter->setFont(lf);
            painter->setPen(style::color::accent);
            painter->drawText(
                link, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(lf).elidedText(index.data(AccountsModel::WebsiteTextRole).toString(),
                                            Qt::ElideRight, link.width()));
        }
    }
    painter->restore();
}

bool AccountsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    // With no openLink_ callback, link clicks are not handled here and go to the base delegate.
    if (event->type() == QEvent::MouseButtonRelease && openLink_) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QRect link = linkRect(option.rect, index, option.font);
        // Only a left-button release inside the link rect opens the raw website. Returning true
        // consumes that release; every other event falls through.
        if (me->button() == Qt::LeftButton && link.contains(me->position().toPoint())) {
            openLink_(index.data(AccountsModel::WebsiteRole).toString());
            return true;
        }
    }
    return DimmableDelegate::editorEvent(event, model, option, index);
}

}  // namespace tallivo
