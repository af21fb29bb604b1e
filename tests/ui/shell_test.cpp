/*
 * Drives the main window shell end to end: its title, sizes and sidebar entries, the version line,
 * and which sidebar entry is highlighted for a route. It checks that each navigation builds a
 * fresh screen from the router's factory and disposes of the old one. It also covers a factory or
 * a guarded handler that throws. The last two tests start the window on its default route: on
 * first start the database is created, and a file that is not a database shows a load error and is
 * left byte for byte as it was.
 */
#include "support/test_env.h"
#include "ui/error_guard.h"
#include "ui/main_window.h"
#include "ui/sidebar.h"
#include "ui/widgets/card.h"
#include "ui/widgets/message_area.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace tallivo;

namespace {

// Returns an empty array when the file cannot be opened, so a missing log simply fails the
// contains checks that follow.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Only labels currently shown are collected, so the checks below see what the user sees.
QStringList visibleTexts(QWidget* root) {
    QStringList out;
    for (auto* l : root->findChildren<QLabel*>())
        if (l->isVisible()) out << l->text();
    return out;
}

}  // namespace

TEST(Shell, WindowTitleSizeAndSidebarEntries) {
    test::TestEnv env;
    MainWindow w;
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tallivo - local check printing and register"));
    EXPECT_EQ(w.size(), QSize(1200, 800));
    EXPECT_EQ(w.minimumSize(), QSize(960, 640));
    EXPECT_TRUE(w.mainArea()->widgetResizable());

    const QStringList expected = {QStringLiteral("Dashboard"), QStringLiteral("Write Check"),
                                  QStringLiteral("Print Queue"), QStringLiteral("Register"),
                                  QStringLiteral("Loans"), QStringLiteral("Contacts"),
                                  QStringLiteral("Accounts"), QStringLiteral("Paper Config"),
                                  QStringLiteral("Backup"), QStringLiteral("Version & updates")};
    QStringList shown;
    // The comparison with expected relies on findChildren returning the buttons in the sidebar's
    // order.
    for (auto* b : w.sidebar()->findChildren<QPushButton*>()) {
        shown << b->accessibleName();
        // The shown text doubles each ampersand so Qt draws it literally instead of taking it as a
        // shortcut marker, while the accessible name keeps a single one: "Version & updates" is
        // shown as "Version && updates".
        EXPECT_EQ(b->text(), b->accessibleName().replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
    EXPECT_EQ(shown, expected);
    const QStringList texts = visibleTexts(w.sidebar());
    EXPECT_TRUE(texts.contains(QStringLiteral("Tallivo")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Check Printing & Register")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Local data · SQLite")));
}

TEST(Shell, VersionLineAppearsOnlyOnceTheVersionIsKnown) {
    test::TestEnv env;
    MainWindow w;
    w.show();
    auto* version = w.sidebar()->findChild<QLabel*>(QStringLiteral("sidebarVersion"));
    ASSERT_TRUE(version);
    // The application version is global, so it is saved here and restored at the end for the tests
    // that follow.
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    // Starting on a path with no screen still refreshes the version line; an empty version leaves
    // the line hidden.
    w.start(QStringLiteral("/nowhere"));
    EXPECT_FALSE(version->isVisible());
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0.2"));
    w.start(QStringLiteral("/nowhere"));
    EXPECT_TRUE(version->isVisible());
    EXPECT_EQ(version->text(), QStringLiteral("Version 2.0.2"));
    QCoreApplication::setApplicationVersion(saved);
}

TEST(Shell, HighlightFollowsTheExactPath) {
    test::TestEnv env;
    MainWindow w(Router{});  // no screens needed to check the highlight
    w.show();
    // A path is highlighted only when it equals a sidebar entry once the query is dropped. Paths
    // below an entry, such as /loans/12, and unknown paths leave nothing highlighted.
    const struct {
        const char* route;
        const char* highlighted;
    } cases[] = {
        {"/", "/"},
        {"/write-check", "/write-check"},
        {"/transactions?account=2", "/transactions"},
        {"/loans", "/loans"},
        {"/loans/new", ""},
        {"/loans/12", ""},
        {"/loans/payment?loan=3", ""},
        {"/updates", "/updates"},
        {"/nope", ""},
    };
    for (const auto& c : cases) {
        w.navigate(QString::fromLatin1(c.route));
        EXPECT_EQ(w.sidebar()->highlightedPath(), QString::fromLatin1(c.highlighted)) << c.route;
    }
    w.navigate(QStringLiteral("/contacts"));
    test::saveScreenshot(&w, QStringLiteral("shell-contacts-highlighted-empty"));
}

TEST(Shell, EachNavigationBuildsTheScreenAnewAndPassesTheRoute) {
    test::TestEnv env;
    Router router;
    int builds = 0;
    RouteRequest last;
    router.add(QStringLiteral("/queue"), [&](const RouteRequest& r, Navigator&) {
        ++builds;
        last = r;
        auto* page = new QLabel(QStringLiteral("queue"));
        page->setObjectName(QStringLiteral("queuePage"));
        return static_cast<QWidget*>(page);
    });
    router.add(QStringLiteral("/loans/:id"), [&](const RouteRequest& r, Navigator&) {
        last = r;
        return static_cast<QWidget*>(new QLabel(QStringLiteral("loan ") + r.param));
    });
    router.add(QStringLiteral("/backup"), nullptr);
    MainWindow w(router);
    w.show();

    w.navigate(QStringLiteral("/queue"));
    QPointer<QWidget> first = w.currentScreen();
    ASSERT_TRUE(first);
    // The path is the same but the query differs, and the factory still runs again, so builds
    // reaches 2 and the new request carries x=1.
    w.navigate(QStringLiteral("/queue?x=1"));
    EXPECT_EQ(builds, 2);
    EXPECT_NE(w.currentScreen(), first.data());
    EXPECT_EQ(last.queryValue(QStringLiteral("x")), QStringLiteral("1"));
    // The old screen is removed with a deferred delete, and flushing those events is what lets the
    // QPointer turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    w.navigate(QStringLiteral("/loans/12?tab=ledger"));
    EXPECT_EQ(last.param, QStringLiteral("12"));
    EXPECT_EQ(last.queryValue(QStringLiteral("tab")), QStringLiteral("ledger"));
    EXPECT_EQ(qobject_cast<QLabel*>(w.currentScreen())->text(), QStringLiteral("loan 12"));

    // No row matches a non-numeric id, so the main area is left empty.
    w.navigate(QStringLiteral("/loans/abc"));
    EXPECT_EQ(w.currentScreen(), nullptr);
    w.navigate(QStringLiteral("/backup"));  // known path, screen not built
    EXPECT_EQ(w.currentScreen(), nullptr);
    // The route is recorded even though nothing was built.
    EXPECT_EQ(w.currentRoute(), QStringLiteral("/backup"));

    // The sidebar stays usable from an empty main area.
    QTest::mouseClick(w.sidebar()->entryButton(QStringLiteral("/queue")), Qt::LeftButton);
    EXPECT_EQ(w.currentRoute(), QStringLiteral("/queue"));
    // A sidebar click navigates like any other call, so the /queue factory runs a third time.
    EXPECT_EQ(builds, 3);
    EXPECT_EQ(w.sidebar()->highlightedPath(), QStringLiteral("/queue"));
}

TEST(Shell, AScreenMayNavigateFromItsOwnSlot) {
    test::TestEnv env;
    Router router;
    router.add(QStringLiteral("/a"), [](const RouteRequest&, Navigator& nav) {
        auto* page = new QWidget;
        auto* go = new QPushButton(QStringLiteral("go"), page);
        go->setObjectName(QStringLiteral("go"));
        // This slot runs inside the page that the navigation replaces. The flush of deferred
        // deletes below checks that the new screen outlives the old one's removal.
        QObject::connect(go, &QPushButton::clicked, page, [&nav] { nav.navigate(QStringLiteral("/b")); });
        return page;
    });
    router.add(QStringLiteral("/b"), [](const RouteRequest&, Navigator&) { return new QLabel(QStringLiteral("b")); });
    MainWindow w(router);
    w.show();
    w.navigate(QStringLiteral("/a"));
    QTest::mouseClick(w.currentScreen()->findChild<QPushButton*>(QStringLiteral("go")), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(qobject_cast<QLabel*>(w.currentScreen()));
    EXPECT_EQ(w.currentRoute(), QStringLiteral("/b"));
}

TEST(Shell, ErrorsThatNoScreenCatchesGoToTheDeveloperLogOnly) {
    test::TestEnv env;
    Router router;
    // A factory that throws instead of returning a widget; the window must log the error and show
    // no screen.
    router.add(QStringLiteral("/broken"), [](const RouteRequest&, Navigator&) -> QWidget* {
        throw std::runtime_error("screen exploded while drawing");
    });
    router.add(QStringLiteral("/ok"), [](const RouteRequest&, Navigator&) {
        auto* page = new QWidget;
        auto* b = new QPushButton(QStringLiteral("boom"), page);
        b->setObjectName(QStringLiteral("boom"));
        QObject::connect(b, &QPushButton::clicked, page,
                         guarded([] { throw std::runtime_error("handler exploded"); }));
        return page;
    });
    MainWindow w(router);
    w.show();
    // Both failures are written to tallivo.log inside the test environment's config directory.
    const QString log = QDir(env.configDir()).filePath(QStringLiteral("tallivo.log"));

    w.navigate(QStringLiteral("/broken"));
    EXPECT_EQ(w.currentScreen(), nullptr);
    EXPECT_TRUE(readFile(log).contains("screen exploded while drawing"));

    w.navigate(QStringLiteral("/ok"));
    QWidget* screen = w.currentScreen();
    QTest::mouseClick(screen->findChild<QPushButton*>(QStringLiteral("boom")), Qt::LeftButton);
    EXPECT_EQ(w.currentScreen(), screen);  // the screen stays as it was
    EXPECT_TRUE(readFile(log).contains("handler exploded"));
    EXPECT_TRUE(QApplication::topLevelWidgets().size() >= 1);
    // Any visible modal top-level window other than the main one would be a message box, and these
    // errors must not bring one up.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible() && top != &w && top->isModal()) << "a message was shown";
}

TEST(Shell, GuardedPassesSignalArgumentsItCanTake) {
    QString got;
    auto slot = guarded([&](const QString& s) { got = s; });
    // The lambda takes only the leading QString, so the extra 42 is dropped. The no-argument
    // lambda below likewise ignores the true passed to it.
    slot(QStringLiteral("text"), 42);
    EXPECT_EQ(got, QStringLiteral("text"));
    int calls = 0;
    auto noArgs = guarded([&] { ++calls; });
    noArgs(true);
    EXPECT_EQ(calls, 1);
}

TEST(Shell, FirstStartCreatesTheDatabaseFromTheDashboard) {
    test::TestEnv env;
    // The environment starts without a database file, so the file must come from start().
    ASSERT_FALSE(QFile::exists(env.dbPath()));
    MainWindow w;
    w.show();
    // start() with no path opens the default route, the dashboard.
    w.start();
    ASSERT_TRUE(w.currentScreen());
    EXPECT_TRUE(QFile::exists(env.dbPath()));
    // The figures are gathered on a worker; they are there once the screen stops loading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.currentScreen()->property("loading").toBool(); }));
    auto* error = w.currentScreen()->findChild<MessageArea*>(QStringLiteral("errorArea"));
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isVisible()) << error->text().toStdString();
    auto* accounts = w.currentScreen()->findChild<FigureCard*>(QStringLiteral("accountsCard"));
    ASSERT_TRUE(accounts);
    // A new database has no accounts, so the card shows 0.
    EXPECT_EQ(accounts->figure(), QStringLiteral("0"));
    test::saveScreenshot(&w, QStringLiteral("shell-dashboard-first-start"));
}

TEST(Shell, AGarbageDatabaseShowsTheLoadErrorAndIsNotOverwritten) {
    test::TestEnv env;
    QDir().mkpath(env.configDir());
    // The 22-byte phrase repeated 100 times gives 2200 bytes of plain text in place of a database.
    const QByteArray garbage = QByteArray("definitely not sqlite ").repeated(100);
    {
        QFile f(env.dbPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    MainWindow w;
    w.show();
    w.start();
    ASSERT_TRUE(w.currentScreen());
    auto* error = w.currentScreen()->findChild<MessageArea*>(QStringLiteral("errorArea"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(error->text().isEmpty());
    const QString loadError = error->text();
    test::saveScreenshot(&w, QStringLiteral("shell-dashboard-garbage-db"));

    // The shell keeps working, and returning to the screen shows the same failure.
    w.navigate(QStringLiteral("/nope"));
    // Coming back builds the dashboard again, which tries the database again and must report the
    // same error text.
    w.navigate(QStringLiteral("/"));
    auto* again = w.currentScreen()->findChild<MessageArea*>(QStringLiteral("errorArea"));
    EXPECT_EQ(again->text(), loadError);
    // The whole file is compared byte for byte to show that nothing wrote to it.
    EXPECT_EQ(readFile(env.dbPath()), garbage);
}
