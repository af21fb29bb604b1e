/*
 * MoneyField keeps no amount of its own: cents() parses the current text with parseMoney on each
 * call, and setCents writes formatCents output back as text. DateField holds yyyy-MM-dd text and
 * checks it with parseIso. It emits dateChanged only when the normalised date differs from the one
 * last emitted, which last_ records. Its trailing action opens a calendar popup, and a pick writes
 * the text and emits textEdited, so code listening for typed edits also sees picked dates.
 */
#include "ui/widgets/money_field.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDate>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/style.h"

namespace tallivo {

MoneyField::MoneyField(QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(QStringLiteral("0.00"));
    setInputMethodHints(Qt::ImhFormattedNumbersOnly);
}

std::optional<Cents> MoneyField::cents() const { return parseMoney(text()); }

void MoneyField::setCents(Cents cents, bool grouping) {
    QString t = formatCents(cents);
    // With grouping off, formatCents output such as "1,234.56" is shown as "1234.56".
    if (!grouping) t.remove(QLatin1Char(','));
    setText(t);
}

void MoneyField::setFigureStyle(bool on) {
    setAlignment(on ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    setFont(on ? style::monospaceFont() : QFont());
}

namespace {
QDate parseIso(const QString& text) {
    // The pattern needs exactly four, two and two digits, so a one-digit month is refused.
    // fromString then returns an invalid QDate for impossible dates, such as month 13.
    static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QString t = text.trimmed();
    if (!re.match(t).hasMatch()) return {};
    return QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
}
}  // namespace

DateField::DateField(QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(QStringLiteral("yyyy-mm-dd"));
    auto* pick = addAction(QWidget::style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                           QLineEdit::TrailingPosition);
    pick->setToolTip(QStringLiteral("Choose a date"));
    pick->setObjectName(QStringLiteral("dateCalendar"));
    connect(pick, &QAction::triggered, this, &DateField::openCalendar);
    connect(this, &QLineEdit::textChanged, this, [this] {
        const QString now = isoDate();
        // Because each new value is compared with last_, a run of keystrokes through invalid texts
        // emits "" once, not once per keystroke.
        if (now != last_) {
            last_ = now;
            Q_EMIT dateChanged(now);
        }
    });
}

QString DateField::isoDate() const {
    const QDate d = parseIso(text());
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

void DateField::setIsoDate(const QString& iso) { setText(iso); }

bool DateField::isAcceptable() const {
    // A blank field passes here even though isoDate() returns "" for it.
    return text().trimmed().isEmpty() || parseIso(text()).isValid();
}

void DateField::openCalendar() {
    auto* popup = new QWidget(this, Qt::Popup);
    // The popup is deleted once it closes, whether a date was picked or a click outside dismissed
    // it.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(popup);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* cal = new QCalendarWidget(popup);
    cal->setObjectName(QStringLiteral("dateCalendarPopup"));
    // US calendars: weeks start on Sunday, and nobody counts week numbers.
    cal->setFirstDayOfWeek(Qt::Sunday);
    cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    const QDate current = parseIso(text());
    if (current.isValid()) cal->setSelectedDate(current);
    lay->addWidget(cal);
    connect(cal, &QCalendarWidget::clicked, popup, [this, popup](QDate d) {
        setText(d.toString(QStringLiteral("yyyy-MM-dd")));
        // A date picked is a date the user entered, as one typed is.
        Q_EMIT textEdited(text());
        popup->close();
        setFocus();
    });
    // Places the popup 2 pixels below the field's bottom-left corner, in global coordinates.
    popup->move(mapToGlobal(QPoint(0, height() + 2)));
    popup->show();
}

}  // namespace tallivo
