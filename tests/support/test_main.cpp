#include <gtest/gtest.h>

#include <QCoreApplication>

// The entry point of the test programs below the screens: an event loop, no window system.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
