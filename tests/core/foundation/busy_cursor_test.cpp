#include <gtest/gtest.h>
#include <QCursor>
#include <QGuiApplication>

#include <future>
#include <thread>

#include "core/foundation/busy_cursor.h"

namespace {

// The configuration dialog's tests show the hourglass; the alert sender's thread must leave the UI
// thread's cursor alone.
TEST(BusyCursor, HourglassOnTheUiThreadOnly) {
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        BusyCursor busy;
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    std::promise<void> made, looked;
    std::thread other([&] {
        BusyCursor busy;
        made.set_value();
        looked.get_future().wait();
    });
    made.get_future().wait();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    looked.set_value();
    other.join();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
