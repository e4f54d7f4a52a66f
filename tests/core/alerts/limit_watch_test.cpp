/*
 * Tests FormatAlertNumber and LimitWatch::CheckLimits for a single sensor with id 7, whose table
 * each test writes before starting the data module. The fixture routes both alert channels to
 * lambdas that record what they were sent and answer with results a test can change between
 * readings. read() passes each value straight to CheckLimits, waits for the alert sender, and
 * records the sensor's warning flag. Tests compare the window entries (text and kind), what each
 * channel got and the flag sequence. A set flag holds back further alerts until a reading comes
 * back inside a margin.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/alerts/alert_sender.h"
#include "core/alerts/limit_watch.h"
#include "core/foundation/clock.h"
#include "core/foundation/display_format.h"
#include "core/store/measure.h"
#include "core/transceiver/packet_intake.h"
#include "support/data_module_fixture.h"
#include "support/recording_window.h"

namespace {

// Values round to two decimals with halves away from zero, and trailing zeros are dropped.
// Anything that rounds to zero shows as "0" with no sign, large values never use an exponent, and
// the locale picks the decimal separator. For example, 20.004999 is below the half and shows "20".
TEST(AlertNumber, RoundsHalvesAwayAndShowsTheShortestForm) {
    const QLocale c = QLocale::c();
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{2.345, "2.35"},           {2.0, "2"},        {-0.5, "-0.5"},
                          {-2.345, "-2.35"},         {0.004, "0"},      {-0.004, "0"},
                          {1234.5, "1234.5"},        {20.004999, "20"}, {1e9, "1000000000"},
                          {-999999999, "-999999999"}};
    for (const auto& k : cases)
        EXPECT_EQ(FormatAlertNumber(k.value, c), k.text) << k.value;
    EXPECT_EQ(FormatAlertNumber(2.5, QLocale(QLocale::Portuguese, QLocale::Portugal)), "2,5");
}

// A sensor table with one sensor whose limits and switches each test sets.
class LimitWatchTest : public DataModuleTest {
  protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        // The lambdas read smsResult and emailResult at each call, so a test can change the
        // answers between readings.
        SetAlertChannels({[this](const QString& text) {
                              smsTexts << text;
                              return smsResult;
                          },
                          [this](const QString& subject, const QString& body) {
                              emailSubjects << subject;
                              emailBodies << body;
                              return emailResult;
                          }});
    }
    void TearDown() override {
        SetAlertChannels({});
        DataModuleTest::TearDown();
    }
    // Always sensor 7, serial 1. The asserted check proves the sensor table loaded before any
    // reading is fed.
    void sensor(const QString& columns, const QString& values) {
        prepareDatabase(kSensorTable + "INSERT INTO sensor (SENSORID, SERIAL, " + columns +
                        ") VALUES (7, 1, " + values + ");");
        startDataModule();
        ASSERT_TRUE(dm->QOnlineSensors.isOpen());
    }
    // Runs readings through the watch as the intake would.
    void read(int measure, std::initializer_list<double> values) {
        for (double v : values) {
            // EnsureWarningRow supplies the row CheckLimits needs. settleAlerts waits for the
            // sender, so the recorded flag reflects what the channels answered.
            station->limitWatch().CheckLimits(7, measure, dm->EnsureWarningRow(7), v);
            settleAlerts();
            flags << dm->GetWarning(7, measure);
        }
    }

    RecordingWindow window;
    QStringList smsTexts, emailSubjects, emailBodies;
    QList<bool> flags;
    // 0 means sent, -1 failed and -4 switched off, as used in the cases below.
    int smsResult = 0;
    int emailResult = 0;
};

// Limits 2 to 8. A reading of 1.0 is shown but not sent, because 1.5 already set the flag. A
// reading of 3.0 keeps the flag. Below-minimum entries have kind 1 and no blanks after the
// numbers.
TEST_F(LimitWatchTest, LowTemperatureSequence) {
    sensor("DESCRIPTION, TEMPERATURE, TEMPERATURE_MIN, TEMPERATURE_MAX", "'Câmara 1', 1, 2, 8");
    read(mTemperature, {1.5, 1.0, 3.0, 4.5, 1.9});
    EXPECT_EQ(
        window.messageTexts(),
        (QStringList{
            "Temperature - Sensor \"Câmara 1\" (7) is below the minimum limit! Value:1.5 Limit:2 Dif:-0.5",
            "Temperature - Sensor \"Câmara 1\" (7) is below the minimum limit! Value:1 Limit:2 Dif:-1",
            "Temperature - Sensor \"Câmara 1\" (7) is below the minimum limit! Value:1.9 Limit:2 Dif:-0.1"}));
    EXPECT_EQ(window.messages[0].kind, 1);
    // Alerts for 1.5 and, after the flag cleared at 4.5 (above 2 + 2), for 1.9.
    EXPECT_EQ(smsTexts, (QStringList{window.messageTexts()[0], window.messageTexts()[2]}));
    EXPECT_EQ(emailBodies.size(), 2);
    EXPECT_EQ(emailSubjects[0], "Halvern Vandrelix");
    EXPECT_EQ(emailBodies[0],
              "Temperature - Sensor \"Câmara 1\" (7) is below the minimum limit!\r\n\r\nValue:1.5\r\nLimit:2"
              "\r\n\r\n\r\n(Warning was also sent to cellphones.)\r\nDif:-0.5");
    EXPECT_EQ(flags, (QList<bool>{true, true, true, false, true}));
}

// 61.234 shows as 61.23 and the difference as 1.23. Above-maximum entries have kind 2. The SMS
// fails, but the e-mail goes out and notes that failure.
TEST_F(LimitWatchTest, HighTextsCarryTwoBlanksBetweenParts) {
    sensor("DESCRIPTION, HUMIDITY, HUMIDITY_MIN, HUMIDITY_MAX", "'Estufa', 1, 40, 60");
    smsResult = -1;
    read(mHumidity, {61.234});
    const QString entry =
        "Humidity - Sensor \"Estufa\" (7) is above the maximum limit! Value:61.23  Limit:60  Dif:1.23";
    EXPECT_EQ(window.messageTexts(), QStringList{entry});
    EXPECT_EQ(window.messages[0].kind, 2);
    EXPECT_EQ(smsTexts, QStringList{entry});
    EXPECT_EQ(emailBodies, QStringList{"Humidity - Sensor \"Estufa\" (7) is above the maximum limit!\r\n\r\n"
                                       "Value:61.23 \r\nLimit:60 \r\n\r\n\r\n(Warning couldn't be sent to "
                                       "cellphones.)\r\nDif:1.23"});
    EXPECT_EQ(flags, QList<bool>{true});  // the e-mail went out
}

// The flag is set when either channel answers 0. An answer of -1 adds the cellphone note to the
// e-mail, while -4 adds none. When both channels fail, or both are off, the flag stays clear.
TEST_F(LimitWatchTest, FlagFollowsWhichChannelWentOut) {
    struct Case {
        int sms, email;
        bool flag;
        const char* note;
    };
    const Case cases[] = {{0, -1, true, "\r\n\r\n\r\n(Warning was also sent to cellphones.)"},
                          {-1, 0, true, "\r\n\r\n\r\n(Warning couldn't be sent to cellphones.)"},
                          {-4, 0, true, ""},
                          {-1, -1, false, "\r\n\r\n\r\n(Warning couldn't be sent to cellphones.)"},
                          {-4, -4, false, ""}};
    sensor("DESCRIPTION, TEMPERATURE, TEMPERATURE_MAX", "'', 1, 30");
    // A failed channel rests for a minute; each case comes after it.
    ManualClock clock(QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    ScopedClock scoped(clock);
    for (const auto& c : cases) {
        clock.advanceSeconds(AlertSender::kRestSeconds);
        // Clears the flag the previous case may have set, so every case starts from a fresh alert.
        dm->SetWarning(7, mTemperature, false);
        smsResult = c.sms;
        emailResult = c.email;
        emailBodies.clear();
        flags.clear();
        read(mTemperature, {31});
        EXPECT_EQ(flags, QList<bool>{c.flag}) << c.sms << " " << c.email;
        // The e-mail channel is called in every case, even one that answers -4, so value(0) always
        // holds a body to compare.
        EXPECT_EQ(emailBodies.value(0),
                  "Temperature - Sensor \"\" (7) is above the maximum limit!\r\n\r\nValue:31 \r\nLimit:30 " +
                      QString(c.note) + "\r\nDif:1");
    }
    // Both channels off: every reading is logged, no flag is ever set.
    clock.advanceSeconds(AlertSender::kRestSeconds);
    // With no flag set, each of the three readings is a new alert attempt, and each one adds a
    // window entry.
    smsResult = emailResult = -4;
    dm->SetWarning(7, mTemperature, false);
    const qsizetype before = window.messages.size();
    flags.clear();
    read(mTemperature, {31, 32, 33});
    EXPECT_EQ(flags, (QList<bool>{false, false, false}));
    EXPECT_EQ(window.messages.size(), size_t(before + 3));
}

// The margins are 5% of each limit: 100 + 5 = 105 and 1000 - 50 = 950. Readings of 105 and 950 sit
// on a margin and keep the flag, while 106 and 949.5 clear it. SMS goes out only for 99 and 1001.
TEST_F(LimitWatchTest, LightClearsOnlyInsideTheFivePercentMargins) {
    sensor("DESCRIPTION, LIGHT, LIGHT_MIN, LIGHT_MAX", "'Sala', 1, 100, 1000");
    struct Case {
        double value;
        bool flagAfter;
    };
    // Set by 99, kept within the margins, cleared strictly between 105 and 950.
    const Case cases[] = {{99, true},   {105, true},  {100, true},   {950, true},
                          {106, false}, {1001, true}, {949.5, false}};
    for (const auto& c : cases) {
        flags.clear();
        read(mLight, {c.value});
        EXPECT_EQ(flags, QList<bool>{c.flagAfter}) << c.value;
    }
    EXPECT_EQ(smsTexts.size(), 2);
}

// Both limits are inclusive: 2.0 and 8.0 give nothing.
TEST_F(LimitWatchTest, ReadingOnALimitIsInRange) {
    sensor("DESCRIPTION, TEMPERATURE, TEMPERATURE_MIN, TEMPERATURE_MAX", "'x', 1, 2, 8");
    read(mTemperature, {2.0, 8.0});
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(smsTexts.isEmpty());
}

TEST_F(LimitWatchTest, SwitchedOffOrUnsetMeasuresStaySilent) {
    // Temperature is switched off (0), humidity has no switch at all, and light's switch is 2, so
    // none of the three is watched.
    sensor("DESCRIPTION, TEMPERATURE, TEMPERATURE_MIN, TEMPERATURE_MAX, HUMIDITY_MIN, LIGHT, LIGHT_MAX",
           "'x', 0, 2, 8, 40, 2, 10");
    read(mTemperature, {-50});  // switch 0
    read(mHumidity, {10});      // switch null
    read(mLight, {500});        // switch 2: only exactly 1 watches
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(smsTexts.isEmpty());
    EXPECT_TRUE(emailBodies.isEmpty());
}

// With no minimum stored, no value is too low, however negative it is. Only 9, above the maximum
// of 8, gives an entry.
TEST_F(LimitWatchTest, OnlyAMaximumNeverGivesLimitMin) {
    sensor("DESCRIPTION, TEMPERATURE, TEMPERATURE_MAX", "'x', 1, 8");
    read(mTemperature, {-1e6, -40, 9});
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].kind, 2);
}

TEST_F(LimitWatchTest, BatteryAlertsOncePerExcursion) {
    // The battery limit is 2 V and clears above 2.1. Packets carry hundredths, e.g. 1.95 V is sent
    // as 195.
    sensor("DESCRIPTION", "'Arca'");  // no switch: the battery is watched all the same
    const QString low = "Battery - Sensor \"Arca\" (7) is below the minimum limit! ";
    struct Case {
        double volts;
        QString entry;  // empty: none
    };
    const Case cases[] = {
        {2.5, ""},
        {1.9, low + "Value:1.9 Limit:2 Dif:-0.1"},     // alert
        {1.95, low + "Value:1.95 Limit:2 Dif:-0.05"},  // logged, held back
        {2.05, ""},                                    // inside the margin: still held back
        {2.2, ""},                                     // above 2.1: cleared
        {1.8, low + "Value:1.8 Limit:2 Dif:-0.2"},     // alert again
    };
    for (const auto& c : cases) {
        window.messages.clear();
        const TransceiverPacket packet{7, 40, 1700000000, mBattery, qint32(std::lround(c.volts * 100))};
        PacketReceived(&packet);
        settleAlerts();
        QStringList entries;  // kind and text
        for (const auto& m : window.messages)
            entries << QString::number(m.kind) + " " + m.text;
        EXPECT_EQ(entries, c.entry.isEmpty() ? QStringList() : QStringList{"1 " + c.entry}) << c.volts;
    }
    EXPECT_EQ(smsTexts, (QStringList{cases[1].entry, cases[5].entry}));
    EXPECT_EQ(emailBodies.size(), 2);
    // Battery readings never enter the online reading table.
    EXPECT_TRUE(dm->TableOnline.isEmpty());  // shown live, never logged
}

// Covers three guards: a row of -1, a sensor missing from the loaded snapshot, and a closed
// database. None of them may log anything.
TEST_F(LimitWatchTest, NothingWithoutDatabaseOrWarningRow) {
    sensor("DESCRIPTION, TEMPERATURE, TEMPERATURE_MAX", "'x', 1, 8");
    LimitWatch& watch = station->limitWatch();
    watch.CheckLimits(7, mTemperature, -1, 50);
    watch.CheckLimits(8, mTemperature, 1, 50);  // not in the snapshot
    dm->CloseDatabase();
    watch.CheckLimits(7, mTemperature, 1, 50);
    EXPECT_TRUE(window.messages.empty());
}

}  // namespace
