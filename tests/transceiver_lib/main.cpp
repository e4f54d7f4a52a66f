#include <gtest/gtest.h>
#include <QCoreApplication>

// The library delivers its callbacks through the creating thread's Qt event queue, so the tests run with
// an application object and pump its events while they wait.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
