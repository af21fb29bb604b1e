/*
 * Shows one loan: a header with borrower, address and terms, five figure cards, a payoff quote for
 * a chosen date, a tab bar over either a schedule table or the escrow panel, and buttons to close,
 * reopen or delete the loan. The constructor reads the loan bundle once and builds the widgets.
 * After that, every change of the as-of date, the quote date or the tab calls render(), which
 * works out every figure again from bundle_ and those dates. Every write (deleting an entry,
 * changing status, turning escrow on, a change in the escrow panel) ends in reload(), which reads
 * the bundle again and renders, or goes back to the loan list when the loan is gone. The CSV and
 * PDF exports build their rows from tableLines(), the same lines the visible tab shows.
 */
#include "ui/pages/loan_detail_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "checks/document_output.h"
#include "core/format/csv.h"
#include "core/format/dates.h"
#include "core/format/money.h"
#include "core/format/phone.h"
#include "core/platform/errors.h"
#include "core/platform/services.h"
#include "loans/escrow.h"
#include "loans/loan_store.h"
#include "loans/payment.h"
#include "loans/schedule_document.h"
#include "ui/error_guard.h"
#include "ui/navigator.h"
#include "ui/page.h"
#include "ui/pages/escrow_panel.h"
#include "ui/pages/loan_tables.h"
#include "ui/pages/loans_nav.h"
#include "ui/pages/pages.h"
#include "ui/style.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_prompt.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/guarded_action.h"
#include "ui/widgets/message_area.h"
#include "ui/widgets/money_field.h"

namespace tallivo {

namespace {

// Keys in tab-bar order: index 0 is the ledger and index 3 the escrow tab. These keys are what the
// route's tab value is matched against and what export file names carry.
const QStringList kTabKeys = {QStringLiteral("ledger"), QStringLiteral("projected"),
                              QStringLiteral("original"), QStringLiteral("escrow")};

// The ledger's first figure column ("Interest"); the figures run to the end of the row.
constexpr int kFirstFigure = 2;

// Schedule cells show only the amounts a line carries: a zero becomes an empty cell. Balances skip
// this helper, so a zero balance still prints.
QString blankIfZero(Cents c) { return c == 0 ? QString() : formatCents(c); }


Cents wholeCents(double cents) { return static_cast<Cents>(std::llround(cents)); }

// Link-styled push button with its object name set. autoDefault is off, so the button never
// becomes the default button when it takes focus.
QPushButton* linkButton(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    style::makeLinkButton(b);
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// Each run of characters other than ASCII letters, digits and underscore becomes a single
// underscore. For example, borrower "J. Doe" on the ledger tab gives "J_Doe-ledger.csv", since ".
// " is one run.
QString LoanDetailPage::csvFileName(const QString& borrower, const QString& tabKey) {
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9_]+"));
    return QString(borrower).replace(other, QStringLiteral("_")) + QLatin1Char('-') + tabKey +
           QStringLiteral(".csv");
}

QString LoanDetailPage::csvFor(const QList<ScheduleLine>& lines, bool escrowOn) {
    CsvWriter csv;
    QStringList heading{QStringLiteral("Date"), QStringLiteral("Description"),
                        QStringLiteral("Interest charged"), QStringLiteral("P&I payment")};
    if (escrowOn) heading << QStringLiteral("Escrow") << QStringLiteral("Total paid");
    heading << QStringLiteral("To interest") << QStringLiteral("To principal")
            << QStringLiteral("Principal balance") << QStringLiteral("Interest balance")
            << QStringLiteral("Projected");
    csv.heading(heading);
    for (const ScheduleLine& l : lines) {
        // The description carries the payment's memo: text the user typed, guarded as such.
        QList<CsvCell> f{CsvCell::number(l.date), CsvCell::quotedText(l.description),
                         CsvCell::amount(l.chargeCents), CsvCell::amount(l.paymentCents)};
        if (escrowOn) {
            const Cents escrow = l.escrowCents.value_or(0);
            f << CsvCell::amount(escrow) << CsvCell::amount(l.paymentCents + escrow);
        }
        f << CsvCell::amount(l.toInterestCents) << CsvCell::amount(l.toPrincipalCents)
          << CsvCell::amount(l.principalBalance) << CsvCell::amount(l.interestBalance)
          << CsvCell::text(l.projected ? QStringLiteral("yes") : QString());
        csv.row(f);
    }
    QString text = csv.text();
    text.chop(1);  // the file ends with its last row
    return text;
}

LoanDetailPage::LoanDetailPage(const QString& route, qint64 loanId, const QString& tab,
                               Navigator* navigator, QWidget* parent)
    : Page(QStringLiteral("loanDetailPage"), parent), navigator_(navigator), loanId_(loanId) {
    QVBoxLayout* page = body();
    page->addWidget(loansHeading(QStringLiteral("Loans"), route, navigator, this,
                                 QStringLiteral("loanDetailHeading")));

    // The constructor is the only place that reads the loan without Page's load-failure area, so a
    // failure here is shown in a message area of its own.
    try {
        bundle_ = loadLoanBundle(loanId);
    } catch (const std::exception& e) {
        // A loan that could not be read is shown as nothing but the reason: no figure that
        // could be wrong, no action that would write.
        bundle_.reset();
        auto* failure = new MessageArea(MessageArea::Kind::Error, this);
        failure->setObjectName(QStringLiteral("loanLoadError"));
        page->addWidget(failure);
        failure->setText(
            loadFailureText(e, QStringLiteral("The loan"), QStringLiteral("Loan: loadLoanBundle")));
    }
    // bundle_ is also empty when the read succeeds but returns no loan. In both cases the page
    // keeps only the heading, and every widget pointer below stays null. This is why render()
    // returns early and tab() checks tabs_.
    if (!bundle_) {
        page->addStretch(1);
        return;
    }
    // Both dates start at today. setAsOf later moves the quote date along with the as-of date, but
    // the quote field can then be moved on its own.
    asOf_ = todayIso();
    quoteDate_ = asOf_;

    // ---- Header ----
    auto* header = new QHBoxLayout;
    auto* who = new QVBoxLayout;
    who->setSpacing(4);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("loanTitle"));
    title_->setTextFormat(Qt::RichText);
    title_->setWordWrap(true);
    QFont tf = title_->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.35);
    tf.setBold(true);
    title_->setFont(tf);
    address_ = new QLabel(this);
    address_->setObjectName(QStringLiteral("loanAddress"));
    address_->setTextFormat(Qt::PlainText);
    address_->setWordWrap(true);
    style::makeMuted(address_, false);
    terms_ = new QLabel(this);
    terms_->setObjectName(QStringLiteral("loanTerms"));
    terms_->setTextFormat(Qt::RichText);
    terms_->setWordWrap(true);
    who->addWidget(title_);
    who->addWidget(address_);
    who->addWidget(terms_);
    header->addLayout(who, 1);
    auto* asOfBox = new QVBoxLayout;
    asOfBox->setSpacing(4);
    auto* asOfRow = new QHBoxLayout;
    auto* asOfLabel = new QLabel(QStringLiteral("As of"), this);
    asOfField_ = new DateField(this);
    asOfField_->setObjectName(QStringLiteral("asOfDate"));
    asOfField_->setAccessibleName(QStringLiteral("As of"));
    asOfField_->setFixedWidth(140);
    asOfRow->addWidget(asOfLabel);
    asOfRow->addWidget(asOfField_);
    asOfBox->addLayout(asOfRow);
    auto* today = linkButton(QStringLiteral("Today"), QStringLiteral("asOfToday"), this);
    // Its text and visibility are set in render(), from the latest entry date.
    jump_ = linkButton(QString(), QStringLiteral("jumpToLatest"), this);
    asOfBox->addWidget(today, 0, Qt::AlignRight);
    asOfBox->addWidget(jump_, 0, Qt::AlignRight);
    header->addLayout(asOfBox);
    page->addLayout(header);

    auto* links = new QHBoxLayout;
    const QString id = QString::number(loanId);
    // Each link opens another loan screen for this loan: the route is the target plus the id. For
    // example, loan 42 gives "/loans/payment?loan=42". The route is captured by value, so the
    // lambda never depends on loop variables.
    for (const auto& [label, target, name] :
         {std::tuple{QStringLiteral("Accept payment"), QStringLiteral("/loans/payment?loan="),
                     QStringLiteral("linkAcceptPayment")},
          std::tuple{QStringLiteral("Statement"), QStringLiteral("/loans/statements?loan="),
                     QStringLiteral("linkStatement")},
          std::tuple{QStringLiteral("Receipts"), QStringLiteral("/loans/receipts?loan="),
                     QStringLiteral("linkReceipts")}}) {
        auto* b = linkButton(label, name, this);
        connect(b, &QPushButton::clicked, this, [this, route = target + id] {
            if (navigator_) navigator_->navigate(route);
        });
        links->addWidget(b);
    }
    links->addStretch(1);
    page->addLayout(links);

    // ---- Cards ----
    auto* cards = new QGridLayout;
    cards->setSpacing(10);
    cardPrincipal_ = new FigureCard(QStringLiteral("Principal balance"), this);
    cardPrincipal_->setObjectName(QStringLiteral("cardPrincipal"));
    cardInterest_ = new FigureCard(QStringLiteral("Interest owed"), this);
    cardInterest_->setObjectName(QStringLiteral("cardInterest"));
    cardPayoff_ = new FigureCard(QStringLiteral("Payoff"), this);
    cardPayoff_->setObjectName(QStringLiteral("cardPayoff"));
    cardDue_ = new FigureCard(QStringLiteral("Amount due"), this);
    cardDue_->setObjectName(QStringLiteral("cardAmountDue"));
    cardLast_ = new FigureCard(QString(), this);
    cardLast_->setObjectName(QStringLiteral("cardLast"));
    // Five in a row where they fit, else three and two.
    cards_ = new CardGrid(cards, {cardPrincipal_, cardInterest_, cardPayoff_, cardDue_, cardLast_},
                          {5, 3, 2}, this);
    page->addLayout(cards);

    // Warnings carry the computed state's warnings, the error area shows failed writes and failed
    // re-reads, and the notice area reports a saved export.
    warnings_ = new MessageArea(MessageArea::Kind::Warning, this);
    warnings_->setObjectName(QStringLiteral("loanWarnings"));
    error_ = new MessageArea(MessageArea::Kind::Error, this);
    error_->setObjectName(QStringLiteral("loanError"));
    notice_ = new MessageArea(MessageArea::Kind::Notice, this);
    notice_->setObjectName(QStringLiteral("loanNotice"));
    page->addWidget(warnings_);
    page->addWidget(error_);
    page->addWidget(notice_);

    // ---- Payoff quote ----
    auto* quote = new Card(QStringLiteral("Payoff quote"), this);
    quote->setObjectName(QStringLiteral("payoffQuote"));
    auto* q = new QHBoxLayout;
    quoteField_ = new DateField(quote);
    quoteField_->setObjectName(QStringLiteral("quoteDate"));
    quoteField_->setAccessibleName(QStringLiteral("Payoff quote date"));
    quoteField_->setFixedWidth(140);
    quoteFigure_ = new QLabel(quote);
    quoteFigure_->setObjectName(QStringLiteral("quoteFigure"));
    QFont qf = quoteFigure_->font();
    qf.setBold(true);
    qf.setPointSizeF(qf.pointSizeF() * 1.2);
    quoteFigure_->setFont(qf);
    quoteText_ = new QLabel(quote);
    quoteText_->setObjectName(QStringLiteral("quoteText"));
    quoteText_->setWordWrap(true);
    style::makeMuted(quoteText_, false);
    q->addWidget(quoteField_);
    q->addSpacing(8);
    q->addWidget(quoteFigure_);
    q->addSpacing(8);
    q->addWidget(quoteText_, 1);
    quote->body()->addLayout(q);
    page->addWidget(quote);

    // ---- Tabs and table ----
    auto* tabRow = new QHBoxLayout;
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("loanTabs"));
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    for (const QString& t : {QStringLiteral("Ledger"), QStringLiteral("Projected schedule"),
                             QStringLiteral("As originally written"), QStringLiteral("Escrow")})
        tabs_->addTab(t);
    csv_ = new QPushButton(QStringLiteral("Export CSV"), this);
    csv_->setObjectName(QStringLiteral("exportCsv"));
    style::makeSecondary(csv_);
    pdf_ = new QPushButton(QStringLiteral("PDF"), this);
    pdf_->setObjectName(QStringLiteral("exportPdf"));
    style::makeSecondary(pdf_);
    tabRow->addWidget(tabs_);
    tabRow->addStretch(1);
    tabRow->addWidget(csv_);
    tabRow->addWidget(pdf_);
    page->addLayout(tabRow);

    // Page 0 of the stack holds the schedule table and page 1 holds the escrow card and panel;
    // render() picks the page from the tab.
    stack_ = new QStackedWidget(this);
    auto* tablePage = new QWidget(stack_);
    auto* tl = new QVBoxLayout(tablePage);
    tl->setContentsMargins(0, 0, 0, 0);
    table_ = new DataTable(tablePage);
    table_->setObjectName(QStringLiteral("loanTable"));
    table_->setAccessibleName(QStringLiteral("Loan ledger"));
    table_->setFitToRows(true);
    model_ = new TextTableModel(table_);
    // In a narrow window the figures stand in pairs, one above the other, instead of scrolling
    // sideways: every column stays on screen and no amount is cut.
    stacking_ = new StackedColumnsProxy(table_);
    stacking_->setSourceModel(model_);
    table_->setModel(stacking_);
    // Sets the stacked-figure delegate on columns 2, 4, 6 and 8, the first column of each of four
    // pairs from the first figure column on.
    for (int upper = kFirstFigure; upper < kFirstFigure + 8; upper += 2)
        table_->setItemDelegateForColumn(upper, new StackedFigureDelegate(table_));
    fitter_ = new TableFitter(table_, {1});
    // A row's key is the entry's event id, set in render() only for ledger rows of recorded
    // entries. An empty key converts to 0, so totals and projected rows never reach the delete
    // prompt.
    connect(table_, &DataTable::rowActionTriggered, this, [this](int row, int action) {
        const std::int64_t eventId = model_->key(row).toLongLong();
        if (RowActionKind(action) == RowActionKind::DeleteEntry && eventId > 0)
            runGuarded(QStringLiteral("Loan: delete entry"), [&] { askDeleteEntry(eventId); });
    });
    tl->addWidget(table_);
    auto* foot = hintLabelText(tablePage);
    tl->addWidget(foot);
    stack_->addWidget(tablePage);

    auto* escrowPage = new QWidget(stack_);
    auto* el = new QVBoxLayout(escrowPage);
    el->setContentsMargins(0, 0, 0, 0);
    // Only one of the card and the panel is visible at a time. render() shows the card while
    // escrow is off and the panel while it is on.
    auto* off = new Card(QStringLiteral("Escrow is off for this loan"), escrowPage);
    off->setObjectName(QStringLiteral("escrowOffCard"));
    auto* offText = new QLabel(
        QStringLiteral(
            "Turn it on to collect money with each payment for taxes, insurance and other "
            "bills, pay those bills from the escrow balance, and calculate a new monthly "
            "payment (principal & interest + escrow) that keeps the balance from going "
            "negative."),
        off);
    offText->setWordWrap(true);
    style::makeMuted(offText, false);
    off->body()->addWidget(offText);
    auto* turnOn = new QPushButton(QStringLiteral("Turn on escrow"), off);
    turnOn->setObjectName(QStringLiteral("turnOnEscrow"));
    style::makePrimary(turnOn);
    off->body()->addWidget(turnOn, 0, Qt::AlignLeft);
    escrowOff_ = off;
    el->addWidget(off);
    escrowPanel_ = new EscrowPanel(escrowPage);
    escrowPanel_->setObjectName(QStringLiteral("escrowPanel"));
    el->addWidget(escrowPanel_);
    stack_->addWidget(escrowPage);
    page->addWidget(stack_);

    // ---- Bottom ----
    auto* bottom = new QHBoxLayout;
    status_ = new QPushButton(this);
    status_->setObjectName(QStringLiteral("closeOrReopenLoan"));
    style::makeSecondary(status_);
    auto* del = new QPushButton(QStringLiteral("Delete loan"), this);
    del->setObjectName(QStringLiteral("deleteLoan"));
    style::makeDanger(del);
    bottom->addWidget(status_);
    bottom->addWidget(del);
    bottom->addStretch(1);
    page->addLayout(bottom);
    page->addStretch(1);
    // A later re-read that fails leaves figures that may be out of date: nothing is changed on
    // them until a read succeeds.
    setLoadMessageArea(error_);
    addWriteActions({stack_, status_, del});

    // ---- Wiring ----
    asOfField_->setIsoDate(asOf_);
    quoteField_->setIsoDate(quoteDate_);
    // A tab value that is empty or not one of the keys gives index -1, which falls back to the
    // ledger.
    const int start = kTabKeys.indexOf(tab);
    tabs_->setCurrentIndex(start < 0 ? 0 : start);
    // setAsOf ignores empty and unchanged dates, so a field that emits its current value causes no
    // extra render.
    connect(asOfField_, &DateField::dateChanged, this,
            guarded([this](const QString& iso) { setAsOf(iso); }, QStringLiteral("Loan: as of")));
    // The quote date drives only the payoff quote. render() still runs in full, because it is the
    // single place that refreshes figures.
    connect(quoteField_, &DateField::dateChanged, this,
            guarded(
                [this](const QString& iso) {
                    if (iso.isEmpty() || iso == quoteDate_) return;
                    quoteDate_ = iso;
                    render();
                },
                QStringLiteral("Loan: quote date")));
    // Only the field is set here; changing the page's as-of date is left to the field's
    // dateChanged connection above.
    connect(today, &QPushButton::clicked, this,
            guardedAction([this] { asOfField_->setIsoDate(todayIso()); },
                          QStringLiteral("Loan: today")));
    // ISO dates order the same as strings, so the string maximum is the latest date. With no
    // events, latest stays empty and the field is left alone.
    connect(jump_, &QPushButton::clicked, this,
            guardedAction(
                [this] {
                    QString latest;
                    for (const LoanEvent& e : bundle_->events) latest = std::max(latest, e.date);
                    if (!latest.isEmpty()) asOfField_->setIsoDate(latest);
                },
                QStringLiteral("Loan: jump")));
    connect(tabs_, &QTabBar::currentChanged, this,
            guardedAction([this] { render(); }, QStringLiteral("Loan: tab")));
    connect(csv_, &QPushButton::clicked, this,
            guardedAction([this] { exportCsv(); }, QStringLiteral("Loan: Export CSV")));
    connect(pdf_, &QPushButton::clicked, this,
            guardedAction([this] { exportPdf(); }, QStringLiteral("Loan: PDF")));
    connect(status_, &QPushButton::clicked, this,
            guardedAction([this] { toggleStatus(); }, QStringLiteral("Loan: status")));
    connect(del, &QPushButton::clicked, this,
            guardedAction([this] { askDeleteLoan(); }, QStringLiteral("Loan: delete loan")));
    connect(turnOn, &QPushButton::clicked, this,
            guardedAction([this] { turnOnEscrow(); }, QStringLiteral("Loan: turn on escrow")));
    // The escrow panel's changed() leads to a re-read; render() then hands the panel its new
    // inputs through setInputs.
    connect(escrowPanel_, &EscrowPanel::changed, this,
            guardedAction([this] { reload(); }, QStringLiteral("Loan: escrow changed")));
    // The first render fills every label, card and the table for the starting tab and dates.
    render();
}

QLabel* LoanDetailPage::hintLabelText(QWidget* parent) {
    auto* l =
        new QLabel(QStringLiteral("Interest is calculated from dates, so it appears on each due "
                                  "date whether or not the app was open. Back-dated entries "
                                  "recalculate everything after them."),
                   parent);
    l->setObjectName(QStringLiteral("loanTableNote"));
    l->setWordWrap(true);
    style::makeMuted(l);
    return l;
}

// tabs_ is null when the loan failed to load. value() with a default also covers an index of -1.
QString LoanDetailPage::tab() const {
    if (!tabs_) return kTabKeys[0];
    return kTabKeys.value(tabs_->currentIndex(), kTabKeys[0]);
}

// A failed read keeps the previous bundle_ and leaves the screen as it was, with the reason in the
// load-failure area. A successful read that finds no loan means the loan was deleted.
void LoanDetailPage::reload() {
    std::optional<LoanBundle> fresh;
    try {
        fresh = loadLoanBundle(loanId_);
    } catch (const std::exception& e) {
        showLoadFailure(e, QStringLiteral("The loan"));
        return;
    }
    clearLoadFailure();
    bundle_ = std::move(fresh);
    if (!bundle_) {
        markAllClean();  // the loan is gone: nothing typed on it can be saved
        if (navigator_) navigator_->navigate(QStringLiteral("/loans"));
        return;
    }
    render();
}

// quoteDate_ is assigned before the quote field is set. If the field then emits dateChanged, the
// quote handler sees an unchanged date and returns, so this render is the only one.
void LoanDetailPage::setAsOf(const QString& iso) {
    if (iso.isEmpty() || iso == asOf_) return;
    asOf_ = iso;
    quoteDate_ = iso;
    quoteField_->setIsoDate(iso);
    render();
}

// Ledger lines are the snapshot's recorded lines as of the as-of date; projected lines run the
// events forward from the as-of date; original lines come from the terms alone. The escrow tab has
// no lines. With escrow on, each line gets the escrow portion that escrowNow gives for its own
// date.
QList<ScheduleLine> LoanDetailPage::tableLines() const {
    if (!bundle_) return {};
    const LoanBundle& b = *bundle_;
    const QString key = tab();
    QList<ScheduleLine> lines;
    if (key == QLatin1String("ledger"))
        lines = loanSnapshot(b, asOf_).state.lines;
    else if (key == QLatin1String("projected"))
        lines = projectLoan(b.terms, b.events, asOf_).lines;
    else if (key == QLatin1String("original"))
        lines = amortizationSchedule(b.terms).lines;
    else
        return {};
    if (b.loan.escrow_enabled)
        lines = withEscrowPortions(std::move(lines), b.events,
                                   [&b](const QString& date) { return escrowNow(b, date); });
    return lines;
}

QString LoanDetailPage::csvText() const {
    // The escrow columns appear only while the loaded loan has escrow on, matching the table
    // headers in render().
    return csvFor(tableLines(), bundle_ && bundle_->loan.escrow_enabled);
}

// bundle_ must be set. In HTML mode every text piece is escaped and only the total is bolded. The
// escrow figure is the amount at the as-of date, so the line changes with it. For example, payment
// 59955 plus escrow 25000 shows a total of 84955 cents.
QString LoanDetailPage::termsLine(bool html) const {
    const Loan& l = bundle_->loan;
    const auto esc = [html](const QString& s) { return html ? s.toHtmlEscaped() : s; };
    QString out =
        esc(formatMoney(l.principal_cents) + QStringLiteral(" at ") + rateLabel(l.annual_rate_pct) +
            QStringLiteral(" · ") + QString::number(l.term_months) +
            QStringLiteral(" months · payment ") + formatMoney(l.payment_cents));
    if (l.escrow_enabled) {
        const Cents now = escrowNow(*bundle_, asOf_);
        const QString total = formatMoney(l.payment_cents + now);
        out += esc(QStringLiteral(" + ") + formatMoney(now) + QStringLiteral(" escrow = ")) +
               (html ? QStringLiteral("<b>") + esc(total) + QStringLiteral("</b>") : total);
    }
    return out + esc(QStringLiteral(" · ") + l.day_count);
}

// Works everything out again from bundle_: the as-of snapshot for the cards and ledger, a
// projection for the payoff date, and a separate computation at the quote date.
void LoanDetailPage::render() {
    if (!bundle_) return;
    const LoanBundle& b = *bundle_;
    const Loan& l = b.loan;
    const bool escrowOn = l.escrow_enabled != 0;
    const LoanSnapshot snap = loanSnapshot(b, asOf_);
    const LoanState& st = snap.state;

    // The title is rich text, so the borrower's name is escaped; the loan number follows in muted,
    // normal weight.
    title_->setText(l.borrower_name.toHtmlEscaped() +
                    QStringLiteral(" <span style=\"color:%1; font-weight:400;\">%2</span>")
                        .arg(style::css(style::color::muted), loanNumber(l.id)));
    // Blank address parts are skipped. City and state are joined with a comma and the zip is added
    // after a space, so "City", "ST", "12345" gives "City, ST 12345". A zip alone trims to just
    // the zip.
    QStringList place;
    for (const QString& part : {l.address1, l.address2})
        if (!part.trimmed().isEmpty()) place << part;
    QStringList cityState;
    if (!l.city.trimmed().isEmpty()) cityState << l.city;
    if (!l.state.trimmed().isEmpty()) cityState << l.state;
    QString town = cityState.join(QStringLiteral(", "));
    if (!l.zip.trimmed().isEmpty()) town = QString(town + QLatin1Char(' ') + l.zip).trimmed();
    if (!town.isEmpty()) place << town;
    QString addressLine = place.join(QStringLiteral(" · "));
    if (!l.phone.trimmed().isEmpty())
        addressLine += (addressLine.isEmpty() ? QStringLiteral("· ") : QStringLiteral(" · ")) +
                       formatPhone(l.phone);
    address_->setText(addressLine);
    address_->setVisible(!addressLine.isEmpty());
    terms_->setText(termsLine(true));

    QString latest;
    for (const LoanEvent& e : b.events) latest = std::max(latest, e.date);
    const QString today = todayIso();
    // The jump link appears only when an entry is dated after today, so a future-dated entry can
    // be reached from the default as-of date.
    jump_->setVisible(!latest.isEmpty() && latest > today);
    jump_->setText(QStringLiteral("Jump to latest entry (") + latest + QLatin1Char(')'));

    // Cards.
    cardPrincipal_->setFigure(formatMoney(st.principal));
    // Interest owed is posted interest plus interest accrued since; the small text shows the two
    // parts.
    cardInterest_->setFigure(formatMoney(st.interestDue + st.accruedInterest));
    cardInterest_->setSmallText(formatMoney(st.interestDue) + QStringLiteral(" posted + ") +
                                formatMoney(st.accruedInterest) + QStringLiteral(" accrued"));
    cardPayoff_->setFigure(formatMoney(st.payoffCents));
    cardPayoff_->setSmallText(formatMoney(wholeCents(st.perDiemCents)) + QStringLiteral(" / day"));
    cardDue_->setFigure(formatMoney(snap.due.totalCents));
    // Any past-due amount turns the card into an alert that shows that amount; otherwise the card
    // shows the next due date, or nothing when there is none.
    if (snap.due.pastDueCents > 0) {
        cardDue_->setSmallText(
            QStringLiteral("<span style=\"color:%1;\">%2 past due</span>")
                .arg(style::css(style::color::danger), formatMoney(snap.due.pastDueCents)));
        cardDue_->setAlert(true);
    } else {
        cardDue_->setSmallText(snap.due.dueDate ? QStringLiteral("due ") + *snap.due.dueDate
                                                : QString());
        cardDue_->setAlert(false);
    }
    // The payoff date is the date of the last "payment" line in the projection. It is hidden once
    // the loan is paid off.
    const QList<ScheduleLine> projected = projectLoan(b.terms, b.events, asOf_).lines;
    std::optional<QString> payoffDate;
    for (const ScheduleLine& line : projected)
        if (line.kind == QLatin1String("payment")) payoffDate = line.date;
    // The fifth card shows the escrow balance when escrow is on, and the next due date otherwise.
    if (escrowOn) {
        cardLast_->setTitle(QStringLiteral("Escrow balance"));
        cardLast_->setFigure(formatMoney(snap.escrowBalance));
    } else {
        cardLast_->setTitle(QStringLiteral("Next payment due"));
        cardLast_->setFigure(st.paidOff ? QStringLiteral("Paid off")
                                        : st.nextDueDate.value_or(QStringLiteral("—")));
    }
    cardLast_->setSmallText(payoffDate && !st.paidOff ? QStringLiteral("paid off ") + *payoffDate +
                                                            QStringLiteral(" at this pace")
                                                      : QString());

    warnings_->setText(st.warnings.join(QLatin1Char('\n')));

    // Payoff quote.
    const LoanState qs = computeLoan(b.terms, b.events, quoteDate_);
    quoteFigure_->setText(formatMoney(qs.payoffCents));
    quoteText_->setText(formatMoney(qs.principal) + QStringLiteral(" principal + ") +
                        formatMoney(qs.interestDue + qs.accruedInterest) +
                        QStringLiteral(" interest · ") + formatMoney(wholeCents(qs.perDiemCents)) +
                        QStringLiteral("/day after"));

    // Tabs and table.
    const QString key = tab();
    const bool escrowTab = key == QLatin1String("escrow");
    csv_->setVisible(!escrowTab);
    pdf_->setVisible(!escrowTab);
    stack_->setCurrentIndex(escrowTab ? 1 : 0);
    // A stack is as tall as its tallest page; the hidden one is given no say, so a short ledger
    // is not followed by the escrow panel's height of blank space.
    for (int i = 0; i < stack_->count(); ++i)
        stack_->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == stack_->currentIndex()
                                                                      ? QSizePolicy::Preferred
                                                                      : QSizePolicy::Ignored);
    stack_->updateGeometry();
    // The table rows are cleared while the escrow page shows. The panel is given inputs only when
    // escrow is on; otherwise the off card offers to turn it on.
    if (escrowTab) {
        escrowOff_->setVisible(!escrowOn);
        escrowPanel_->setVisible(escrowOn);
        if (escrowOn) escrowPanel_->setInputs(l, b.events, asOf_, snap.escrowNow);
        model_->setRows({});
    } else {
        const bool ledger = key == QLatin1String("ledger");
        // There are 8 headers without escrow and 10 with it. The ledger adds one more, unlabelled
        // column for the row menu. The figure set runs from column 2 to the last header before
        // that blank column, so escrow on gives figures 2 to 9.
        QStringList headers = {QStringLiteral("Date"), QStringLiteral("Description"),
                               QStringLiteral("Interest"),
                               escrowOn ? QStringLiteral("P&I paid") : QStringLiteral("Payment")};
        if (escrowOn) headers << QStringLiteral("Escrow") << QStringLiteral("Total paid");
        headers << QStringLiteral("To interest") << QStringLiteral("To principal")
                << QStringLiteral("Principal bal.") << QStringLiteral("Interest bal.");
        QSet<int> figures;
        for (int i = 2; i < headers.size(); ++i) figures << i;
        if (ledger) headers << QString();
        model_->setHeaders(headers, figures);

        const QList<ScheduleLine> lines = tableLines();
        QList<TextRow> rows;
        rows.reserve(lines.size() + 1);
        Cents escrowTotal = 0;
        // Escrow is added up here because the schedule totals used below give only interest and
        // paid; the totals row's Total paid is paid plus this sum.
        for (const ScheduleLine& line : lines) {
            TextRow r;
            r.projected = line.projected;
            const Cents escrow = line.escrowCents.value_or(0);
            escrowTotal += escrow;
            r.cells << line.date << line.description << blankIfZero(line.chargeCents)
                    << blankIfZero(line.paymentCents);
            if (escrowOn) r.cells << blankIfZero(escrow) << blankIfZero(line.paymentCents + escrow);
            r.cells << blankIfZero(line.toInterestCents) << blankIfZero(line.toPrincipalCents)
                    << formatCents(line.principalBalance) << formatCents(line.interestBalance);
            if (ledger) r.cells << QString();
            // Only recorded ledger entries carry a key. That key is what the row menu and the
            // delete action read.
            if (ledger && line.eventId) r.key = QString::number(*line.eventId);
            rows << r;
        }
        const ScheduleTotals totals = scheduleTotals(lines);
        TextRow t;
        t.total = true;
        t.cells << QStringLiteral("Totals") << QString() << formatCents(totals.interest)
                << formatCents(totals.paid);
        if (escrowOn) t.cells << formatCents(escrowTotal) << formatCents(totals.paid + escrowTotal);
        // Blanks fill To interest, To principal and the two balances, which have no total.
        t.cells << QString() << QString() << QString() << QString();
        if (ledger) t.cells << QString();
        rows << t;
        model_->setRows(std::move(rows));

        // The ledger's recorded entries carry a Delete in their row menu; the rest have none.
        table_->setRowActions(ledger ? int(headers.size()) - 1 : -1, [this](int row) {
            if (tab() != QLatin1String("ledger") || model_->key(row).isEmpty())
                return QList<RowAction>{};
            return QList<RowAction>{{int(RowActionKind::DeleteEntry), QStringLiteral("Delete"),
                                     QKeySequence(QKeySequence::Delete), true}};
        });
        // Too many figures for the width: the least needed ones are left out of the view, one
        // at a time, rather than two figures stacked in a cell under a two-line heading. The
        // CSV and PDF keep every column.
        const int interestBalance = int(headers.indexOf(QStringLiteral("Interest bal.")));
        const int toInterest = int(headers.indexOf(QStringLiteral("To interest")));
        const int toPrincipal = int(headers.indexOf(QStringLiteral("To principal")));
        QList<int> drop{interestBalance, kFirstFigure};
        if (escrowOn) drop << int(headers.indexOf(QStringLiteral("Total paid")));
        drop << toInterest << toPrincipal;
        stacking_->setPairs({});
        fitter_->setDropOrder(drop);
        fitter_->refit();
    }

    cards_->place();  // the figures' widths may have changed
    status_->setText(l.status == LoanStatus::Closed ? QStringLiteral("Reopen loan")
                                                    : QStringLiteral("Close loan"));
}

// One prompt is created on first use and reused for every confirmation on the page.
void LoanDetailPage::confirm(const ConfirmOptions& options, std::function<void()> action) {
    if (!prompt_) prompt_ = new ConfirmPrompt(this, QStringLiteral("Loan: confirmed"));
    prompt_->ask(options, std::move(action));
}

// The entry is removed only if the user confirms; cancelling changes nothing.
void LoanDetailPage::askDeleteEntry(std::int64_t eventId) {
    ConfirmOptions o;
    o.title = QStringLiteral("Delete this entry?");
    o.confirmLabel = QStringLiteral("Delete");
    o.danger = true;
    o.body = {
        QStringLiteral("Interest and balances after this date will be recalculated. A copy is "
                       "kept in the audit log.")};
    confirm(o, [this, eventId] { deleteEntry(eventId); });
}

// Both message areas are cleared first. On success the bundle is read again so every later balance
// is recalculated; a refusal or failure stays in the error area and the page is not re-read.
void LoanDetailPage::deleteEntry(std::int64_t eventId) {
    error_->clear();
    notice_->clear();
    // loans/payment holds the rule: a payment whose escrow paid a later bill must stay.
    if (tryAction(error_, QStringLiteral("delete the entry"),
                  [&] { deleteLoanEntry(*bundle_, eventId); }))
        reload();
}

// If the delete fails, the page stays with the reason shown. If it succeeds, nothing typed is kept
// and the page goes back to the loan list.
void LoanDetailPage::askDeleteLoan() {
    ConfirmOptions o;
    o.title = QStringLiteral("Delete this loan?");
    o.confirmLabel = QStringLiteral("Delete loan");
    o.danger = true;
    o.body = {
        QStringLiteral("This removes the loan and all its payments. A copy is kept in the audit "
                       "log. To keep the history, use Close loan instead.")};
    confirm(o, [this] {
        try {
            deleteLoan(loanId_);
        } catch (const std::exception& e) {
            error_->setText(failureMessage(e, QStringLiteral("delete the loan")));
            return;
        }
        markAllClean();  // the loan is gone: nothing typed on it can be saved
        if (navigator_) navigator_->navigate(QStringLiteral("/loans"));
    });
}

// A closed loan becomes active and any other status becomes closed. The re-read then updates the
// button's label.
void LoanDetailPage::toggleStatus() {
    error_->clear();
    try {
        setLoanStatus(loanId_, bundle_->loan.status == LoanStatus::Closed ? LoanStatus::Active
                                                                          : LoanStatus::Closed);
    } catch (const std::exception& e) {
        error_->setText(failureMessage(e, QStringLiteral("change the loan status")));
        return;
    }
    reload();
}

// The change sets only enabled. After the re-read, render() sees escrow on and shows the panel in
// place of the off card.
void LoanDetailPage::turnOnEscrow() {
    error_->clear();
    try {
        EscrowSettingsChange c;
        c.enabled = true;
        saveEscrowSettings(loanId_, c);
    } catch (const std::exception& e) {
        error_->setText(failureMessage(e, QStringLiteral("turn on escrow")));
        return;
    }
    reload();
}

// Does nothing on the escrow tab, without a dialog service, or when the save dialog is cancelled.
// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// or a short write leaves any existing file untouched.
void LoanDetailPage::exportCsv() {
    const QString key = tab();
    if (key == QLatin1String("escrow")) return;
    FileDialogs* dialogs = services().dialogs;
    if (!dialogs) return;
    const std::optional<QString> path = dialogs->saveFile(
        QStringLiteral("Export CSV"), csvFileName(bundle_->loan.borrower_name, key),
        QStringLiteral("CSV (*.csv)"));
    if (!path || path->isEmpty()) return;
    error_->clear();
    notice_->clear();
    QSaveFile file(*path);
    const QByteArray bytes = csvText().toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        error_->setText(QStringLiteral("Could not save ") + *path + QStringLiteral(": ") +
                        file.errorString());
        return;
    }
    notice_->setText(QStringLiteral("Saved ") + *path);
}

// busy_ blocks a second PDF while one is being drawn. The header, lines and escrow flag are built
// here and copied into the drawing lambda, which captures nothing from the page. Both the success
// and the failure callbacks clear busy_ and enable the button again. The title follows the tab
// key.
void LoanDetailPage::exportPdf() {
    if (busy_) return;
    const QString key = tab();
    if (key == QLatin1String("escrow")) return;
    const LoanSnapshot snap = loanSnapshot(*bundle_, asOf_);
    ScheduleHeader header;
    header.title = key == QLatin1String("ledger") ? QStringLiteral("Loan ledger")
                   : key == QLatin1String("projected")
                       ? QStringLiteral("Projected amortization schedule")
                       : QStringLiteral("Amortization schedule (as originally written)");
    header.borrower = bundle_->loan.borrower_name;
    header.lines << termsLine(false) + QStringLiteral(" · dated ") + bundle_->loan.origination_date
                 << QStringLiteral("As of ") + asOf_ + QStringLiteral(" · payoff ") +
                        formatMoney(snap.state.payoffCents);
    const QList<ScheduleLine> lines = tableLines();
    const bool escrowOn = bundle_->loan.escrow_enabled != 0;
    error_->clear();
    busy_ = true;
    pdf_->setEnabled(false);
    drawOffThread(
        this, QStringLiteral("print the schedule"),
        [header, lines, escrowOn] {
            return renderSchedule(header, lines, scheduleTotals(lines), escrowOn);
        },
        [this, key](PdfDocument& doc) {
            busy_ = false;
            pdf_->setEnabled(true);
            outputPdf(doc, QStringLiteral("loan-") + key);
        },
        [this](const QString& message) {
            busy_ = false;
            pdf_->setEnabled(true);
            error_->setText(message);
        });
}

// A route parameter that is not a number gives id -1. The route's tab value chooses the starting
// tab, falling back to the ledger.
QWidget* createLoanDetailPage(const RouteRequest& request, Navigator& navigator) {
    bool ok = false;
    const qint64 id = request.param.toLongLong(&ok);
    return new LoanDetailPage(request.path, ok ? id : -1, request.queryValue(QStringLiteral("tab")),
                              &navigator);
}

}  // namespace tallivo
