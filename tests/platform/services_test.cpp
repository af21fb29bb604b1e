/*
 * Checks that appClock() gives the system date when the installed Services are empty, and that a
 * TestEnv's clock replaces it only while that env is in scope.
 */
#include "core/platform/services.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace tallivo;

TEST(Services, ClockFallsBackToSystemWhenNoneInstalled) {
    installServices(Services{});
    EXPECT_EQ(appClock().today(), QDate::currentDate());
    {
        test::TestEnv env;
        env.clock.day = QDate(2024, 2, 29);
        EXPECT_EQ(appClock().today(), QDate(2024, 2, 29));
    }
    EXPECT_EQ(appClock().today(), QDate::currentDate());
}
