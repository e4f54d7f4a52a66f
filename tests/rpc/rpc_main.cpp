#include <gtest/gtest.h>
#include <QGuiApplication>

// Reports are painted (PDF) on the server's request threads: fonts need a graphical application.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
