/*
 * Tests the main window inside a temporary home. The window is registered only while it exists. It
 * shows non-debug messages in its grid. While it lives, message boxes are answered from a script,
 * and once it is gone the caller's default is returned. Its geometry is saved on close and
 * restored by the next window. Its title, grid headers and message type names come from the
 * dictionary entry chosen by the language setting.
 */
#include <QTableView>

#include <gtest/gtest.h>
#include "alerts/messages_model.h"

#include "alerts/add_message.h"
#include "app/settings.h"
#include "app/station.h"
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
        // Debug messages never reach the grid, which is why the row count below is 2 and not 3.
        AddMessage(mkDebug, "never on screen");
        // The 250-character text is stored cut to 200 characters, as row 1 checks.
        AddMessage(mkWarning, QString(250, 'x'));
        auto* grid = window.findChild<QTableView*>("GridMessages");
        ASSERT_NE(grid, nullptr);
        QAbstractItemModel* m = grid->model();
        ASSERT_EQ(m->rowCount(), 2);
        EXPECT_EQ(m->index(0, MessagesModel::MSGTYPEDESC).data().toString(), "Information");
        EXPECT_EQ(m->index(0, MessagesModel::MSGDESC).data().toString(), "Transceiver connected!");
        EXPECT_EQ(m->index(1, MessagesModel::MSGDESC).data().toString().size(), 200);
        EXPECT_TRUE(grid->isColumnHidden(MessagesModel::IDX));

        // The scripted answer is returned in place of showing a real box, and each box is recorded
        // as "Caption: Text".
        ScriptNextMessageBoxAnswer(MessageBox::ResultNo);
        EXPECT_EQ(ShowMessageBox("Delete the sensor?", "Confirm", MessageBox::YesNo, 0),
                  MessageBox::ResultNo);
        EXPECT_EQ(TakeScriptedMessageBoxes(), QStringList{"Confirm: Delete the sensor?"});
    }
    EXPECT_FALSE(MainWindowExists());
    // With no main window left, ShowMessageBox returns the default it was given, here 5.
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
    // Closing writes the placement to the FORM_MAIN section, so a later window starts at 640x480.
    EXPECT_EQ(ReadIniValue(skInteger, "FORM_MAIN", "WIDTH").toInt(), 640);
    TMainFRM again;
    EXPECT_EQ(again.size(), QSize(640, 480));
}

}  // namespace

namespace {

TEST_F(MainWindowTest, WindowSpeaksTheLanguageOfTheDictionary) {
    writeFile(homePath("vandrelix.dic"),
              "<DICTIONARY><E><NATIVE>Message Type</NATIVE><TRANS><PT-PT>Tipo de mensagem</PT-PT></TRANS></E>"
              "<E><NATIVE>Information</NATIVE><TRANS><PT-PT>Informação</PT-PT></TRANS></E>"
              "<E><NATIVE>Halvern Vandrelix</NATIVE><TRANS><PT-PT>Estação "
              "Vandrelix</PT-PT></TRANS></E></DICTIONARY>");
    // "pt-PT" selects the PT-PT translations from the dictionary written above.
    WriteIniValue(skString, "LANGUAGE", "LANGINDEX", "", "pt-PT");
    Station station;
    TMainFRM window(&station);
    EXPECT_EQ(window.windowTitle(), "Estação Vandrelix");
    auto* grid = window.findChild<QTableView*>("GridMessages");
    EXPECT_EQ(grid->model()->headerData(MessagesModel::MSGTYPEDESC, Qt::Horizontal).toString(),
              "Tipo de mensagem");
    AddMessage(mkInformation, "x");
    EXPECT_EQ(grid->model()->index(0, MessagesModel::MSGTYPEDESC).data().toString(), "Informação");
}

}  // namespace
