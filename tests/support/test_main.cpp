#include <gtest/gtest.h>

// One application object for the whole run, of the kind the binary's tests need: windows want a widget
// application, reports painted on request threads want fonts (a graphical one), the rest none.
#if defined(TEST_WIDGETS_APPLICATION)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(TEST_GUI_APPLICATION)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
#if defined(TEST_WIDGETS_APPLICATION) || defined(TEST_GUI_APPLICATION)
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
