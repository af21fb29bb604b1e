/*
 * Checks the route table of the standard router: each listed path matches its own pattern, paths
 * outside the table match nothing, and the query part is split off into the request. A hand-built
 * router is also checked: it picks its first matching row and hands back that row's factory as
 * given.
 */
#include "ui/router.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace tallivo;

TEST(Router, EveryPathOfTheTableMatchesItsOwnRow) {
    const Router router = Router::standard();
    // Each case gives a path, the pattern it must match and the captured :id value, which is empty
    // for fixed paths. Leading zeros stay in the captured value, as "0012" shows.
    const struct {
        const char* route;
        const char* pattern;
        const char* param;
    } cases[] = {
        {"/", "/", ""},
        {"/accounts", "/accounts", ""},
        {"/write-check", "/write-check", ""},
        {"/queue", "/queue", ""},
        {"/transactions", "/transactions", ""},
        {"/loans", "/loans", ""},
        {"/loans/new", "/loans/new", ""},
        {"/loans/payment", "/loans/payment", ""},
        {"/loans/statements", "/loans/statements", ""},
        {"/loans/receipts", "/loans/receipts", ""},
        {"/loans/12", "/loans/:id", "12"},
        {"/loans/7", "/loans/:id", "7"},
        {"/loans/0012", "/loans/:id", "0012"},
        {"/contacts", "/contacts", ""},
        {"/updates", "/updates", ""},
        {"/backup", "/backup", ""},
        {"/paper-config", "/paper-config", ""},
    };
    for (const auto& c : cases) {
        const auto m = router.match(QString::fromLatin1(c.route));
        ASSERT_TRUE(m.has_value()) << c.route;
        EXPECT_EQ(m->pattern, QString::fromLatin1(c.pattern)) << c.route;
        EXPECT_EQ(m->request.param, QString::fromLatin1(c.param)) << c.route;
        EXPECT_EQ(m->request.path, QString::fromLatin1(c.route));
    }
    // There are fifteen patterns, because the seventeen cases use /loans/:id three times.
    EXPECT_EQ(router.patterns().size(), 15);
}

TEST(Router, PathsOutsideTheTableMatchNothing) {
    const Router router = Router::standard();
    // These show that :id takes only ASCII digits, so letters, a sign and non-ASCII digits fail.
    // They also show that matching is case-sensitive and allows no trailing slash, extra segment
    // or missing leading slash.
    for (const char* route : {"/loans/abc", "/loans/", "/loans/12/edit", "/loans/12a", "/loans/-1",
                              "/loans/١٢", "/Accounts", "/accounts/", "/nope", "/write-check/x",
                              "loans/12", "//"}) {
        EXPECT_FALSE(router.match(QString::fromUtf8(route)).has_value()) << route;
    }
}

TEST(Router, QueryParametersReachTheScreenAndDoNotAffectMatching) {
    const Router router = Router::standard();
    // The query and the #top fragment are cut from the path before matching. queryValue returns
    // decoded values, so a%20b comes back as "a b".
    const auto m = router.match(QStringLiteral("/loans/12?tab=ledger&note=a%20b#top"));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->pattern, QStringLiteral("/loans/:id"));
    EXPECT_EQ(m->request.param, QStringLiteral("12"));
    EXPECT_EQ(m->request.path, QStringLiteral("/loans/12"));
    EXPECT_EQ(m->request.queryValue(QStringLiteral("tab")), QStringLiteral("ledger"));
    EXPECT_EQ(m->request.queryValue(QStringLiteral("note")), QStringLiteral("a b"));

    const auto t = router.match(QStringLiteral("/transactions?account=3"));
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->pattern, QStringLiteral("/transactions"));
    EXPECT_EQ(t->request.queryValue(QStringLiteral("account")), QStringLiteral("3"));
}

TEST(Router, FirstMatchingRowWinsAndFactoriesAreHandedOver) {
    Router router;
    int built = 0;
    router.add(QStringLiteral("/loans/new"), [&](const RouteRequest&, Navigator&) {
        ++built;
        return static_cast<QWidget*>(nullptr);
    });
    // This row is added after /loans/new, so /loans/new never reaches it. A null factory is stored
    // and returned as null, as the last check shows.
    router.add(QStringLiteral("/loans/:id"), nullptr);
    const auto m = router.match(QStringLiteral("/loans/new"));
    ASSERT_TRUE(m && m->factory);
    struct Nav : Navigator {
        void navigate(const QString&) override {}
    } nav;
    m->factory(m->request, nav);
    EXPECT_EQ(built, 1);
    EXPECT_FALSE(router.match(QStringLiteral("/loans/5"))->factory);
}
