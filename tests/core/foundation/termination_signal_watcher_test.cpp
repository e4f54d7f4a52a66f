#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>

#include "core/foundation/general_error.h"
#include "core/foundation/termination_signal_watcher.h"
#include "core/foundation/window_interface.h"

namespace {

// A window whose user is not there: a stop request arrives while its box is open.
class WindowStoppedInItsBox : public IMainWindow {
  public:
    WindowStoppedInItsBox() { RegisterMainWindow(this); }
    ~WindowStoppedInItsBox() override { UnregisterMainWindow(this); }
    int showMessageBox(const QString&, const QString&, int) override {
        ++boxes;
        std::raise(SIGTERM);
        return MessageBox::ResultYes;
    }
    int boxes = 0;
};

// After a stop request no box is asked for and a box it interrupted gives the fallback, so no code goes
// on as if a user had answered; the request also reaches the event loop, and the next watcher starts clean.
TEST(TerminationSignalWatcher, StopRequestEndsBoxesAndReachesTheLoop) {
    int presented = 0;
    SetGeneralErrorPresenter([&](const QString&) { ++presented; });
    {
        TerminationSignalWatcher watcher;
        int received = 0;
        QObject::connect(&watcher, &TerminationSignalWatcher::terminationRequested,
                         [&](int signalNumber) { received = signalNumber; });
        WindowStoppedInItsBox window;
        ReportGeneralError("before the stop");
        EXPECT_EQ(presented, 1);
        EXPECT_FALSE(TerminationRequested());

        EXPECT_EQ(ShowMessageBox("Delete?", "Question", MessageBox::YesNo, MessageBox::ResultNo),
                  MessageBox::ResultNo);
        EXPECT_TRUE(TerminationRequested());
        EXPECT_EQ(ShowMessageBox("Again?", "Question", MessageBox::YesNo, MessageBox::ResultCancel),
                  MessageBox::ResultCancel);
        EXPECT_EQ(window.boxes, 1);
        ReportGeneralError("during the stop");
        EXPECT_EQ(presented, 1);

        QElapsedTimer waited;
        waited.start();
        while (received == 0 && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(received, SIGTERM);
    }
    EXPECT_FALSE(TerminationRequested());
    SetGeneralErrorPresenter(nullptr);
}

}  // namespace
