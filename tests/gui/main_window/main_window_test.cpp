/*
 * Drives the main window, TMainFRM, through its named child widgets and public calls, and checks
 * what it shows and stores. The areas covered are the message grid, the saved placement and
 * layout, translation from a dictionary file, theme colours, the page-dependent header and
 * buttons, database and transceiver state, alarm acknowledgement and the alarm count in the title.
 * MainWindowTest adds nothing to TempHomeTest, while MainWindowStationTest builds on
 * DataModuleTest, which supplies station, dm, prepareDatabase and startDataModule/stopDataModule.
 * A window whose settings a later window must read is closed or scoped out first, so what it
 * writes on close is stored before the next one is built.
 */
#include <QTableView>

#include <gtest/gtest.h>
#include "core/foundation/messages_model.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include "core/alerts/alarm_events.h"
#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/foundation/current_user.h"
#include "core/foundation/datetime.h"
#include "core/foundation/settings.h"
#include "core/foundation/settings_keys.h"
#include "core/foundation/window_interface.h"
#include "core/station/station.h"
#include "core/store/data_module.h"
#include "core/transceiver/packet_intake.h"
#include "gui/common/message_box_gui.h"
#include "gui/common/outline_shape.h"
#include "gui/common/theme_colours.h"
#include "gui/common/translator.h"
#include "gui/main_window/acknowledge_dialog.h"
#include "gui/main_window/history_page.h"
#include "gui/main_window/history_view.h"
#include "gui/main_window/live_view.h"
#include "gui/main_window/main_window.h"
#include "support/data_module_fixture.h"
#include "support/fake_transceiver.h"
#include "support/find_child.h"
#include "support/temp_home.h"
#include "support/when_open.h"

namespace {

// Fixture with nothing of its own; homePath and writeFile come from TempHomeTest.
class MainWindowTest : public TempHomeTest {};

// A window registers itself for its lifetime; while it exists, added messages reach GridMessages
// and message boxes can be scripted.
TEST_F(MainWindowTest, RegisteredWhileItExistsAndShowsMessages) {
    EXPECT_FALSE(MainWindowExists());
    {
        TMainFRM window;
        EXPECT_TRUE(MainWindowExists());
        AddMessage(mkInformation, "Transceiver connected!");
        // Debug entries are kept out of the grid, so these three AddMessage calls leave two rows.
        AddMessage(mkDebug, "never on screen");
        // A 250-character text appears cut to 200 characters in the grid, as the size check below
        // expects.
        AddMessage(mkWarning, QString(250, 'x'));
        auto* grid = window.findChild<QTableView*>("GridMessages");
        ASSERT_NE(grid, nullptr);
        QAbstractItemModel* m = grid->model();
        ASSERT_EQ(m->rowCount(), 2);
        EXPECT_EQ(m->index(0, MessagesModel::MSGTYPEDESC).data().toString(), "Information");
        EXPECT_EQ(m->index(0, MessagesModel::MSGDESC).data().toString(), "Transceiver connected!");
        EXPECT_EQ(m->index(1, MessagesModel::MSGDESC).data().toString().size(), 200);
        // The model still has the IDX column; only the view hides it.
        EXPECT_TRUE(grid->isColumnHidden(MessagesModel::IDX));

        // The next box is answered No without appearing, and it is recorded as "caption: text" for
        // TakeScriptedMessageBoxes.
        ScriptNextMessageBoxAnswer(MessageBox::ResultNo);
        EXPECT_EQ(ShowMessageBox("Delete the sensor?", "Confirm", MessageBox::YesNo, 0),
                  MessageBox::ResultNo);
        EXPECT_EQ(TakeScriptedMessageBoxes(), QStringList{"Confirm: Delete the sensor?"});
    }
    // Leaving the scope destroys the window, which unregisters it.
    EXPECT_FALSE(MainWindowExists());
    // With no main window registered, ShowMessageBox returns its last argument, here 5, as the
    // answer.
    EXPECT_EQ(ShowMessageBox("x", "y", MessageBox::Ok, 5), 5);
}

// Closing writes the geometry to the ini file under FORM_MAIN, and a fresh window applies it when
// it is shown.
TEST_F(MainWindowTest, ClosingSavesThePlacementForTheNextStart) {
    {
        TMainFRM window;
        window.setGeometry(20, 30, 640, 480);
        window.show();
        window.close();
        EXPECT_FALSE(MainWindowExists());
    }
    // The check runs after the first window is destroyed, so everything written by close and by
    // the destructor is already stored.
    EXPECT_EQ(ReadIniValue(skInteger, "FORM_MAIN", "WIDTH").toInt(), 640);
    TMainFRM again;
    again.show();  // the layout is restored when the window is shown
    EXPECT_EQ(again.size(), QSize(640, 480));
}

}  // namespace

namespace {

// A dictionary in the home folder plus LANGINDEX pt-PT makes the window translate its title, its
// column headers and the message kinds.
TEST_F(MainWindowTest, WindowSpeaksTheLanguageOfTheDictionary) {
    writeFile(homePath("vandrelix.dic"),
              "<DICTIONARY><E><NATIVE>Message Type</NATIVE><TRANS><PT-PT>Tipo de mensagem</PT-PT></TRANS></E>"
              "<E><NATIVE>Information</NATIVE><TRANS><PT-PT>Informação</PT-PT></TRANS></E>"
              "<E><NATIVE>Halvern Vandrelix</NATIVE><TRANS><PT-PT>Estação "
              "Vandrelix</PT-PT></TRANS></E></DICTIONARY>");
    WriteIniValue(skString, "LANGUAGE", "LANGINDEX", "", "pt-PT");
    Station station;
    // The translated title comes from the station, so this window gets one.
    TMainFRM window(&station);
    EXPECT_EQ(window.windowTitle(), "Estação Vandrelix");
    auto* grid = window.findChild<QTableView*>("GridMessages");
    EXPECT_EQ(grid->model()->headerData(MessagesModel::MSGTYPEDESC, Qt::Horizontal).toString(),
              "Tipo de mensagem");
    // Only the kind column is translated; the message text stays as given.
    AddMessage(mkInformation, "x");
    // The newest row: the station's start-up entries come before it.
    const int last = grid->model()->rowCount() - 1;
    EXPECT_EQ(grid->model()->index(last, MessagesModel::MSGDESC).data().toString(), "x");
    EXPECT_EQ(grid->model()->index(last, MessagesModel::MSGTYPEDESC).data().toString(), "Informação");
}

}  // namespace

namespace {

// Fixture with nothing of its own; station, dm, prepareDatabase and the data module's start and
// stop come from DataModuleTest.
class MainWindowStationTest : public DataModuleTest {};

TEST_F(MainWindowStationTest, FirstStartTakesTheDefaults) {
    startDataModule();
    TMainFRM window(station.get());
    // Layout is restored on show, so the splitter sizes and page values are read after it.
    window.show();
    EXPECT_EQ(Child<QSplitter>(window, "SplitterTop").sizes().value(0), 100);
    EXPECT_EQ(Child<QSplitter>(window, "SplitterMiddle").sizes().value(0), 480);
    EXPECT_EQ(Child<HistoryPage>(window, "PHistory").historySensorId(), -1);
    EXPECT_EQ(Child<HistoryPage>(window, "PHistory").historyMeasure(), 1);
    EXPECT_EQ(Child<HistoryPage>(window, "PHistory").historyStart(), Today());
    EXPECT_EQ(Child<HistoryPage>(window, "PHistory").historyEnd(), Today());
    EXPECT_EQ(Child<QComboBox>(window, "CBPort").currentText(), "1");
    EXPECT_EQ(Child<QComboBox>(window, "CBBaudRate").currentText(), "115200");
    EXPECT_EQ(Child<QLineEdit>(window, "DE_Firmwarepath").text(), homePath("hlvnsc00.hlv"));
    EXPECT_EQ(window.activePage(), MainPage::Main);
    EXPECT_FALSE(window.menuBar()->isVisible());
}

// Values changed through the splitters, HistoryView, the port and baud combos and the firmware
// path are written on close and come back in the next window built on the same station.
TEST_F(MainWindowStationTest, LayoutIsSavedAndRestoredAcrossARestart) {
    // Sensor 7 is seeded so the history selection refers to a row that exists.
    prepareDatabase(kSensorTable +
                    "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION) VALUES (7, 1, 'Estufa');");
    startDataModule();
    {
        TMainFRM window(station.get());
        window.show();
        Child<QSplitter>(window, "SplitterTop").setSizes({160, 500});
        Child<QSplitter>(window, "SplitterMiddle").setSizes({400, 600});
        Child<HistoryView>(window, "HistoryView").setSelectedSensorId(7);
        Child<HistoryView>(window, "HistoryView").setMeasureIndex(2);
        // Start and end are day numbers, the same kind Today() returns.
        Child<HistoryView>(window, "HistoryView").setStartDay(45000);
        Child<HistoryView>(window, "HistoryView").setEndDay(45010);
        Child<QComboBox>(window, "CBPort").setCurrentText("3");
        // A baud rate that does not parse is saved as 115200, as the registry check below
        // confirms.
        Child<QComboBox>(window, "CBBaudRate").setCurrentText("fast");  // not a number: stored as the default
        Child<QLineEdit>(window, "DE_Firmwarepath").setText("/opt/fw/new.hlv");
        window.close();
    }
    // The baud rate is read back from the registry store, not the ini file.
    EXPECT_EQ(ReadRegValue(skInteger, "TRANSCEIVER", "BAUDRATE").toInt(), 115200);
    TMainFRM again(station.get());
    again.show();
    EXPECT_EQ(Child<QSplitter>(again, "SplitterTop").sizes().value(0), 160);
    EXPECT_EQ(Child<QSplitter>(again, "SplitterMiddle").sizes().value(0), 400);
    EXPECT_EQ(Child<HistoryPage>(again, "PHistory").historySensorId(), 7);
    // Measure index 2 comes back as historyMeasure 3, so the page holds the index plus one; the
    // default measure 1 matches index 0.
    EXPECT_EQ(Child<HistoryPage>(again, "PHistory").historyMeasure(), 3);
    EXPECT_EQ(Child<HistoryPage>(again, "PHistory").historyStart(), 45000);
    EXPECT_EQ(Child<HistoryPage>(again, "PHistory").historyEnd(), 45010);
    EXPECT_EQ(Child<HistoryView>(again, "HistoryView").selectedSensorId(), 7);
    EXPECT_EQ(Child<HistoryView>(again, "HistoryView").measureIndex(), 2);
    EXPECT_EQ(Child<QComboBox>(again, "CBPort").currentText(), "3");
    EXPECT_EQ(Child<QComboBox>(again, "CBBaudRate").currentText(), "115200");
    EXPECT_EQ(Child<QLineEdit>(again, "DE_Firmwarepath").text(), "/opt/fw/new.hlv");
}

// Each theme number gives the tab widget and side panel the theme's gradient start as background,
// gives KELShape an outline colour, and puts the start and a shade lightened by 10 into
// ControlBarMenu's style sheet; themes 0 and 5 both give black with the light outline.
TEST_F(MainWindowStationTest, ThemesColourTheFrame) {
    struct Case {
        int theme;
        QRgb start, outline;
    };
    const Case cases[] = {{1, 0xDAD6B6, 0x9A9A9A}, {2, 0x8EB2E6, 0xD1D1D1}, {3, 0xB1C08C, 0x9A9A9A},
                          {4, 0x80848A, 0xD1D1D1}, {0, 0x000000, 0xD1D1D1}, {5, 0x000000, 0xD1D1D1}};
    for (const auto& c : cases) {
        // The setting is written before the window is built, so each case gets a window made under
        // its own theme.
        WriteSetting(kVisualTheme, c.theme);
        TMainFRM window;
        // Masking with 0xFFFFFF drops the alpha byte, so only red, green and blue are compared.
        EXPECT_EQ(Child<QTabWidget>(window, "PC_Main").palette().color(QPalette::Window).rgb() & 0xFFFFFF,
                  c.start)
            << c.theme;
        EXPECT_EQ(Child<QWidget>(window, "PSidePanel").palette().color(QPalette::Window).rgb() & 0xFFFFFF,
                  c.start)
            << c.theme;
        EXPECT_EQ(Child<OutlineShape>(window, "KELShape").outlineColour().rgb() & 0xFFFFFF, c.outline)
            << c.theme;
        const QString sheet = Child<QWidget>(window, "ControlBarMenu").styleSheet();
        EXPECT_TRUE(sheet.contains(QColor(c.start).name())) << c.theme;
        EXPECT_TRUE(sheet.contains(Lighten(QColor(c.start), 10).name())) << c.theme;
    }
    EXPECT_EQ(themeOf(4).toolbarText, QColor(Qt::white));
    // By these expectations, Lighten with 10 raises each channel and stops at 255: 0 becomes 10,
    // 100 becomes 106, and 255 stays 255.
    EXPECT_EQ(Lighten(QColor(0, 100, 255), 10), QColor(10, 106, 255));
    EXPECT_EQ(Lighten(QColor(0xDA, 0xD6, 0xB6), 10), QColor(0xDB, 0xD7, 0xB8));
}

// The menu bar's style sheet is painted, not only set: its top row has the theme's gradient start.
TEST_F(MainWindowStationTest, MenuBarPaintsTheThemeGradient) {
    WriteSetting(kVisualTheme, 2);
    TMainFRM window;
    // A fixed size keeps the bar wide enough to sample a point 4 px in from its right end.
    window.resize(1280, 800);
    window.show();
    const QWidget& bar = Child<QWidget>(window, "ControlBarMenu");
    // The top-row point is mapped into window coordinates because the grabbed image is of the
    // whole window.
    const QPoint corner = bar.mapTo(&window, QPoint(bar.width() - 4, 0));
    const QColor top = window.grab().toImage().pixelColor(corner);
    const QColor start = themeOf(2).gradientStart;
    // The summed red, green and blue difference may be at most 12, for example 4 off on each
    // channel.
    EXPECT_LE(std::abs(top.red() - start.red()) + std::abs(top.green() - start.green()) +
                  std::abs(top.blue() - start.blue()),
              12)
        << top.name().toStdString();
}

// ShowPage sets the active page; on the three non-Main pages checked the header frame shows, the
// insert, delete, edit and refresh buttons show only on Sensors and Areas, and LDescHader takes
// the page's caption.
TEST_F(MainWindowStationTest, HeaderAndRecordButtonsFollowThePage) {
    TMainFRM window;
    // isVisible is only true for a shown window, so the window is shown before the visibility
    // checks.
    window.show();
    struct Case {
        MainPage page;
        bool header, records;
        const char* caption;
    };
    const Case cases[] = {{MainPage::Transceiver, true, false, "Transceiver"},
                          {MainPage::Sensors, true, true, "Sensors"},
                          {MainPage::Areas, true, true, "Areas"},
                          {MainPage::Main, false, false, "Main"}};
    for (const auto& c : cases) {
        window.ShowPage(c.page);
        EXPECT_EQ(window.activePage(), c.page);
        EXPECT_EQ(Child<QFrame>(window, "PHeader").isVisible(), c.header) << c.caption;
        for (QToolButton* b :
             {&Child<QToolButton>(window, "BTN_Insert"), &Child<QToolButton>(window, "BTN_Delete"),
              &Child<QToolButton>(window, "BTN_Edit"), &Child<QToolButton>(window, "BTN_Refresh")})
            EXPECT_EQ(b->isVisible(), c.records) << c.caption;
        EXPECT_EQ(Child<QLabel>(window, "LDescHader").text(), c.caption);
    }
}

// The icon label's stateIcon property is 1 while the database is connected and 0 after it closes;
// each change also logs a message.
TEST_F(MainWindowStationTest, DatabaseStateShowsAndIsLogged) {
    startDataModule();
    TMainFRM window(station.get());
    window.show();
    // Processing events lets pending updates reach the labels before they are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(Child<QLabel>(window, "IDatabase").property("stateIcon").toInt(), 1);
    EXPECT_EQ(Child<QLabel>(window, "LDBOnOff").text(), "Database On");
    // Returns a default Entry on an empty log, so back() is never called on an empty vector.
    auto lastEntry = [&] {
        const auto& entries = Child<MessagesModel>(window, "TableMessages").entries();
        return entries.empty() ? MessagesModel::Entry{} : entries.back();
    };
    bool connectedLogged = false;
    // Start-up logs other entries too, so the whole log is scanned rather than only its last
    // entry.
    for (const auto& e : Child<MessagesModel>(window, "TableMessages").entries())
        connectedLogged |= e.kind == mkInformation && e.text == "Database connected!";
    EXPECT_TRUE(connectedLogged);
    // Closing the database through the data module flips the icon and label and appends a warning
    // as the last entry.
    dm->CloseDatabase();
    QCoreApplication::processEvents();
    EXPECT_EQ(Child<QLabel>(window, "IDatabase").property("stateIcon").toInt(), 0);
    EXPECT_EQ(Child<QLabel>(window, "LDBOnOff").text(), "Database Off");
    EXPECT_EQ(lastEntry().kind, int(mkWarning));
    EXPECT_EQ(lastEntry().text, "Database disconnected!");
    dm->OpenDatabase();
    QCoreApplication::processEvents();
    EXPECT_EQ(Child<QLabel>(window, "IDatabase").property("stateIcon").toInt(), 1);
    EXPECT_EQ(lastEntry().text, "Database connected!");
}

TEST_F(MainWindowStationTest, TransceiverStateAndPageFollowTheLink) {
    // The fake is installed before the data module starts, and the window then reports the link as
    // on (stateIcon 3).
    FakeTransceiver& fake = FakeTransceiver::install();
    startDataModule();
    TMainFRM window(station.get());
    window.show();
    window.ShowPage(MainPage::Transceiver);
    EXPECT_EQ(Child<QLabel>(window, "ITransceiver").property("stateIcon").toInt(), 3);
    EXPECT_EQ(Child<QLabel>(window, "LTransOnOff").text(), "Transceiver On");
    EXPECT_EQ(Child<QPushButton>(window, "BTN_TransOnOff").text(), "Disconnect");
    // While linked, the port cannot be changed and the communications test is allowed.
    EXPECT_FALSE(Child<QComboBox>(window, "CBPort").isEnabled());
    EXPECT_TRUE(Child<QPushButton>(window, "BTN_TestComs").isEnabled());
    Child<QPushButton>(window, "BTN_TransOnOff").click();  // the user switches it off
    // The click reaches the fake, which records -1 as its link state, and the controls switch
    // back: stateIcon 2, Connect, port editable, firmware update off.
    EXPECT_EQ(fake.linkState, -1);
    EXPECT_EQ(Child<QLabel>(window, "ITransceiver").property("stateIcon").toInt(), 2);
    EXPECT_EQ(Child<QLabel>(window, "LTransOnOff").text(), "Transceiver Off");
    EXPECT_EQ(Child<QPushButton>(window, "BTN_TransOnOff").text(), "Connect");
    EXPECT_TRUE(Child<QComboBox>(window, "CBPort").isEnabled());
    EXPECT_FALSE(Child<QPushButton>(window, "BTN_UpdateFirmware").isEnabled());
    // The window is closed before the fake is removed from the station's link.
    window.close();
    FakeTransceiver::uninstall(&station->link());
}

}  // namespace

namespace {

// Column widths set in GridMessages are saved to Browser.xml under the settings base and restored
// after a restart, even when the headers are translated.
TEST_F(MainWindowStationTest, MessageGridLayoutSurvivesARestartAndALanguageChange) {
    {
        TMainFRM window;
        window.show();
        Child<QTableView>(window, "GridMessages").setColumnWidth(MessagesModel::MSGTIME, 91);
        Child<QTableView>(window, "GridMessages").setColumnWidth(MessagesModel::MSGTYPEDESC, 177);
        window.close();
    }
    // The saved file must hold the grid's entry before the restart is tried.
    ASSERT_TRUE(readFile(settingsBase() + "/Halvern Vandrelix/Browser.xml").contains("GRID_239174323"));
    writeFile(homePath("vandrelix.dic"),
              "<DICTIONARY><E><NATIVE>Message Type</NATIVE><TRANS><PT-PT>Tipo de mensagem</PT-PT></TRANS></E>"
              "</DICTIONARY>");
    WriteIniValue(skString, "LANGUAGE", "LANGINDEX", "", "pt-PT");
    WriteSetting(kLastRunVersion, Station::GetExeVersion());  // not an upgrade: the layouts are kept
    startDataModule();
    TMainFRM again(station.get());
    again.show();
    EXPECT_EQ(Child<QTableView>(again, "GridMessages").columnWidth(MessagesModel::MSGTIME), 91);
    EXPECT_EQ(Child<QTableView>(again, "GridMessages").columnWidth(MessagesModel::MSGTYPEDESC), 177);
    // Restoring saved widths still leaves IDX hidden.
    EXPECT_TRUE(Child<QTableView>(again, "GridMessages").isColumnHidden(MessagesModel::IDX));
}

}  // namespace

namespace {

// Three packets for each of two sensors, 10 s apart and starting 60 s ago, give two live grid rows
// and three chart points per sensor.
TEST_F(MainWindowStationTest, ReadingsReachTheLiveGridAndTheChart) {
    prepareDatabase(kSensorTable +
                    "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION) VALUES (101, 1, 'Estufa');"
                    "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION) VALUES (102, 2, 'Câmara');");
    startDataModule();
    TMainFRM window(station.get());
    window.show();
    ASSERT_NE(window.findChild<LiveView*>("LiveView"), nullptr);
    const qint64 now = DateTimeToUnixSeconds(DateTimeFromQt(Now()));
    for (int i = 0; i < 3; ++i) {
        for (int sensor : {101, 102}) {
            // For i = 2 the raw value is 2000 + 10 * 2 = 2020, which the chart holds as 20.2, so
            // raw values are divided by 100.
            const TransceiverPacket p{sensor, 40, now - 60 + i * 10, 0, 2000 + 10 * i};
            PacketReceived(&p);
        }
    }
    QAbstractItemModel* grid = Child<LiveView>(window, "LiveView").GridOnline->model();
    // GridOnline has one row per sensor, not one per packet.
    ASSERT_EQ(grid->rowCount(), 2);
    const auto& tables = Child<LiveView>(window, "LiveView").ChartTables();
    // Both chart tables must exist before their sizes are read.
    ASSERT_TRUE(tables[1] && tables[2]);
    EXPECT_EQ(tables[1]->size(), 3u);
    EXPECT_EQ(tables[2]->size(), 3u);
    EXPECT_DOUBLE_EQ(tables[2]->back().VALUE, 20.2);
}

// An alarm raised in one run is reloaded at the next start; the rebuilt log has a row for it,
// LAlarms counts it, and acknowledging from the grid stores the user and comment in alarm_event.
TEST_F(MainWindowStationTest, AlarmsOpenAtStartAreShownCountedAndAcknowledgedFromTheGrid) {
    prepareDatabase(kSensorTable +
                    "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, TEMPERATURE_MAX)"
                    " VALUES (7, 1, 'Câmara 1', 1, 8);");
    startDataModule();
    // Raw 1000 is 10.0 on the divide-by-100 scale, which is above TEMPERATURE_MAX 8, so an alarm
    // opens.
    const TransceiverPacket hot{7, 40, 1700000000, 0, 1000};
    PacketReceived(&hot);
    // The message log of the last run is gone; the alarm is not.
    stopDataModule();
    startDataModule();
    TMainFRM window(station.get());
    window.show();
    MessagesModel& messages = Child<MessagesModel>(window, "TableMessages");
    int row = -1;
    // Keeps the last row with an unacknowledged alarm; rows without one give 0.
    for (int r = 0; r < messages.rowCount(); ++r) {
        if (messages.unacknowledgedAlarmAt(r) != 0)
            row = r;
    }
    ASSERT_GE(row, 0);
    EXPECT_TRUE(
        messages.entries()[size_t(row)].text.startsWith("Temperature - Sensor \"Câmara 1\" (7) is above"));
    EXPECT_EQ(Child<QLabel>(window, "LAlarms").text(), "Unacknowledged alarms: 1");

    // Cancel and a blank name store nothing; the name is the logged-in user's until changed.
    WhenOpen<AcknowledgeDialog>([](AcknowledgeDialog& form) {
        EXPECT_EQ(form.EUser->text(), CurrentUserName());
        form.BTNCancel->click();
    });
    // Emitting the view's doubleClicked signal runs the same handler a user's double click would.
    emit Child<QTableView>(window, "GridMessages").doubleClicked(messages.index(row, MessagesModel::MSGDESC));
    WhenOpen<AcknowledgeDialog>([](AcknowledgeDialog& form) {
        form.EUser->setText("  ");
        // A blank name raises a box, answered OK here, and the dialog stays open for a second try.
        ScriptNextMessageBoxAnswer(MessageBox::ResultOk);
        form.BTNOk->click();
        EXPECT_TRUE(form.isVisible());
        form.EUser->setText("ana");
        form.EComment->setText("porta fechada");
        form.BTNOk->click();
    });
    emit Child<QTableView>(window, "GridMessages").doubleClicked(messages.index(row, MessagesModel::MSGDESC));
    // Only the blank-name warning was shown; cancelling showed no box.
    EXPECT_EQ(TakeScriptedMessageBoxes(),
              QStringList{"Acknowledge alarm: Enter who acknowledges the alarm."});
    EXPECT_EQ(messages.unacknowledgedAlarmAt(row), 0);
    EXPECT_EQ(Child<QLabel>(window, "LAlarms").text(), "Unacknowledged alarms: 0");
    EXPECT_EQ(rows("SELECT ACK_USER, ACK_COMMENT FROM alarm_event"),
              (QList<QVariantList>{{QString("ana"), QString("porta fechada")}}));

    EXPECT_EQ(messages.index(row, MessagesModel::ACKBY).data().toString(), "ana");
    // The excursion goes on: its readings come into the alarm's row, still acknowledged.
    const int shown = messages.rowCount();
    // Raw 1100 gives 11, still above 8, so the open excursion takes the reading into its existing
    // row: the reading count becomes 2, the latest value 11, and the acknowledgement stays.
    const TransceiverPacket hotter{7, 41, 1700000060, 0, 1100};
    PacketReceived(&hotter);
    EXPECT_EQ(messages.rowCount(), shown);
    EXPECT_EQ(messages.index(row, MessagesModel::READINGS).data().toInt(), 2);
    // EditRole yields the number itself rather than the displayed text.
    EXPECT_EQ(messages.index(row, MessagesModel::LATEST).data(Qt::EditRole).toDouble(), 11);
    EXPECT_EQ(messages.index(row, MessagesModel::ACKBY).data().toString(), "ana");

    // Next run: the acknowledged excursion goes on, and its new row knows who acknowledged it.
    const qint64 alarmId = messages.entries()[size_t(row)].alarmId;
    window.close();
    stopDataModule();
    startDataModule();
    TMainFRM next(station.get());
    next.show();
    MessagesModel& nextMessages = Child<MessagesModel>(next, "TableMessages");
    // A new hot reading after the restart must show the acknowledgement kept in the database.
    const TransceiverPacket still{7, 42, 1700000120, 0, 1200};
    PacketReceived(&still);
    int alarmRows = 0;
    for (int r = 0; r < nextMessages.rowCount(); ++r) {
        if (nextMessages.entries()[size_t(r)].alarmId != alarmId)
            continue;
        ++alarmRows;
        EXPECT_EQ(nextMessages.unacknowledgedAlarmAt(r), 0);
        EXPECT_EQ(nextMessages.index(r, MessagesModel::ACKBY).data().toString(), "ana");
    }
    EXPECT_GE(alarmRows, 1);
}

}  // namespace

namespace {

// The window must fit the available screen area both on a first start, when its designed height
// would overflow the test screen, and when its saved placement was made on a larger screen.
TEST_F(MainWindowTest, FirstStartAndAPlacementFromALargerScreenFitTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    {
        TMainFRM window;
        window.show();
        // The designed size is larger than the test screen: the status bar must stay on it.
        EXPECT_LT(window.height(), 802);
        // frameGeometry includes the window frame, so the whole window must lie inside the
        // available area.
        EXPECT_TRUE(available.contains(window.frameGeometry())) << window.frameGeometry().height();
    }
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // Every value is built from this screen's size or available area plus a margin, so the
    // placement cannot fit as stored.
    SaveFormPlacement("MAIN", FormPlacement{screen.width(), screen.height() + 200, 1, available.width() + 300,
                                            available.height() + 200, available.right() - 100, 40});
    TMainFRM window;
    window.show();
    EXPECT_TRUE(available.contains(window.frameGeometry())) << window.frameGeometry().x();
    // The window is brought inside the screen without being maximised.
    EXPECT_FALSE(window.isMaximized());
}

// The title gains a count of open alarms after an em dash, singular for one and plural for more,
// and loses it at zero; acknowledging through AlarmEvents directly updates it as well.
TEST_F(MainWindowStationTest, TitleCountsTheUnacknowledgedAlarms) {
    prepareDatabase(kSensorTable +
                    "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, TEMPERATURE, TEMPERATURE_MAX)"
                    " VALUES (7, 1, 'Câmara 1', 1, 8), (8, 2, 'Câmara 2', 1, 8);");
    startDataModule();
    TMainFRM window(station.get());
    window.show();
    EXPECT_EQ(window.windowTitle(), "Halvern Vandrelix");
    const TransceiverPacket hot7{7, 40, 1700000000, 0, 1000};
    const TransceiverPacket hot8{8, 40, 1700000000, 0, 1000};
    PacketReceived(&hot7);
    EXPECT_EQ(window.windowTitle(), "Halvern Vandrelix — 1 unacknowledged alarm");
    PacketReceived(&hot8);
    EXPECT_EQ(window.windowTitle(), "Halvern Vandrelix — 2 unacknowledged alarms");

    AlarmEvents& alarms = station->alarmEvents();
    const std::vector<AlarmEvent> open = alarms.Unacknowledged();
    ASSERT_EQ(open.size(), 2u);
    // Acknowledging with an empty comment succeeds, and the title drops to the one alarm still
    // open.
    ASSERT_TRUE(alarms.Acknowledge(open[0].id, "ana", QString()));
    EXPECT_EQ(window.windowTitle(), "Halvern Vandrelix — 1 unacknowledged alarm");
    ASSERT_TRUE(alarms.Acknowledge(open[1].id, "ana", QString()));
    EXPECT_EQ(window.windowTitle(), "Halvern Vandrelix");
}

}  // namespace
