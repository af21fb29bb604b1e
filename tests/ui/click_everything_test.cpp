// Every screen of the router over a data file in everyday use (two accounts with register
// entries and queued checks, contacts, loans with payments and escrow), and everything on it a
// user can click: each button and link, each link in a text, each tab, each row action of each
// table. Every click runs to its end, event loop included; a question it raises is answered
// Cancel and a file dialog is cancelled, so nothing is deleted or overwritten; then the route is
// opened afresh for the next click. What a click reveals (a form's buttons, a tab's table) is
// clicked too, one level down.
//
// The sanitizer build (build-asan, scripts/test.sh) runs this too: a click that reads freed
// memory, such as a link whose route refers to strings already gone, stops it there.

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QTabBar>
#include <QThreadPool>
#include <QTimer>
#include <iostream>

#include "loan_payment_support.h"
#include "contacts/contacts.h"
#include "ui/error_guard.h"
#include "ui/router.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/data_table.h"
#include "ui/widgets/modal_layer.h"

namespace tallivo {
namespace {

using test::addCheck;
using test::makeAccount;
using test::makeLoan;
using test::pay;

/// Ids of what the data file holds, for routes that name a record.
struct Seeded {
    qint64 plainLoan = 0;
    qint64 escrowLoan = 0;
    qint64 paidOffLoan = 0;
};

Seeded seed() {
    const qint64 operating =
        makeAccount({.name = QStringLiteral("Operating"), .isDefault = true, .nextCheck = 1001,
                     .opening = 2'500'000});
    const qint64 household =
        makeAccount({.name = QStringLiteral("Household"), .number = QStringLiteral("987654321"),
                     .routing = test::kRoutingB, .nextCheck = 501, .opening = 400'000});
    auto entry = [](qint64 account, EntryType type, const QString& date, const QString& payee,
                    Cents cents) {
        EntryInput in;
        in.accountId = account;
        in.type = type;
        in.date = date;
        in.payee = payee;
        in.amountCents = cents;
        return addEntry(in).id;
    };
    entry(operating, EntryType::Deposit, QStringLiteral("2025-01-03"), QStringLiteral("Rent received"), 180'000);
    entry(operating, EntryType::Withdrawal, QStringLiteral("2025-01-09"), QStringLiteral("Cash"), 20'000);
    entry(operating, EntryType::Ach, QStringLiteral("2025-01-20"), QStringLiteral("Power & Light"), 14'377);
    const qint64 printed = addCheck(operating, QStringLiteral("Acme Hardware"), 45'210,
                                    QStringLiteral("2025-02-01"), QStringLiteral("Shelves")).id;
    markPrinted({printed});
    setCleared(printed, true);
    const qint64 voided = addCheck(operating, QStringLiteral("Wrong Payee"), 9'900,
                                   QStringLiteral("2025-02-03")).id;
    voidEntry(voided, QStringLiteral("Misspelt"));
    addCheck(operating, QStringLiteral("Mary O'Brien"), 125'000, QStringLiteral("2025-02-27"),
             QStringLiteral("February rent"));
    addCheck(operating, QStringLiteral("City Water"), 6'842, QStringLiteral("2025-03-01"));
    addCheck(household, QStringLiteral("Northside School"), 32'500, QStringLiteral("2025-02-28"));
    entry(household, EntryType::Deposit, QStringLiteral("2025-02-15"), QStringLiteral("Paycheck"), 310'000);

    for (const auto& [name, city, phone] :
         {std::tuple{"Acme Hardware", "Springfield", "5551230001"},
          std::tuple{"Mary O'Brien", "Chicago", "5551230002"},
          std::tuple{"City Water", "Springfield", ""}}) {
        Contact c = newContact();
        c.name = QString::fromUtf8(name);
        c.address1 = QStringLiteral("1 Main St");
        c.city = QString::fromUtf8(city);
        c.state = QStringLiteral("IL");
        c.zip = QStringLiteral("62701");
        c.phone = QString::fromUtf8(phone);
        saveContact(c);
    }

    Seeded s;
    s.plainLoan = makeLoan({.borrower = QStringLiteral("Dana Reyes")});
    pay(s.plainLoan, QStringLiteral("2025-02-15"), 86'066);
    pay(s.plainLoan, QStringLiteral("2025-03-14"), 86'066);
    pay(s.plainLoan, QStringLiteral("2025-03-20"), 50'000, LoanEventType::ExtraPrincipal);
    s.escrowLoan = makeLoan({.borrower = QStringLiteral("Lee & Sons"), .principal = 24'000'000,
                             .rate = 5.25, .origination = QStringLiteral("2024-06-01"),
                             .firstPayment = QStringLiteral("2024-07-01"), .term = 360,
                             .payment = 132'530, .escrowMonthly = 31'000});
    for (const char* date : {"2024-07-01", "2024-08-01", "2024-09-03", "2024-10-01"})
        pay(s.escrowLoan, QString::fromLatin1(date), 163'530, LoanEventType::Payment, 31'000);
    pay(s.escrowLoan, QStringLiteral("2024-11-15"), 500'000, LoanEventType::Advance);
    s.paidOffLoan = makeLoan({.borrower = QStringLiteral("Sam Ito"), .principal = 120'000,
                              .rate = 0.0, .origination = QStringLiteral("2024-01-10"),
                              .firstPayment = QStringLiteral("2024-02-10"), .term = 2,
                              .payment = 60'000});
    pay(s.paidOffLoan, QStringLiteral("2024-02-10"), 60'000);
    pay(s.paidOffLoan, QStringLiteral("2024-03-10"), 60'000);
    return s;
}

/// One thing on a screen a user can click, found again by its key on a fresh copy of the screen.
struct Target {
    enum Kind { Button, TextLink, Tab, RowAction } kind;
    QString owner;  ///< object name of the button, label, tab bar or table
    int nth = 0;    ///< among widgets of that kind and name, in the order they are found
    QString what;   ///< the link's href, the tab's index, the row action's label
    QString key() const {
        static const char* const kinds[] = {"button", "link", "tab", "row action"};
        return QString::fromLatin1(kinds[kind]) + u' ' + owner + u'#' + QString::number(nth) +
               (what.isEmpty() ? QString() : u' ' + what);
    }
};

bool insideModalLayer(const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (qobject_cast<const ModalLayer*>(w)) return true;
    return false;
}

/// What a user sees in it and can click right now.
template <class T>
QList<T*> shown(QWidget* screen) {
    QList<T*> out;
    for (T* w : screen->findChildren<T*>())
        if (w->isVisible() && w->isEnabled() && !insideModalLayer(w)) out << w;
    return out;
}

/// A widget's name for a key; Qt's own parts (a line edit's clear button) have none.
QString nameOf(const QObject* o) {
    return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) + u':' +
                                           o->property("text").toString()
                                     : o->objectName();
}

QList<Target> targetsOn(QWidget* screen) {
    QList<Target> out;
    QHash<QString, int> seen;
    auto nth = [&](const QString& k) { return seen[k]++; };
    for (QAbstractButton* b : shown<QAbstractButton>(screen)) {
        // The scroll buttons of a tab bar move the tabs, which are clicked as tabs.
        if (qobject_cast<QTabBar*>(b->parentWidget())) continue;
        const QString name = nameOf(b);
        out << Target{Target::Button, name, nth(QStringLiteral("b") + name), {}};
    }
    static const QRegularExpression href(QStringLiteral("<a\\s+href\\s*=\\s*[\"']([^\"']*)[\"']"));
    for (QLabel* l : shown<QLabel>(screen)) {
        if (l->textFormat() == Qt::PlainText) continue;
        const QString name = nameOf(l);
        const int n = nth(QStringLiteral("l") + name);
        for (const QRegularExpressionMatch& m : href.globalMatch(l->text()))
            out << Target{Target::TextLink, name, n, m.captured(1)};
    }
    for (QTabBar* bar : shown<QTabBar>(screen)) {
        const QString name = nameOf(bar);
        const int n = nth(QStringLiteral("t") + name);
        for (int i = 0; i < bar->count(); ++i)
            if (i != bar->currentIndex() && bar->isTabEnabled(i))
                out << Target{Target::Tab, name, n, QString::number(i)};
    }
    for (DataTable* table : shown<DataTable>(screen)) {
        if (table->rowActionsColumn() < 0 || !table->model() || table->model()->rowCount() == 0)
            continue;
        const QString name = nameOf(table);
        const int n = nth(QStringLiteral("d") + name);
        // The first and the last row: a ledger's first line (the origination) offers less.
        QStringList labels;
        for (int row : {0, table->model()->rowCount() - 1})
            for (const RowAction& a : table->rowActions(row))
                if (!labels.contains(QStringLiteral("row ") + QString::number(row) + u' ' + a.label))
                    labels << QStringLiteral("row ") + QString::number(row) + u' ' + a.label;
        for (const QString& l : labels) out << Target{Target::RowAction, name, n, l};
    }
    return out;
}

template <class T>
T* nthNamed(QWidget* screen, const Target& t) {
    int n = 0;
    for (T* w : shown<T>(screen))
        if (nameOf(w) == t.owner && n++ == t.nth) return w;
    return nullptr;
}

/// Clicks the target on `screen`; false when the screen does not show it.
bool activate(QWidget* screen, const Target& t) {
    switch (t.kind) {
    case Target::Button: {
        QAbstractButton* b = nthNamed<QAbstractButton>(screen, t);
        if (!b) return false;
        b->setFocus();  // what a mouse press gives a button that takes focus
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        return true;
    }
    case Target::TextLink: {
        QLabel* l = nthNamed<QLabel>(screen, t);
        if (!l) return false;
        Q_EMIT l->linkActivated(t.what);
        return true;
    }
    case Target::Tab: {
        QTabBar* bar = nthNamed<QTabBar>(screen, t);
        if (!bar) return false;
        const int i = t.what.toInt();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        return true;
    }
    case Target::RowAction: {
        DataTable* table = nthNamed<DataTable>(screen, t);
        if (!table || !table->model()) return false;
        const QStringList parts = t.what.split(u' ');  // "row", its number, the label
        const int row = parts.value(1).toInt();
        const QString label = parts.mid(2).join(u' ');
        if (row >= table->model()->rowCount()) return false;
        QMenu* menu = table->openRowMenu(row, table->viewport()->mapToGlobal(QPoint(4, 4)));
        if (!menu) return false;
        QAction* action = menu->findChild<QAction*>(QStringLiteral("rowAction:") + label);
        menu->close();
        if (!action) return false;
        action->trigger();
        return true;
    }
    }
    return false;
}

/// Answers whatever a click puts in front of the user the way that changes nothing: Cancel in a
/// confirmation (the blocking ones wait in an event loop of their own, where this timer still
/// runs), Escape in any other panel, closing a menu or a message box.
class Dismisser : public QObject {
public:
    explicit Dismisser(QObject* parent = nullptr) : QObject(parent) {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] { dismiss(); });
        timer_.start();
    }
    QStringList answered;  ///< the titles of the questions answered, for the log

    void dismiss() {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (ModalLayer* layer : top->findChildren<ModalLayer*>()) {
                if (!layer->isOpen()) continue;
                if (auto* confirm = qobject_cast<ConfirmDialog*>(layer)) {
                    answered << confirm->options().title;
                    if (auto* cancel = confirm->findChild<QPushButton*>(QStringLiteral("confirmCancel"))) {
                        cancel->click();
                        continue;
                    }
                }
                answered << layer->objectName();
                QTest::keyClick(layer, Qt::Key_Escape);
            }
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            answered << modal->objectName();
            modal->close();
        }
    }

private:
    QTimer timer_;
};

struct RouteCase {
    const char* name;
    const char* route;  ///< {plain}, {escrow}, {paid} stand for the seeded loans' ids
};

// Every pattern of Router::standard() has at least one row (RoutesCoverTheRouter holds it so).
const RouteCase kRoutes[] = {
    {"Dashboard", "/"},
    {"Accounts", "/accounts"},
    {"WriteCheck", "/write-check"},
    {"Queue", "/queue"},
    {"Register", "/transactions"},
    {"Loans", "/loans"},
    {"NewLoan", "/loans/new"},
    {"AcceptPayment", "/loans/payment"},
    {"AcceptPaymentForLoan", "/loans/payment?loan={escrow}"},
    {"Statements", "/loans/statements"},
    {"StatementsForLoan", "/loans/statements?loan={plain}"},
    {"Receipts", "/loans/receipts"},
    {"ReceiptsForLoan", "/loans/receipts?loan={escrow}"},
    {"LoanDetail", "/loans/{plain}"},
    {"LoanDetailEscrow", "/loans/{escrow}"},
    {"LoanDetailPaidOff", "/loans/{paid}"},
    {"Contacts", "/contacts"},
    {"Updates", "/updates"},
    {"Backup", "/backup"},
    {"PaperConfig", "/paper-config"},
};

/// Where some links must lead (the rest need only lead to a screen).
struct Destination {
    const char* from;    ///< a route of kRoutes
    const char* target;  ///< the object name of the link
    const char* to;
};
const Destination kDestinations[] = {
    {"/loans/{plain}", "linkAcceptPayment", "/loans/payment?loan={plain}"},
    {"/loans/{plain}", "linkStatement", "/loans/statements?loan={plain}"},
    {"/loans/{plain}", "linkReceipts", "/loans/receipts?loan={plain}"},
    {"/loans/{escrow}", "linkAcceptPayment", "/loans/payment?loan={escrow}"},
    {"/loans/{escrow}", "linkStatement", "/loans/statements?loan={escrow}"},
    {"/loans/{escrow}", "linkReceipts", "/loans/receipts?loan={escrow}"},
};

QString routeOf(const char* pattern, const Seeded& s) {
    return QString::fromLatin1(pattern)
        .replace(QStringLiteral("{plain}"), QString::number(s.plainLoan))
        .replace(QStringLiteral("{escrow}"), QString::number(s.escrowLoan))
        .replace(QStringLiteral("{paid}"), QString::number(s.paidOffLoan));
}

QString routeOf(const RouteCase& c, const Seeded& s) { return routeOf(c.route, s); }


class ClickEverything : public ::testing::TestWithParam<RouteCase> {
protected:
    void SetUp() override {
        data = seed();
        route = routeOf(GetParam(), data);
        screen = std::make_unique<test::Screen>(route);
        ASSERT_NE(screen->window->currentScreen(), nullptr) << route.toStdString();
    }

    /// Lets what a click started finish: posted events, deferred deletes, background reads and
    /// work on the thread pool (a backup, a print run).
    void settle() {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(test::waitUntil([&] {
            const QWidget* s = screen->window->currentScreen();
            return QThreadPool::globalInstance()->activeThreadCount() == 0 &&
                   (!s || !s->property("loading").toBool());
        })) << "still busy after a click on " << route.toStdString();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    /// The route's screen as it first shows. A screen that keeps its unsaved work refuses to be
    /// left (the question is answered Cancel), so then the window is built anew.
    QWidget* fresh() {
        QWidget* before = screen->window->currentScreen();
        screen->window->navigate(route);
        settle();
        if (screen->window->currentScreen() == before) {
            screen.reset();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            screen = std::make_unique<test::Screen>(route);
            settle();
        }
        return screen->window->currentScreen();
    }

    /// After a click: the window shows a screen of a route the router knows, and nothing went
    /// to the developer log (an exception that only a guard caught).
    void expectSound(const QString& clicked) {
        const QString where = route + QStringLiteral(" › ") + clicked;
        const QString now = screen->window->currentRoute();
        const std::optional<RouteMatch> m = Router::standard().match(now);
        EXPECT_TRUE(m && m->factory) << where.toStdString() << " went to unknown route \""
                                     << now.toStdString() << '"';
        EXPECT_NE(screen->window->currentScreen(), nullptr)
            << where.toStdString() << " left an empty main area at " << now.toStdString();
        QFile log(developerLogPath());
        if (log.open(QIODevice::ReadOnly)) {
            const QByteArray text = log.readAll();
            EXPECT_TRUE(text.isEmpty()) << where.toStdString() << " logged:\n" << text.toStdString();
            log.close();
            log.remove();
        }
    }

    test::TestEnv env;
    Seeded data;
    QString route;
    std::unique_ptr<test::Screen> screen;
};

TEST_P(ClickEverything, EveryClickRunsToItsEndAndLeavesAScreen) {
    Dismisser dismisser;
    const QString slug = QStringLiteral("click-everything-") + QString::fromLatin1(GetParam().name);
    test::saveScreenshot(screen->window.get(), slug);
    screen->window->resize(960, 640);
    QApplication::processEvents();
    test::saveScreenshot(screen->window.get(), slug + QStringLiteral("-960"));
    screen->window->resize(1200, 800);

    // Row actions and tabs first: a button such as "Print all" may empty a table for good.
    QList<Target> first = targetsOn(fresh());
    std::stable_sort(first.begin(), first.end(),
                     [](const Target& a, const Target& b) { return a.kind > b.kind; });
    ASSERT_FALSE(first.isEmpty()) << route.toStdString() << " shows nothing to click";
    QSet<QString> before;
    for (const Target& f : first) before.insert(f.key());
    QStringList clicked, gone;
    for (const Target& t : first) {
        SCOPED_TRACE(t.key().toStdString());
        QWidget* page = fresh();
        ASSERT_NE(page, nullptr);
        if (!activate(page, t)) {  // an earlier click changed the data (Print all empties the queue)
            gone << t.key();
            continue;
        }
        settle();
        expectSound(t.key());
        clicked << t.key();
        for (const Destination& d : kDestinations) {
            if (routeOf(d.from, data) == route && t.kind == Target::Button &&
                t.owner == QLatin1String(d.target)) {
                EXPECT_EQ(screen->window->currentRoute(), routeOf(d.to, data));
            }
        }

        // One level down: what this click revealed on the same screen.
        if (screen->window->currentScreen() != page || screen->window->currentRoute() != route)
            continue;
        for (const Target& r : targetsOn(page)) {
            if (before.contains(r.key())) continue;
            SCOPED_TRACE(r.key().toStdString());
            QWidget* again = fresh();
            if (!activate(again, t)) break;  // an earlier click changed the data
            settle();
            if (screen->window->currentScreen() != again || !activate(again, r)) continue;
            settle();
            expectSound(t.key() + QStringLiteral(" › ") + r.key());
            clicked << t.key() + QStringLiteral(" › ") + r.key();
        }
    }
    EXPECT_GT(clicked.size(), gone.size()) << "most of what a fresh screen shows is clickable";
    std::cout << route.toStdString() << ": " << clicked.size() << " clicks, "
              << dismisser.answered.size() << " questions answered Cancel\n";
    for (const QString& c : clicked) std::cout << "  " << c.toStdString() << '\n';
    for (const QString& c : gone) std::cout << "  gone after earlier clicks: " << c.toStdString() << '\n';
}

/// The routes the table names cover every screen the router has.
TEST(ClickEverythingRoutes, RoutesCoverTheRouter) {
    const Seeded ids{1, 2, 3};
    QSet<QString> covered;
    for (const RouteCase& c : kRoutes) {
        const std::optional<RouteMatch> m = Router::standard().match(routeOf(c, ids));
        ASSERT_TRUE(m) << c.route;
        covered.insert(m->pattern);
    }
    for (const QString& p : Router::standard().patterns())
        EXPECT_TRUE(covered.contains(p)) << "no route of this test opens " << p.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Routes, ClickEverything, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<RouteCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tallivo
