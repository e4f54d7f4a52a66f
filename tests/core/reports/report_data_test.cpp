/*
 * Tests the report data layer: strict parsing of id lists, the mapping of MIME types to targets
 * and file names, and how TReportDM fills its parameters and runs the log, graph, values, online
 * and audit reports. The fixture starts the data module and seeds four sensors, one of them
 * deleted. Its helpers store readings, build parameters covering whole days, and reduce a report's
 * log rows to text lines that can be compared. Tests that use TReportDM call SelectReport before
 * PrepareReport and then inspect the row collections it filled. The last tests cover database
 * failures and values runs on several threads that share the sensor_freq table.
 */
#include <gtest/gtest.h>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <thread>

#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"
#include "core/foundation/settings.h"
#include "core/reports/report_engine.h"
#include "core/reports/report_lists.h"
#include "core/reports/report_queries.h"
#include "core/reports/screen_report.h"
#include "support/data_module_fixture.h"

namespace {

// A day of this decade: stored times fall on the hundredths of a day as the slot test expects.
const QDate kDay(2025, 12, 9);

// Goes through QDateTime so a calendar day and a clock time become the stored real time. Seconds
// default to zero.
DateTimeReal At(const QDate& day, int h, int m, int s = 0) {
    return DateTimeFromQt(QDateTime(day, QTime(h, m, s)));
}

// Rounds to the nearest minute before formatting, so a stored time slightly before the minute,
// such as 10:14:52.8, still prints as 10:15.
QString HourMinute(DateTimeReal t) {
    return DateTimeToQt(NearestMinute(t)).toString("hh:mm");
}

class ReportDataTest : public DataModuleTest {
  protected:
    // Seeds sensors whose description order (Armazém, Câmara fria, Estufa Norte, Zeta) differs
    // from their id order. Sensor 12 has frequency 0, and sensor 5 is marked deleted. The ASSERT
    // stops the setup if the module has no database.
    void SetUp() override {
        DataModuleTest::SetUp();
        startDataModule();
        ASSERT_TRUE(dm->isDatabaseConnected());
        exec(
            "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, FREQUENCY, TEMPERATURE_MIN, TEMPERATURE_MAX,"
            " LIGHT_MIN, LIGHT_MAX, HUMIDITY_MIN, HUMIDITY_MAX, DELETED) VALUES"
            " (7, 70, 'Estufa Norte', 4, -10, 40.5, 10, 1000, 20, 90, 0),"
            " (3, 30, 'Armazém', 3, 0, 30, 5, 500, 10, 80, 0),"
            " (12, 120, 'Câmara fria', 0, -30, -5, 0, 100, 30, 95, 0),"
            " (5, 50, 'Zeta', 24, 0, 50, 0, 900, 0, 100, 1)");
    }

    // Because it is an ASSERT inside a void helper, a failure ends only this helper. The message
    // carries the database error and the statement.
    void exec(const QString& sql) {
        QSqlQuery q(dm->Database);
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << "\n" << sql.toStdString();
    }
    // One stored row; returns its id.
    qint64 reading(int sensor, DateTimeReal time, int tipo, double value, int cnt = 4, double min = -1000,
                   double max = 1000) {
        // RSSI is fixed at 40. The min and max defaults act as "not given" markers, so reading(7,
        // t, 2, 55.0) stores min 54 and max 56. An explicit -1000 or 1000 is read the same way.
        QSqlQuery q(dm->Database);
        q.prepare(
            "INSERT INTO sensor_log_values (SENSORID, RSSI, DATAHORA, TIPO, VALOR, CNT, VALOR_MIN, VALOR_MAX)"
            " VALUES (?, 40, ?, ?, ?, ?, ?, ?)");
        q.addBindValue(sensor);
        q.addBindValue(time);
        q.addBindValue(tipo);
        q.addBindValue(value);
        q.addBindValue(cnt);
        q.addBindValue(min == -1000 ? value - 1 : min);
        q.addBindValue(max == 1000 ? value + 1 : max);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        return q.lastInsertId().toLongLong();
    }

    // The fractions show that the report ignores the time of day. With from and to both kDay, the
    // range is kDay + 0.7 to kDay + 0.2, yet rows at 00:00 and 23:59 of kDay are still listed.
    TRepParams params(const QString& sensors, const QString& measures, const QDate& from = kDay,
                      const QDate& to = kDay) {
        TRepParams p;
        p.DataIni = DateFromQt(from) + 0.7;  // only the whole day counts
        p.DataFim = DateFromQt(to) + 0.2;
        p.Sensors = sensors;
        p.Measures = measures;
        return p;
    }
    // The (sensor, time, measure) of each row of a log or values run.
    static QStringList Lines(const TReportDM& report) {
        QStringList lines;
        for (const LogRow& r : report.QReportLog) {
            lines << QStringLiteral("%1 %2 %3 %4")
                         .arg(r.SENSORID)
                         .arg(DateTimeToQt(NearestMinute(*r.TIMEREAL)).toString("dd hh:mm"))
                         .arg(r.TIPO)
                         .arg(r.VALUE_AVG ? QString::number(*r.VALUE_AVG) : "null");
        }
        return lines;
    }
    // Uses a fresh TReportDM each time. EXPECT rather than ASSERT lets a run that lays out nothing
    // still return its (empty) lines.
    QStringList run(int kind, TRepParams p) {
        TReportDM report;
        report.SelectReport(kind);
        EXPECT_NE(report.PrepareReport(p), ReportLayout::None);
        return Lines(report);
    }
};

// Accepted: surrounding spaces are trimmed, a blank text gives an empty list, and negatives and
// the largest 32-bit value pass. Rejected: any separator other than a comma, empty items, signs,
// hex, decimals, values past 2147483647 and inner spaces. The error text starts with the field
// name and a colon and quotes the rejected input.
TEST(ReportLists, OnlyWholeNumbersSeparatedByCommasAreTaken) {
    const QList<std::pair<QString, QList<qint32>>> good = {
        {"7,3", {7, 3}}, {" 7 , 3 ", {7, 3}},          {"", {}}, {"   ", {}}, {"-1", {-1}},
        {"0,2", {0, 2}}, {"2147483647", {2147483647}},
    };
    for (const auto& [text, ids] : good)
        EXPECT_EQ(ParseIdList(text, "Sensors"), ids) << text.toStdString();
    for (const char* bad : {"7;3", "7,", ",7", "7,,3", "1 OR 1=1", "7) union select 1 --", "+7", "0x10",
                            "7.5", "abc", "2147483648", "7 3", "-"}) {
        try {
            ParseIdList(bad, "Sensors");
            ADD_FAILURE() << "taken: " << bad;
        } catch (const ReportParamsError& e) {
            EXPECT_TRUE(e.text().startsWith("Sensors: ")) << e.what();
            EXPECT_TRUE(e.text().contains(bad)) << e.what();
        }
    }
}

// Only exact lowercase MIME strings match a target. Empty, upper-case or space-padded strings all
// fall back to Pdf.
TEST(ReportCatalogue, MimeTypesFileNamesAndIds) {
    const QList<std::pair<QString, ReportTarget>> mimes = {
        {"application/screen", ReportTarget::Screen},
        {"text/html", ReportTarget::Xhtml},
        {"application/vnd.ms-excel", ReportTarget::Xls},
        {"application/pdf", ReportTarget::Pdf},
        {"", ReportTarget::Pdf},
        {"TEXT/HTML", ReportTarget::Pdf},
        {"text/html ", ReportTarget::Pdf},
    };
    for (const auto& [mime, target] : mimes)
        EXPECT_EQ(TargetOfMime(mime), target) << mime.toStdString();
    // Each of these punctuation characters and the space becomes an underscore, while the dot
    // before the extension stays.
    EXPECT_EQ(SafeFileName("a\\b/c:d*e?f\"g<h>i|j&k;l,m^n(o)p-q r.pdf"),
              "a_b_c_d_e_f_g_h_i_j_k_l_m_n_o_p_q_r.pdf");
    // The database path does not exist: selecting a kind and naming files never touch the
    // database.
    TReportDM report("/nonexistent/none.sq3");
    report.SelectReport(1);
    EXPECT_EQ(report.nominalFileName("text/html"), "Sensors_Log.html");
    report.SelectReport(4);
    EXPECT_EQ(report.ReportKind, 4);
    EXPECT_EQ(report.nominalFileName("application/pdf"), "Sensors_Online.pdf");
    EXPECT_EQ(report.nominalFileName("TEXT/HTML"), "Sensors_Online.pdf");
    EXPECT_EQ(report.nominalFileName("application/vnd.ms-excel"), "Sensors_Online.xls");
    // A screen target gets no file name.
    EXPECT_EQ(report.nominalFileName("application/screen"), "");
    report.SelectReport(7);  // unknown: nothing changes
    EXPECT_EQ(report.ReportKind, 4);
    // Kind 0 selects no report, so PrepareReport returns None even with default parameters.
    TReportDM fresh("/nonexistent/none.sq3");
    fresh.SelectReport(0);
    TRepParams p;
    EXPECT_EQ(fresh.PrepareReport(p), ReportLayout::None);
}

// Measure codes 0, 1 and 2 are captioned Temperature, Light and Humidity in code order, whatever
// the input order. An unknown code such as 7 is dropped, and an empty list gives "()". The sensor
// list includes 99, which has no row.
TEST_F(ReportDataTest, ParametersCaptionSensorsAndDefaults) {
    TReportDM report;
    report.SelectReport(1);
    struct Case {
        QString measures, caption;
    };
    for (const Case& c : {Case{"", "()"}, Case{"2,0", "(Temperature, Humidity)"}, Case{"1", "(Light)"},
                          Case{"0,1,2,7", "(Temperature, Light, Humidity)"}}) {
        TRepParams p = params("12,7,3,99", c.measures);
        report.FillReportParams(p);
        EXPECT_EQ(p.MeasuresText, c.caption);
        EXPECT_EQ(report.RepParams->MEASURES, c.caption);
    }
    // By description, then id; an id without a sensor row lists nothing.
    QStringList names;
    for (const SensorRow& s : report.QSensors)
        names << QString::number(s.SENSORID) + " " + s.DESCANSI;
    EXPECT_EQ(names, QStringList({"3 Armazém", "12 Câmara fria", "7 Estufa Norte"}));

    // Empty lists are replaced by "-1", which matches no sensor, so QSensors is left empty.
    TRepParams none = params("", "");
    report.FillReportParams(none);
    EXPECT_EQ(none.Sensors, "-1");
    EXPECT_EQ(none.Measures, "-1");
    EXPECT_TRUE(report.QSensors.empty());

    TRepParams spaced = params(" 7 , 3 ", "0");
    report.FillReportParams(spaced);
    EXPECT_EQ(spaced.Sensors, "7,3");  // what the statements carry: the parsed numbers

    // Both bad lists throw from PrepareReport. The count of 4 afterwards shows the sensor table
    // was left as it was.
    TRepParams bad = params("7) or (1=1", "0");
    EXPECT_THROW(report.PrepareReport(bad), ReportParamsError);
    TRepParams badMeasures = params("7", "0;delete from sensor");
    EXPECT_THROW(report.PrepareReport(badMeasures), ReportParamsError);
    EXPECT_EQ(scalar("select count(*) from sensor").toInt(), 4);
}

// Writes a dictionary and a language setting while the module is stopped; the restart loads them.
// The report title, the measure names and the file name derived from the title all come out
// translated.
TEST_F(ReportDataTest, MeasureNamesAreTheUsersLanguage) {
    stopDataModule();
    writeFile(homePath("vandrelix.dic"),
              "<DICTIONARY><E><NATIVE>Temperature</NATIVE><TRANS><PT-PT>Temperatura</PT-PT></TRANS></E>"
              "<E><NATIVE>Humidity</NATIVE><TRANS><PT-PT>Humidade</PT-PT></TRANS></E>"
              "<E><NATIVE>Sensors Log</NATIVE><TRANS><PT-PT>Registo dos sensores</PT-PT></TRANS></E>"
              "</DICTIONARY>");
    WriteIniValue(skString, "LANGUAGE", "LANGINDEX", "", "pt-PT");
    startDataModule();
    reading(7, At(kDay, 10, 0), 2, 55.5);
    TReportDM report;
    report.SelectReport(1);
    TRepParams p = params("7", "0,2");
    ASSERT_EQ(report.PrepareReport(p), ReportLayout::Rep_SensorsLog);
    EXPECT_EQ(p.MeasuresText, "(Temperatura, Humidade)");
    ASSERT_EQ(report.QReportLog.size(), 1u);
    EXPECT_EQ(report.QReportLog[0].TITULO, "Registo dos sensores");
    EXPECT_EQ(report.QReportLog[0].TIPODESC, "Humidade");
    EXPECT_EQ(report.nominalFileName("text/html"), "Registo_dos_sensores.html");
}

// A screen run counts every row it reads as progress; a cancelled one stops at its first row and lays
// nothing out, which is not an error.
TEST_F(ReportDataTest, ScreenRunsCountTheirRowsAndStopWhenCancelled) {
    // Four temperature readings for sensor 7, at 10:00, 10:15, 10:30 and 10:45.
    for (int m = 0; m < 60; m += 15)
        reading(7, At(kDay, 10, m), 0, 20.0 + m);
    {
        // The manual clock dates the audit entry 11:00 of kDay, inside the report range. The block
        // scope restores the real clock afterwards.
        ManualClock clock(QDateTime(kDay, QTime(11, 0)));
        ScopedClock scoped(clock);
        dm->recordAudit("ana", "Setting EMAIL_HOST", "", "smtp.example.org");
    }
    const ReportInputs inputs{QString(), {}};
    struct Case {
        int kind;
        qint64 rows;
    };
    // Log and graph runs count all four readings. Sensor 7 has frequency 4, so the four readings
    // share the 06:00–12:00 slot and the values run reads one row. The audit trail reads its one
    // entry.
    for (const Case c : {Case{1, 4}, Case{2, 4}, Case{3, 1}, Case{kAuditTrailReport, 1}}) {
        TRepParams p = params("7", "0");
        WorkControl whole;
        const ScreenReport done = RunScreenReport(inputs, c.kind, p, whole);
        EXPECT_EQ(done.outcome, ScreenReport::Outcome::Laid) << c.kind;
        EXPECT_EQ(done.reportKind, c.kind);
        EXPECT_FALSE(done.document.pages.empty()) << c.kind;
        EXPECT_EQ(whole.progress(), c.rows) << c.kind;

        // The work control is cancelled before the run starts, so the run must stop at once and
        // report Cancelled without an error text.
        WorkControl stopped;
        stopped.cancel();
        const ScreenReport cancelled = RunScreenReport(inputs, c.kind, p, stopped);
        EXPECT_EQ(cancelled.outcome, ScreenReport::Outcome::Cancelled) << c.kind;
        EXPECT_TRUE(cancelled.document.pages.empty()) << c.kind;
        EXPECT_TRUE(cancelled.error.isEmpty()) << c.kind;
        EXPECT_LE(stopped.progress(), 1) << c.kind;
    }
}

TEST_F(ReportDataTest, LogRowsTheirComputedColumnsAndDateRanges) {
    const QDate before = kDay.addDays(-1), after = kDay.addDays(1);
    // The readings just before and just after kDay test the range edges. Sensor 5 is not in the
    // chosen list.
    reading(7, At(before, 23, 45), 0, 1.0);
    // The values are cut to two decimals, not rounded: average 21.456 becomes 21.45, min 20.009
    // becomes 20.0, and max 22.999 becomes 22.99. For sensor 3, -3.14159 becomes -3.14 and -4.999
    // becomes -4.99.
    reading(7, At(kDay, 0, 0), 0, 21.456, 12, 20.009, 22.999);
    reading(7, At(kDay, 0, 0), 2, 55.0);
    reading(7, At(kDay, 0, 0), 1, 300.0);
    reading(3, At(kDay, 12, 30), 0, -3.14159, 7, -4.999, -1.001);
    reading(5, At(kDay, 12, 30), 0, 9.0);  // not chosen
    reading(7, At(kDay, 23, 59), 0, 2.0);
    reading(7, At(after, 0, 0), 0, 3.0);

    TReportDM report;
    report.SelectReport(1);
    TRepParams p = params("7,3", "0,2");
    ASSERT_EQ(report.PrepareReport(p), ReportLayout::Rep_SensorsLog);
    // One day is that whole day; by description, time and measure.
    EXPECT_EQ(Lines(report),
              QStringList({"3 09 12:30 0 -3.14", "7 09 00:00 0 21.45", "7 09 00:00 2 55", "7 09 23:59 0 2"}));
    // Index 1 because Armazém (sensor 3) sorts first. A log row carries the count but no
    // frequency, and the limits are text with at least one decimal ("-10.0").
    const LogRow& t = report.QReportLog[1];
    EXPECT_EQ(t.TITULO, "Sensors Log");
    EXPECT_EQ(t.DESCRIPTION, "Estufa Norte");
    EXPECT_EQ(t.TIPODESC, "Temperature");
    EXPECT_EQ(t.CNT, "12");
    EXPECT_EQ(t.FREQUENCY, "");
    EXPECT_EQ(t.TITCNTFREQ, "N. Measures");
    EXPECT_DOUBLE_EQ(*t.VALUE_MIN, 20.0);  // cut, not rounded
    EXPECT_DOUBLE_EQ(*t.VALUE_MAX, 22.99);
    EXPECT_EQ(t.LIM_MIN, "-10.0");
    EXPECT_EQ(t.LIM_MAX, "40.5");
    EXPECT_EQ(*t.DATA, WholeDay(DateFromQt(kDay)));
    EXPECT_EQ(report.QReportLog[2].TIPODESC, "Humidity");
    EXPECT_EQ(report.QReportLog[2].LIM_MIN, "20.0");
    EXPECT_DOUBLE_EQ(*report.QReportLog[0].VALUE_MIN, -4.99);

    // From kDay to the next day, sensor 7 temperature gives 00:00 and 23:59 of kDay plus 00:00 of
    // the next day: 3 rows.
    EXPECT_EQ(run(1, params("7", "0", kDay, after)).size(), 3u);
    // Reversed: no rows, and still a layout (a blank report).
    TReportDM reversed;
    reversed.SelectReport(1);
    TRepParams r = params("7", "0", after, kDay);
    EXPECT_EQ(reversed.PrepareReport(r), ReportLayout::Rep_SensorsLog);
    EXPECT_TRUE(reversed.QReportLog.empty());
    // Light is the measure of any other code.
    EXPECT_EQ(run(1, params("7", "1")), QStringList({"7 09 00:00 1 300"}));
}

// A shutdown stores its readings at the minute it happens (10:14); after a restart the quarter-hourly
// save of 10:15 adds a second row in the same quarter hour, and a stop right after a save can store a
// row in the very minute of that save.
TEST_F(ReportDataTest, ShutdownRowsOffTheQuarterHourKeepTheirMinute) {
    // The counts 60, 56, 4 and 12 are used below to weight the graph point.
    reading(7, At(kDay, 10, 0), 0, 20.0, 60);
    reading(7, At(kDay, 10, 14), 0, 21.0, 56);
    reading(7, At(kDay, 10, 15), 0, 22.0, 4);
    reading(7, At(kDay, 10, 15), 0, 24.0, 12);
    EXPECT_EQ(run(1, params("7", "0")),
              QStringList({"7 09 10:00 0 20", "7 09 10:14 0 21", "7 09 10:15 0 22", "7 09 10:15 0 24"}));
    // Times reach the report cut to 8.64 s: 10:15 arrives as 10:14:52.8, and is shown as the minute saved.
    TReportDM report;
    report.SelectReport(1);
    TRepParams p = params("7", "0");
    report.PrepareReport(p);
    // The stored time of the 10:15 row is below 10:15, yet HourMinute shows it as the minute it
    // was saved.
    EXPECT_LT(*report.QReportLog[2].TIMEREAL, At(kDay, 10, 15));
    EXPECT_EQ(HourMinute(*report.QReportLog[2].TIMEREAL), "10:15");

    // Values, one reading a day (a single slot): the first row stored.
    exec("UPDATE sensor SET FREQUENCY = 1 WHERE SENSORID = 7");
    EXPECT_EQ(run(3, params("7", "0")), QStringList({"7 09 10:00 0 20"}));

    // The graph: one row per minute; the two rows of 10:15 are one point weighted by their counts.
    TReportDM graph;
    graph.SelectReport(2);
    TRepParams g = params("7", "0");
    ASSERT_EQ(graph.PrepareReport(g), ReportLayout::Rep_SensorsGraph);
    ASSERT_EQ(graph.QReportSensorGraph.size(), 3u);
    EXPECT_EQ(HourMinute(graph.QReportSensorGraph[1].TIMEREAL), "10:14");
    EXPECT_EQ(HourMinute(graph.QReportSensorGraph[2].TIMEREAL), "10:15");
    EXPECT_DOUBLE_EQ(graph.QReportSensorGraph[2].v[0].toDouble(), 23.5);
    EXPECT_EQ(graph.QReportSensorGraph[2].c[0].toInt(), 16);
}

TEST_F(ReportDataTest, ValuesReportTakesTheFirstStoredReadingOfEachSlot) {
    // Frequency 4: quarters of the day from 00:00, 06:00, 12:00 and 18:00; the lowest id, not the earliest.
    reading(7, At(kDay, 1, 0), 0, 1.0);
    // Stored after the 01:00 reading, so 01:00 keeps the first slot although it is later. The
    // 12:00–18:00 slot has no reading and gives no row, and the next day's 01:00 appears only when
    // the range includes that day.
    reading(7, At(kDay, 0, 30), 0, 2.0);
    reading(7, At(kDay, 5, 59), 2, 3.0);  // another measure, same slot: still one reading per slot
    reading(7, At(kDay, 6, 0), 0, 4.0);
    reading(7, At(kDay, 11, 0), 0, 5.0);
    reading(7, At(kDay, 18, 0), 0, 6.0);
    reading(7, At(kDay, 23, 59), 0, 7.0);
    reading(7, At(kDay.addDays(1), 1, 0), 0, 8.0);
    EXPECT_EQ(run(3, params("7", "0,2")),
              QStringList({"7 09 01:00 0 1", "7 09 06:00 0 4", "7 09 18:00 0 6"}));
    EXPECT_EQ(run(3, params("7", "0,2", kDay, kDay.addDays(1))),
              QStringList({"7 09 01:00 0 1", "7 09 06:00 0 4", "7 09 18:00 0 6", "7 10 01:00 0 8"}));

    // Frequency 3: 08:05 sits at 0.336, cut to 0.33, so still in the first third; the second starts at
    // 08:09:36 (0.34).
    reading(3, At(kDay, 8, 5), 0, 10.0);
    // Stored after 08:05, so 08:05 stays the first row of the first third.
    reading(3, At(kDay, 2, 0), 0, 11.0);
    reading(3, At(kDay, 8, 9, 36), 0, 12.0);
    reading(3, At(kDay, 16, 4), 0, 13.0);  // 0.669: cut to 0.66, second third
    reading(3, At(kDay, 16, 5), 0, 14.0);  // 0.670: the last third
    EXPECT_EQ(run(3, params("3", "0")),
              QStringList({"3 09 08:05 0 10", "3 09 08:09 0 12", "3 09 16:05 0 14"}));

    // Frequency 0: no slot at all.
    reading(12, At(kDay, 9, 0), 0, -20.0);
    EXPECT_EQ(run(3, params("12", "0")), QStringList());

    TReportDM report;
    report.SelectReport(3);
    TRepParams p = params("3", "0");
    report.PrepareReport(p);
    // Values rows show the sensor's frequency instead of a count, and a different title.
    EXPECT_EQ(report.QReportLog[0].CNT, "");
    EXPECT_EQ(report.QReportLog[0].FREQUENCY, "3");
    EXPECT_EQ(report.QReportLog[0].TITCNTFREQ, "Frequency");
    EXPECT_EQ(report.QReportLog[0].TITULO, "Sensors Values");
    // After a values run, sensor_freq is expected to hold 24 rows.
    EXPECT_EQ(scalar("select count(*), min(freq), max(freq) from sensor_freq").toInt(), 24);
}

// Slots follow the order of the sensor list, not the ids. Sensor 12 still takes slot 2 although it
// has no readings, and slots from 3 on hold kEmptySlotId.
TEST_F(ReportDataTest, GraphSlotsFollowTheListOrder) {
    reading(7, At(kDay, 10, 0), 0, 20.5, 3);
    reading(3, At(kDay, 10, 0), 0, 18.25, 5);
    reading(5, At(kDay, 11, 0), 0, 30.0);  // only an unchosen sensor at 11:00
    reading(7, At(kDay, 12, 0), 0, 21.0);
    reading(7, At(kDay, 12, 0), 2, 60.0);  // another measure: not asked for

    TReportDM three;
    three.SelectReport(2);
    TRepParams p = params("3,7,12", "0");
    ASSERT_EQ(three.PrepareReport(p), ReportLayout::Rep_SensorsGraph);
    EXPECT_EQ(three.GraphSlotIds[0], 3);
    EXPECT_EQ(three.GraphSlotIds[1], 7);
    for (int k = 3; k < kGraphSlots; ++k)
        EXPECT_EQ(three.GraphSlotIds[size_t(k)], kEmptySlotId);
    // The statement text carries -999999 for SL4.
    EXPECT_TRUE(three.LastQueryText.contains("SL4.sensorid = -999999"));
    ASSERT_EQ(three.QReportSensorGraph.size(), 3u);
    // The 10:00 row puts sensor 3 in slot 0 with its value, count 5 and description, and sensor 7
    // in slot 1. Every other slot is null.
    const GraphRow& ten = three.QReportSensorGraph[0];
    EXPECT_EQ(ten.s[0].toInt(), 3);
    EXPECT_DOUBLE_EQ(ten.v[0].toDouble(), 18.25);
    EXPECT_EQ(ten.c[0].toInt(), 5);
    EXPECT_EQ(ten.d[0].toString(), "Armazém");
    EXPECT_DOUBLE_EQ(ten.v[1].toDouble(), 20.5);
    for (int k = 2; k < kGraphSlots; ++k)
        EXPECT_TRUE(ten.v[size_t(k)].isNull());
    // 11:00 has readings of an unchosen sensor only: the row is there, every value empty.
    const GraphRow& eleven = three.QReportSensorGraph[1];
    EXPECT_EQ(HourMinute(eleven.TIMEREAL), "11:00");
    for (int k = 0; k < kGraphSlots; ++k)
        EXPECT_TRUE(eleven.v[size_t(k)].isNull()) << k;

    TReportDM twelve;
    twelve.SelectReport(2);
    // Ids 7 and 3 come after 14, which sits at slot 9. The statement has no test for sensor 7, so
    // every value is null although 7 has readings. QSensors still lists the two chosen ids that
    // exist, 3 and 7.
    TRepParams many = params("1,2,4,6,8,9,10,11,13,14,7,3", "0");
    ASSERT_EQ(twelve.PrepareReport(many), ReportLayout::Rep_SensorsGraph);
    EXPECT_EQ(twelve.GraphSlotIds[9], 14);
    EXPECT_FALSE(twelve.LastQueryText.contains("sensorid = 7)"));
    for (const GraphRow& row : twelve.QReportSensorGraph) {
        for (int k = 0; k < kGraphSlots; ++k)
            EXPECT_TRUE(row.v[size_t(k)].isNull());
    }
    // The header's sensors are still all the chosen ones.
    EXPECT_EQ(twelve.QSensors.size(), 2u);
}

TEST_F(ReportDataTest, OnlineReportReadsTheLiveTableAsItIs) {
    // With no live rows the online report still lays out, with an empty table.
    TReportDM empty;
    empty.SelectReport(4);
    TRepParams p = params("", "");
    ASSERT_EQ(empty.PrepareReport(p), ReportLayout::Rep_SensorsOnline);
    EXPECT_TRUE(empty.TableSensorsOnline.empty());

    const int row = dm->TableSensorsOnline.appendSensor(7, "Estufa Norte");
    dm->TableSensorsOnline.setValue(row, SensorsOnlineModel::TEMP, 21.5);
    // Built from the station's report inputs, the report reads the live table as it stands,
    // including the row just appended.
    TReportDM live(station->reportInputs());
    live.SelectReport(4);
    ASSERT_EQ(live.PrepareReport(p), ReportLayout::Rep_SensorsOnline);
    ASSERT_EQ(live.TableSensorsOnline.size(), 1u);
    EXPECT_EQ(live.TableSensorsOnline[0].DESCANSI.toString(), "Estufa Norte");
    EXPECT_DOUBLE_EQ(live.TableSensorsOnline[0].TEMP.toDouble(), 21.5);

    // Without a source the run takes only the snapshot it was given.
    SensorsOnlineSnapshot seen;
    // A TReportDM built on another thread with no inputs gets an empty snapshot, not the live
    // rows.
    std::thread other([&] {
        TReportDM remote;
        remote.SelectReport(4);
        TRepParams q;
        remote.PrepareReport(q);
        seen = remote.TableSensorsOnline;
    });
    other.join();
    EXPECT_TRUE(seen.empty());
}

// Refilling sensor_freq fails with a ReportRunError that names the table. A failing log query only
// yields None. A missing database file throws and is not created by the attempt.
TEST_F(ReportDataTest, FailuresOfTheDatabase) {
    // sensor_freq cannot be refilled: the error reaches the caller with its own text.
    exec("DROP TABLE sensor_freq");
    TReportDM values;
    values.SelectReport(3);
    TRepParams p = params("7", "0");
    try {
        values.PrepareReport(p);
        ADD_FAILURE() << "no error";
    } catch (const ReportRunError& e) {
        EXPECT_NE(std::string(e.what()).find("sensor_freq"), std::string::npos) << e.what();
    }
    // A query that fails is no layout, silently.
    exec("DROP TABLE sensor_log_values");
    TReportDM log;
    log.SelectReport(1);
    EXPECT_EQ(log.PrepareReport(p), ReportLayout::None);
    // A missing database is an error, and is not created.
    TReportDM missing(homePath("data/none.sq3"));
    missing.SelectReport(1);
    EXPECT_THROW(missing.PrepareReport(p), ReportRunError);
    EXPECT_FALSE(QFile::exists(homePath("data/none.sq3")));
}

// Runs on request threads overlap: each refills sensor_freq and reads it; none may see it half filled.
TEST_F(ReportDataTest, OverlappingValuesRunsAllSeeEverySlot) {
    // Frequency 24 gives hourly slots, so one reading at half past each hour yields 24 rows.
    exec("UPDATE sensor SET FREQUENCY = 24 WHERE SENSORID = 7");
    for (int h = 0; h < 24; ++h)
        reading(7, At(kDay, h, 30), 0, h);
    const QStringList expected = run(3, params("7", "0"));
    ASSERT_EQ(expected.size(), 24);
    std::atomic<int> wrong{0}, failed{0};
    // Each of three threads runs 15 values reports. Any run with no layout or different lines
    // counts as wrong, and any exception counts as failed.
    auto worker = [&] {
        for (int i = 0; i < 15; ++i) {
            try {
                TReportDM report;
                report.SelectReport(3);
                TRepParams p = params("7", "0");
                if (report.PrepareReport(p) == ReportLayout::None || Lines(report) != expected)
                    ++wrong;
            } catch (const std::exception&) {
                ++failed;
            }
        }
    };
    std::thread a(worker), b(worker), c(worker);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(failed, 0);
}

}  // namespace
