#include <gtest/gtest.h>

#include "gui/common/screen_fit.h"

namespace {

// The main window's first-start size, framed, on the screens operators have; a panel takes 32 px.
struct FitCase {
    QRect client;
    QRect available;
    QRect fitted;
};

TEST(ScreenFitTest, WindowWithItsFrameLiesInTheAvailableArea) {
    const QMargins frame(4, 30, 4, 4);
    const QSize minimum(350, 450);
    const FitCase cases[] = {
        {{4, 30, 994, 802}, {0, 0, 1024, 568}, {4, 30, 994, 534}},
        {{4, 30, 994, 802}, {0, 0, 1280, 768}, {4, 30, 994, 734}},
        {{4, 30, 994, 802}, {0, 32, 1366, 736}, {4, 62, 994, 702}},
        {{4, 30, 994, 802}, {0, 0, 1920, 1048}, {4, 30, 994, 802}},
        // Saved on a larger screen: shrunk and brought back.
        {{1500, 900, 1200, 900}, {0, 0, 1280, 768}, {76, 30, 1200, 734}},
        {{1500, 900, 400, 500}, {0, 0, 1280, 768}, {876, 264, 400, 500}},
        {{-300, -50, 400, 500}, {0, 0, 1280, 768}, {4, 30, 400, 500}},
        // A second screen to the right.
        {{2000, 100, 994, 802}, {1920, 0, 1280, 768}, {2000, 30, 994, 734}},
        // Smaller than the minimum: the minimum, with the title bar on screen.
        {{4, 30, 994, 802}, {0, 0, 320, 400}, {4, 30, 350, 450}},
    };
    for (const FitCase& c : cases) {
        const QRect fitted = FitToArea(c.client, frame, c.available, minimum);
        EXPECT_EQ(fitted, c.fitted) << "screen " << c.available.width() << "x" << c.available.height();
    }
}

TEST(ScreenFitTest, UnknownScreenLeavesTheWindowAlone) {
    EXPECT_EQ(FitToArea({10, 20, 994, 802}, {}, QRect(), {350, 450}), QRect(10, 20, 994, 802));
}

}  // namespace
