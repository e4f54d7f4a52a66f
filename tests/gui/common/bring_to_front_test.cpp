#include "gui/common/bring_to_front.h"

#include <gtest/gtest.h>
#include <QWidget>

namespace {

// A window handed over to, or clicked in the tray, is shown un-minimised and keeps being maximised.
TEST(BringToFront, ShowsTheWindowUnminimisedInTheStateItHad) {
    struct Case {
        const char* name;
        Qt::WindowStates before;
        bool shown;
        Qt::WindowStates after;
    };
    const Case cases[] = {
        {"hidden", Qt::WindowNoState, false, Qt::WindowNoState},
        {"minimised", Qt::WindowMinimized, true, Qt::WindowNoState},
        {"minimised from maximised", Qt::WindowMinimized | Qt::WindowMaximized, true, Qt::WindowMaximized},
        {"maximised", Qt::WindowMaximized, true, Qt::WindowMaximized},
    };
    for (const Case& c : cases) {
        QWidget window;
        window.setWindowState(c.before);
        if (c.shown)
            window.show();
        BringToFront(&window);
        EXPECT_TRUE(window.isVisible()) << c.name;
        EXPECT_EQ(window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), c.after) << c.name;
    }
    BringToFront(nullptr);  // a station without a window yet
}

}  // namespace
