/*
 * Checks the station's transceiver link against FakeTransceiver, which records the port, speed,
 * link state, clear and add calls and commits, and answers with results each test sets. Every test
 * seeds the sensor table, starts the data module, then drives the link through start-up, the
 * sensor-list update, port settings, the connect button, reconnection and the port list.
 * RecordingWindow collects journal entries, message boxes, states and page updates. Installing the
 * fake before startDataModule makes start-up itself use it, while installing it into the running
 * link gives a fake with empty records under a link already started.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QSqlTableModel>
#include <QTest>

#include "core/foundation/settings.h"
#include "core/transceiver/port_map.h"
#include "core/transceiver/transceiver_link.h"
#include "support/data_module_fixture.h"
#include "support/fake_transceiver.h"
#include "support/recording_window.h"

namespace {

// Three sensors: 30 enabled with DELETED 0, 10 disabled with DELETED 1, and 20, whose NULL DELETED
// counts as enabled, so every push is expected as {30, 20}.
const QString kSensors = kSensorTable +
                         "INSERT INTO sensor (SENSORID, SERIAL, DELETED) VALUES (30, 1, 0);"
                         "INSERT INTO sensor (SENSORID, SERIAL, DELETED) VALUES (10, 2, 1);"
                         "INSERT INTO sensor (SENSORID, SERIAL, DELETED) VALUES (20, 3, NULL);";

class TransceiverLinkTest : public DataModuleTest {
  protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        // The seed goes in after the base set-up and before any test starts the data module.
        prepareDatabase(kSensors);
    }
    void TearDown() override {
        DataModuleTest::TearDown();
        FakeTransceiver::uninstall();
    }
};

TEST_F(TransceiverLinkTest, StartConnectsFromSettingsAndPushesTheListTwoSecondsLater) {
    // Port 3 and 57600 bauds differ from the fallbacks (port 1, 115200) seen in other tests, so
    // reaching the fake proves start reads the settings.
    WriteRegValue(skInteger, "TRANSCEIVER", "PORT", 3);
    WriteRegValue(skInteger, "TRANSCEIVER", "BAUDRATE", 57600);
    // Installed before start so the start-up connection goes through the fake.
    FakeTransceiver& fake = FakeTransceiver::install();
    startDataModule();
    EXPECT_EQ(fake.linkState, 0);
    EXPECT_EQ(fake.port, 3);
    EXPECT_EQ(fake.baud, 57600);
    EXPECT_NE(fake.packetProc, nullptr);
    // The list is not sent at once: a 2000 ms timer is armed and nothing is committed yet.
    EXPECT_TRUE(station->link().TimerUpdateSensors.isActive());
    EXPECT_EQ(station->link().TimerUpdateSensors.interval(), 2000);
    EXPECT_EQ(fake.commits, 0);
    // Waits up to 5 s for the timer; exactly one commit and an inactive timer afterwards show a
    // single push with no rearm.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fake.commits > 0; }, 5000));
    EXPECT_EQ(fake.commits, 1);
    EXPECT_EQ(fake.added, (QList<int>{30, 20}));  // in CODE order, the disabled sensor left out
    EXPECT_TRUE(station->link().AwaitingReply);   // the timed update shows the acknowledgement
    EXPECT_FALSE(station->link().TimerUpdateSensors.isActive());
    stopDataModule();
    // -2 marks a destroyed port, unlike -1 for a merely closed one.
    EXPECT_EQ(fake.linkState, -2);  // shutdown destroys the port
}

TEST_F(TransceiverLinkTest, StartWithThePortFailingJournalsItAndPushesNothing) {
    FakeTransceiver& fake = FakeTransceiver::install();
    // An open result of 5 leaves the link closed, arms no list timer and commits nothing.
    fake.openResult = 5;
    // No window exists during start-up, so no box can be shown: the failure must reach the journal.
    RecordingWindow log;
    // The recorder is no longer the main window but still collects the journal, so start-up runs
    // without a window while its entries stay checkable.
    UnregisterMainWindow(&log);
    int boxesAsked = 0;
    // A window that only counts message boxes; the comma expression bumps the counter and answers
    // 0.
    struct BoxCounter : IMainWindow {
        int* asked;
        explicit BoxCounter(int* a) : asked(a) {}
        int showMessageBox(const QString&, const QString&, int) override { return ++*asked, 0; }
    };
    startDataModule();
    EXPECT_EQ(fake.linkState, -1);
    EXPECT_FALSE(station->link().TimerUpdateSensors.isActive());
    EXPECT_EQ(fake.commits, 0);
    EXPECT_EQ(log.messageTexts().filter("Waiting for the transceiver").size(), 1)
        << log.messageTexts().join('\n').toStdString();
    // The same failure with a window shows its box: the quiet start is the window's absence, not a lost
    // report.
    BoxCounter window(&boxesAsked);
    // Registered only around the click, so the count comes from this one failed open.
    RegisterMainWindow(&window);
    // openResult is still 5, so this connect fails again and shows its box.
    station->link().BTN_TransOnOffClick("1", "115200");
    UnregisterMainWindow(&window);
    EXPECT_EQ(boxesAsked, 1);
}

// clearAnswer fails the clear step and commitAnswer the commit step. Traced: clear 8 returns -1
// and adds nothing; clear 0 with commit 8 returns 8 after adding {30, 20}; both 0 return 0 and
// clear SensorListPending.
TEST_F(TransceiverLinkTest, UpdateSensorsListPaths) {
    struct Case {
        const char* name;
        bool quiet;
        int clearAnswer, commitAnswer;
        int result;
        const char* message;  // Information entry, empty for none
        bool box;
        bool pendingAfter;
    };
    // The same not-responding text goes to the journal when quiet and to a Warning box when loud.
    const Case cases[] = {
        {"loud success", false, 0, 0, 0, "Update Transceiver sensors list.", false, false},
        {"quiet success", true, 0, 0, 0, "Update Transceiver sensors list.", false, false},
        {"commit refused", true, 0, 8, 8, "Error updating Transceiver sensors list.", false, true},
        {"quiet not responding", true, 8, 0, -1,
         "Update Transceiver sensors list:\r\nTransceiver is not responding!", false, true},
        {"loud not responding", false, 8, 0, -1, "", true, true},
    };
    startDataModule();
    for (const auto& c : cases) {
        // A new fake per case, so its clears, adds and commits start empty.
        FakeTransceiver& fake = FakeTransceiver::install(&station->link());
        fake.clearAnswer = c.clearAnswer;
        fake.commitAnswer = c.commitAnswer;
        TransceiverLink& link = station->link();
        // Both flags are forced true first so each case shows whether UpdateSensorsList clears or
        // keeps them.
        link.SensorListPending = true;
        link.AwaitingReply = true;
        RecordingWindow window(station.get());
        EXPECT_EQ(station->link().UpdateSensorsList(c.quiet), c.result) << c.name;
        // The sequence of clear calls is the same in every case, whatever the fake answers.
        EXPECT_EQ(fake.clears, (QList<int>{0, 0, 1})) << c.name;
        EXPECT_EQ(window.messageTexts(), c.message[0] ? QStringList{c.message} : QStringList{}) << c.name;
        EXPECT_EQ(window.boxes.size(), c.box ? 1u : 0u) << c.name;
        if (c.box) {
            EXPECT_EQ(window.boxes[0].text,
                      "Update Transceiver sensors list:\r\nTransceiver is not responding!");
            EXPECT_EQ(window.boxes[0].caption, "Warning");
        }
        // Any failure keeps SensorListPending true; only success clears it.
        EXPECT_EQ(link.SensorListPending, c.pendingAfter) << c.name;
        // Sensors are added whenever the clear step succeeded, even if the commit is then refused.
        EXPECT_EQ(fake.added, c.clearAnswer == 0 ? (QList<int>{30, 20}) : QList<int>{}) << c.name;
        // A quiet update clears the flag, so its acknowledgement shows nothing; a loud one raises it.
        EXPECT_EQ(link.AwaitingReply, !c.quiet && c.clearAnswer == 0) << c.name;
    }
}

TEST_F(TransceiverLinkTest, UpdateSensorsListNeedsTheDatabase) {
    FakeTransceiver& fake = FakeTransceiver::install();
    startDataModule();
    dm->CloseDatabase();
    // With the database closed the update returns -1 before any call to the transceiver.
    EXPECT_EQ(station->link().UpdateSensorsList(true), -1);
    EXPECT_TRUE(fake.clears.isEmpty());
}

// Stored settings 4 and 9600 replace a port below 1 or a speed of 0. Traced: (0, 19200) and (-3,
// 19200) give 4/9600, and (2, 0) also gives 4/9600, so a bad speed drops the given port too.
TEST_F(TransceiverLinkTest, SetPortValuesTakesStoredValuesForAPortBelowOne) {
    WriteRegValue(skInteger, "TRANSCEIVER", "PORT", 4);
    WriteRegValue(skInteger, "TRANSCEIVER", "BAUDRATE", 9600);
    startDataModule();
    FakeTransceiver& fake = FakeTransceiver::install(&station->link());
    // New values are taken only on a closed link.
    fake.linkState = -1;
    struct Case {
        int port, baud, usedPort, usedBaud;
    };
    const Case cases[] = {{2, 19200, 2, 19200}, {0, 19200, 4, 9600}, {-3, 19200, 4, 9600}, {2, 0, 4, 9600}};
    for (const auto& c : cases) {
        EXPECT_EQ(station->link().SetPortValues(c.port, c.baud), 0);
        EXPECT_EQ(fake.port, c.usedPort);
        EXPECT_EQ(fake.baud, c.usedBaud);
    }
    // A port setting refused by the library gives -1.
    fake.setPortResult = 3;
    EXPECT_EQ(station->link().SetPortValues(2, 19200), -1);
    fake.setPortResult = 0;
    fake.linkState = 0;  // only a closed link takes new values
    EXPECT_EQ(station->link().SetPortValues(2, 19200), -1);
    // Without a port object the call also gives -1.
    FakeTransceiver::uninstall(&station->link());
    EXPECT_EQ(station->link().SetPortValues(2, 19200), -1);
}

// The button toggles: with no port object it creates and opens one, an open link is closed, a
// closed one is reopened from the two text boxes.
TEST_F(TransceiverLinkTest, ConnectButtonFollowsTheLinkState) {
    startDataModule();
    FakeTransceiver& fake = FakeTransceiver::install(&station->link());
    RecordingWindow window(station.get());
    window.page = MainPage::Transceiver;
    // No port object: the whole start.
    station->link().BTN_TransOnOffClick("7", "9600");
    EXPECT_EQ(fake.createCalls, 1);
    EXPECT_EQ(fake.linkState, 0);
    // Open: close it; the after-close event refreshes state and page.
    window.messages.clear();
    station->link().BTN_TransOnOffClick("7", "9600");
    EXPECT_EQ(fake.linkState, -1);
    EXPECT_EQ(window.messageTexts(), QStringList{"Transceiver disconnected!"});
    // The after-close event reports false to the transceiver page.
    EXPECT_EQ(window.pageUpdates.back(), false);
    // Closed: the boxes' values, with fallbacks for text that is not a number.
    station->link().BTN_TransOnOffClick("x", "fast");
    EXPECT_EQ(fake.port, 1);
    EXPECT_EQ(fake.baud, 115200);
    EXPECT_EQ(fake.linkState, 0);
    EXPECT_EQ(window.messageTexts().back(), "Transceiver connected!");
    EXPECT_EQ(window.states.back(), true);
    // A port that does not open: one warning box.
    station->link().BTN_TransOnOffClick("", "");
    fake.openResult = 5;
    window.boxes.clear();
    // openResult 5 makes the open fail, and exactly one box reports it.
    station->link().BTN_TransOnOffClick("2", "9600");
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, "Error opening the Transceiver port.");
}

TEST_F(TransceiverLinkTest, TestCommunicationsAndFirmware) {
    startDataModule();
    FakeTransceiver& fake = FakeTransceiver::install(&station->link());
    RecordingWindow window;
    bool& AwaitingReply = station->link().AwaitingReply;
    // Testing communications raises AwaitingReply and commits once.
    station->link().BTN_TestComsClick();
    EXPECT_TRUE(AwaitingReply);
    EXPECT_EQ(fake.commits, 1);

    // Reset so the missing-file call shows it leaves the flag alone.
    AwaitingReply = false;
    station->link().BTN_UpdateFirmwareClick(homePath("missing.hlv"));  // a missing file does nothing at all
    EXPECT_TRUE(fake.firmwarePath.isEmpty());
    EXPECT_FALSE(AwaitingReply);
    EXPECT_TRUE(window.boxes.empty());

    writeFile(homePath("fw.hlv"), "image");
    // A nonzero firmware result of 25 still sets AwaitingReply but shows one error box.
    fake.firmwareResult = 25;
    station->link().BTN_UpdateFirmwareClick(homePath("fw.hlv"));
    EXPECT_EQ(fake.firmwarePath, homePath("fw.hlv"));
    EXPECT_TRUE(AwaitingReply);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, "Error updating Transceiver firmware!");
}

// Ports are numbered from 1 over ttyUSB and ttyACM devices in name order: ttyACM0 is 1, ttyUSB0 2,
// ttyUSB1 3; ttyS0 and null get no number. A link ports/COMn under the home adds port n while its
// target exists, so COM7 gives 7 and the dangling COM9 nothing.
TEST_F(TransceiverLinkTest, PortListHoldsLinkedAndUsbPorts) {
    const QString dev = homePath("dev");
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0", "null"})
        writeFile(dev + "/" + name, "");
    ASSERT_TRUE(QDir().mkpath(homePath("ports")));
    ASSERT_TRUE(QFile::link(dev + "/ttyS0", homePath("ports/COM7")));
    ASSERT_TRUE(QFile::link(homePath("nowhere"), homePath("ports/COM9")));  // a dangling link names nothing
    EXPECT_EQ(FillPortList(dev), (QList<int>{1, 2, 3, 7}));
    // A linked port resolves to the link path, not to its target.
    EXPECT_EQ(ResolvePortDevice(7, dev), homePath("ports/COM7"));
    EXPECT_EQ(ResolvePortDevice(2, dev), dev + "/ttyUSB0");  // name order: ttyACM0, ttyUSB0, ttyUSB1
    EXPECT_EQ(ResolvePortDevice(9, dev), QString());         // a dangling link, and no ninth USB device
    // 4 is past the three USB devices and 0 is below the numbering.
    EXPECT_EQ(ResolvePortDevice(4, dev), QString());
    EXPECT_EQ(ResolvePortDevice(0, dev), QString());
}

// A link whose emulator has gone makes its port absent, as the transceiver library sees it: not listed, and
// not traded for the USB device of the same number.
TEST_F(TransceiverLinkTest, DanglingLinkMakesItsPortAbsent) {
    const QString dev = homePath("dev");
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyACM0"})
        writeFile(dev + "/" + name, "");
    ASSERT_TRUE(QDir().mkpath(homePath("ports")));
    ASSERT_TRUE(QFile::link(homePath("gone"), homePath("ports/COM2")));
    // The dangling COM2 keeps ttyUSB0 from taking number 2 without being listed itself, so the
    // list is {1, 3} and 3 still resolves to ttyUSB1.
    EXPECT_EQ(FillPortList(dev), (QList<int>{1, 3}));
    EXPECT_EQ(ResolvePortDevice(2, dev), QString());
    EXPECT_EQ(ResolvePortDevice(3, dev), dev + "/ttyUSB1");

    // With its target created the link counts again, and port 2 resolves to it.
    writeFile(homePath("gone"), "");  // the link leads somewhere again
    EXPECT_EQ(FillPortList(dev), (QList<int>{1, 2, 3}));
    EXPECT_EQ(ResolvePortDevice(2, dev), homePath("ports/COM2"));
}

}  // namespace

namespace {

// Adds 300 sensors, 1001 to 1300, in one transaction; the 43 multiples of 7 (1001 to 1295) are
// disabled, so 257 of them must follow 30 and 20, in ascending order.
TEST_F(TransceiverLinkTest, EveryEnabledSensorOfALargeTableReachesTheTransceiver) {
    QString script = "BEGIN;";
    QList<int> enabled{30, 20};
    for (int id = 1001; id <= 1300; ++id) {
        const bool disabled = id % 7 == 0;
        script += QString("INSERT INTO sensor (SENSORID, SERIAL, DELETED) VALUES (%1, %1, %2);")
                      .arg(id)
                      .arg(disabled);
        if (!disabled)
            enabled << id;
    }
    prepareDatabase(script + "COMMIT;");
    FakeTransceiver& fake = FakeTransceiver::install();
    startDataModule();
    EXPECT_EQ(station->link().UpdateSensorsList(true), 0);
    EXPECT_EQ(fake.added, enabled);
}

}  // namespace

namespace {

// Counts exact matches, unlike the substring filter used elsewhere.
int Count(const QStringList& texts, const QString& text) {
    return int(texts.count(text));
}

TEST_F(TransceiverLinkTest, ATransceiverAbsentAtStartIsWaitedFor) {
    FakeTransceiver& fake = FakeTransceiver::install();
    // Open result 4: the journal entry names port 1 and a 10000 ms reconnect timer is armed.
    fake.openResult = 4;  // no device behind the port
    RecordingWindow log;
    startDataModule();
    TransceiverLink& link = station->link();
    EXPECT_EQ(log.messageTexts().filter("Waiting for the transceiver").size(), 1)
        << log.messageTexts().join('\n').toStdString();
    EXPECT_TRUE(log.messageTexts().filter("Waiting for the transceiver")[0].startsWith(
        "Transceiver not found on port 1."));
    ASSERT_TRUE(link.TimerReconnect.isActive());
    EXPECT_EQ(link.TimerReconnect.interval(), 10000);
    // Shortened so 100 ms of waiting covers several retries, none of which may add a box or entry.
    link.TimerReconnect.setInterval(20);
    QTest::qWait(100);
    EXPECT_EQ(fake.linkState, -1);  // still absent: tried quietly, no box, no entry
    fake.openResult = 0;
    // Opening now succeeds; the next retry stops the timer, pushes the list and reports the
    // connection once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.linkState == 0; }, 2000));
    EXPECT_FALSE(link.TimerReconnect.isActive());
    EXPECT_EQ(fake.added, (QList<int>{30, 20}));  // the list is pushed on reconnection
    EXPECT_EQ(Count(log.messageTexts(), "Transceiver connected!"), 1);
}

TEST_F(TransceiverLinkTest, ALostTransceiverIsReopenedButTheUsersOffIsKept) {
    FakeTransceiver& fake = FakeTransceiver::install();
    startDataModule();
    TransceiverLink& link = station->link();
    // Shortened before the loss so the reopening comes quickly.
    link.TimerReconnect.setInterval(20);
    ASSERT_EQ(fake.linkState, 0);
    RecordingWindow log(station.get());
    // The device vanishes: the library closes the port and says so.
    fake.linkState = -1;
    fake.afterClose();
    EXPECT_EQ(log.messageTexts(), QStringList{"Transceiver disconnected!"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.linkState == 0; }, 2000));
    EXPECT_EQ(log.messageTexts(), (QStringList{"Transceiver disconnected!", "Transceiver connected!",
                                               "Update Transceiver sensors list."}));
    EXPECT_EQ(fake.port, 1);

    station->link().BTN_TransOnOffClick("1", "115200");  // the user switches it off
    EXPECT_EQ(fake.linkState, -1);
    // Several reconnect intervals pass after the user's switch-off and the link stays closed with
    // no timer.
    QTest::qWait(100);
    EXPECT_EQ(fake.linkState, -1);
    EXPECT_FALSE(link.TimerReconnect.isActive());
}

TEST_F(TransceiverLinkTest, AnInvalidPortOrSpeedIsJournalledAndNotRetried) {
    FakeTransceiver& fake = FakeTransceiver::install();
    // A refused port setting journals one entry naming COM1 and 115200 and arms no reconnect
    // timer, unlike a missing device.
    fake.setPortResult = 3;
    RecordingWindow log;
    startDataModule();
    EXPECT_EQ(log.messageTexts().filter("The transceiver port or speed is not valid: COM1, 115200.").size(),
              1);
    EXPECT_FALSE(station->link().TimerReconnect.isActive());
}

}  // namespace
