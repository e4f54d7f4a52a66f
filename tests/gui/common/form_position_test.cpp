/*
 * Checks that a form's saved placement is written to a named section and read back into a widget.
 * RestoreFormPosition keeps the widget's own geometry when the section is absent or was stored for
 * a screen of another size. When the placement holds a maximised state, only that state is
 * applied.
 */
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "core/foundation/settings.h"
#include "gui/common/form_position.h"
#include "support/temp_home.h"

namespace {

class FormPositionTest : public TempHomeTest {
  protected:
    // Stored placements are compared against the primary screen's size. Adding one to both its
    // width and height forces a mismatch.
    QSize screen() const { return QGuiApplication::primaryScreen()->size(); }
};

TEST_F(FormPositionTest, SavedGeometryComesBackOnTheSameScreen) {
    QWidget saved;
    saved.setGeometry(30, 40, 320, 240);
    SaveFormPosition(&saved, "EDITSENSOR");

    QWidget restored;
    restored.setGeometry(0, 0, 100, 100);
    RestoreFormPosition(&restored, "EDITSENSOR");
    EXPECT_EQ(restored.geometry(), QRect(30, 40, 320, 240));
}

TEST_F(FormPositionTest, ScreenOfAnotherSizeInBothDirectionsKeepsTheWindow) {
    SaveFormPlacement("REPORTFORM",
                      FormPlacement{screen().width() + 1, screen().height() + 1, 1, 320, 240, 30, 40});
    QWidget w;
    w.setGeometry(5, 6, 100, 100);
    RestoreFormPosition(&w, "REPORTFORM");
    EXPECT_EQ(w.geometry(), QRect(5, 6, 100, 100));
}

TEST_F(FormPositionTest, MaximizedStateIsRestoredWithoutGeometry) {
    // Only the first value here equals the screen width. The window still comes back maximised,
    // and its geometry is left as it was set.
    SaveFormPlacement("MAIN", FormPlacement{screen().width(), 1, 3, 320, 240, 30, 40});
    QWidget w;
    w.setGeometry(5, 6, 100, 100);
    RestoreFormPosition(&w, "MAIN");
    EXPECT_TRUE(w.windowState().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(w.geometry(), QRect(5, 6, 100, 100));
}

TEST_F(FormPositionTest, AbsentSectionChangesNothing) {
    QWidget w;
    w.setGeometry(5, 6, 100, 100);
    RestoreFormPosition(&w, "MAIN");
    EXPECT_EQ(w.geometry(), QRect(5, 6, 100, 100));
    EXPECT_FALSE(w.isMaximized());
}

}  // namespace
