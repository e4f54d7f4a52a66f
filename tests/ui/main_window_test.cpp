#include <QTableWidget>
#include <gtest/gtest.h>

#include "alerts/add_message.h"
#include "app/settings.h"
#include "app/window_interface.h"
#include "support/temp_home.h"
#include "ui/message_box_gui.h"
#include "ui/umain.h"

namespace {

class MainWindowTest : public TempHomeTest {};

TEST_F(MainWindowTest, RegisteredWhileItExistsAndShowsMessages) {
    EXPECT_FALSE(MainWindowExists());
    {
        TMainFRM window;
        EXPECT_TRUE(MainWindowExists());
        AddMessage(mkInformation, "Transceiver connected!");
        AddMessage(mkDebug, "never on screen");
        AddMessage(mkWarning, QString(250, 'x'));
        auto* grid = window.findChild<QTableWidget*>("GridMessages");
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->rowCount(), 2);
        EXPECT_EQ(grid->item(0, 1)->text(), "Information");
        EXPECT_EQ(grid->item(0, 2)->text(), "Transceiver connected!");
        EXPECT_EQ(grid->item(1, 2)->text().size(), 200);

        ScriptNextMessageBoxAnswer(MessageBox::ResultNo);
        EXPECT_EQ(ShowMessageBox("Delete the sensor?", "Confirm", MessageBox::YesNo, 0), MessageBox::ResultNo);
        EXPECT_EQ(TakeScriptedMessageBoxes(), QStringList{"Confirm: Delete the sensor?"});
    }
    EXPECT_FALSE(MainWindowExists());
    EXPECT_EQ(ShowMessageBox("x", "y", MessageBox::Ok, 5), 5);
}

TEST_F(MainWindowTest, ClosingSavesThePlacementForTheNextStart) {
    {
        TMainFRM window;
        window.setGeometry(20, 30, 640, 480);
        window.show();
        window.close();
        EXPECT_FALSE(MainWindowExists());
    }
    EXPECT_EQ(ReadIniValue(skInteger, "FORM_MAIN", "WIDTH").toInt(), 640);
    TMainFRM again;
    EXPECT_EQ(again.size(), QSize(640, 480));
}

}  // namespace
