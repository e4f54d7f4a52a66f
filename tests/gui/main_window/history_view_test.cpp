/*
 * Checks the sensor history view against a database of readings. Each test fills the sensor and
 * reading tables, sets the view's choices and presses the show button. The query runs on a worker,
 * so results are awaited through the event loop. Only then are the grid, the scatter series, the
 * gap-split line pieces and the time axis inspected. Further tests check which changes close the
 * shown rows, that the statement uses the sensor-time index, and that a newer request or a measure
 * change discards rows still loading.
 */
#include "gui/main_window/history_view.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGraphicsPathItem>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <functional>

#include "core/foundation/datetime.h"
#include "support/data_module_fixture.h"

namespace {

constexpr int kDay = 45000;  // 2023-03-15
// A quarter of an hour as a fraction of a day: 1 / 96 = 15 / 1440.
constexpr double kQuarter = 1.0 / 96;

class HistoryViewTest : public DataModuleTest {
  protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        // Three DELETED states, 0, 1 and NULL; only the sensor with 1 is listed as disabled.
        prepareDatabase(
            kSensorTable +
            "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, DELETED) VALUES (101, 1, 'Estufa', 0);"
            "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, DELETED) VALUES (102, 2, 'Armazém', 1);"
            "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, DELETED) VALUES (103, 3, 'Cave', NULL);");
        startDataModule();
        ASSERT_TRUE(dm->isDatabaseConnected());
        view = std::make_unique<HistoryView>(*dm);
        view->resize(600, 600);
        view->show();  // the chart maps values to a laid-out plot
        // Fills the sensor list; tests that need it closed close it themselves.
        view->openHistorySensors();
    }
    void TearDown() override {
        view.reset();
        DataModuleTest::TearDown();
    }

    // Binds in placeholder order: sensor, time, measure, value. RSSI and CNT are fixed because no
    // test reads them.
    void addReading(int sensorId, int tipo, double dataHora, double valor) {
        QSqlQuery q(dm->Database);
        ASSERT_TRUE(
            q.prepare("INSERT INTO sensor_log_values (SENSORID, RSSI, DATAHORA, TIPO, VALOR, CNT) "
                      "VALUES (?, 40, ?, ?, ?, 3)"));
        for (const QVariant& v : {QVariant(sensorId), QVariant(dataHora), QVariant(tipo), QVariant(valor)})
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    // The button takes the choices as they stand when it is pressed, so all four are set first.
    void show(int sensorId, int measure, int start, int end) {
        view->setSelectedSensorId(sensorId);
        view->setMeasureIndex(measure);
        view->setStartDay(start);
        view->setEndDay(end);
        view->BTN_HistoryShowClick();
        waitForRows();
    }
    // The query runs on a worker: its rows come through the event loop.
    void waitForRows() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isHistoryLoading(); }, 20000));
    }

    // EditRole gives the stored day number rather than display text, and sorting removes any
    // dependence on the grid's row order.
    QList<double> shownTimes() const {
        QList<double> times;
        const QAbstractItemModel* grid = view->GridHistory->model();
        for (int r = 0; r < grid->rowCount(); ++r)
            times << grid->index(r, HistoryModel::DATAHORA).data(Qt::EditRole).toDouble();
        std::sort(times.begin(), times.end());
        return times;
    }

    std::unique_ptr<HistoryView> view;
};

TEST_F(HistoryViewTest, SensorListPutsDisabledSensorsLastWithTheirMarkAndTheyCanBeShown) {
    QStringList names;
    for (int i = 0; i < view->CBSensorHist->count(); ++i)
        names << view->CBSensorHist->itemText(i);
    // Enabled sensors come first in name order, with NULL counting as enabled. The disabled one is
    // last with its mark, and it can still be chosen and shown.
    EXPECT_EQ(names, QStringList({"Cave", "Estufa", "Armazém  (*)"}));

    addReading(102, 0, kDay + 0.5, 18.25);
    show(102, 0, kDay, kDay);
    EXPECT_EQ(view->CBSensorHist->currentText(), "Armazém  (*)");
    EXPECT_EQ(shownTimes(), QList<double>({kDay + 0.5}));
}

TEST_F(HistoryViewTest, ChoiceRestoredBeforeTheListOpensIsShownOnceItOpens) {
    view->closeHistorySensors();
    EXPECT_EQ(view->CBSensorHist->count(), 0);
    // Choices made while the list is closed are kept and applied once it opens.
    view->setSelectedSensorId(101);
    view->setMeasureIndex(2);
    view->setStartDay(kDay - 3);
    view->setEndDay(kDay);
    EXPECT_EQ(view->selectedSensorId(), 101);
    view->openHistorySensors();
    EXPECT_EQ(view->CBSensorHist->currentText(), "Estufa");
    EXPECT_EQ(view->selectedSensorId(), 101);
    EXPECT_EQ(view->measureIndex(), 2);
    EXPECT_EQ(view->startDay(), kDay - 3);
    EXPECT_EQ(view->endDay(), kDay);

    // A sensor added meanwhile appears on refresh; the choice stays.
    QSqlQuery(dm->Database)
        .exec("INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION) VALUES (104, 4, 'Adega')");
    // Refresh reloads the list, putting Adega first in name order, without losing the current
    // choice.
    view->refreshHistorySensors();
    EXPECT_EQ(view->CBSensorHist->itemText(0), "Adega");
    EXPECT_EQ(view->CBSensorHist->currentText(), "Estufa");
}

TEST_F(HistoryViewTest, RowsOfTheChosenSensorMeasureAndDays) {
    // Readings at 23:45 the day before, midnight, noon, 23:45 and the next midnight, all of
    // measure 0. Added to them are one reading of measure 1 and one of another sensor, which must
    // never appear.
    for (double t : {kDay - kQuarter, double(kDay), kDay + 0.5, kDay + 1 - kQuarter, kDay + 1.0})
        addReading(101, 0, t, 20);
    addReading(101, 1, kDay + 0.5, 300);
    addReading(103, 0, kDay + 0.5, 21);

    struct Case {
        const char* name;
        int measure, start, end;
        QList<double> times;
    };
    // Trace of the first case: start = end = kDay covers kDay up to but not including kDay + 1, so
    // three of the five measure-0 readings show. With measure -1 nothing is fetched; otherwise the
    // series has one point per row.
    const Case cases[] = {
        {"one day is 00:00 up to the next midnight", 0, kDay, kDay, {kDay, kDay + 0.5, kDay + 1 - kQuarter}},
        {"the last day is included",
         0,
         kDay - 1,
         kDay + 1,
         {kDay - kQuarter, kDay, kDay + 0.5, kDay + 1 - kQuarter, kDay + 1.0}},
        {"initial date after end date", 0, kDay + 1, kDay, {}},
        {"another measure", 1, kDay, kDay, {kDay + 0.5}},
        {"no measure chosen", -1, kDay - 1, kDay + 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(101, c.measure, c.start, c.end);
        EXPECT_TRUE(view->isHistoryOpen());
        EXPECT_EQ(shownTimes(), c.times);
        EXPECT_EQ(view->SensorsHistoryValues->count(), c.measure < 0 ? 0 : c.times.size());
    }
}

// Before anything is shown, and when the days asked for hold nothing, the time axis covers those days
// rather than the epoch.
TEST_F(HistoryViewTest, AnEmptyChartSpansTheDaysAskedFor) {
    // Reads the first horizontal axis as a date-time range, or null times when there is no such
    // axis.
    auto axisRange = [this] {
        const auto axes = view->HistoryChart->chart()->axes(Qt::Horizontal);
        const auto* axis = qobject_cast<QDateTimeAxis*>(axes.value(0));
        return axis ? std::pair(axis->min(), axis->max()) : std::pair(QDateTime(), QDateTime());
    };
    const QDate today = QDate::currentDate();
    // Before any request, the axis covers today, from midnight or earlier to at least the next
    // midnight.
    EXPECT_LE(axisRange().first, QDateTime(today, QTime(0, 0)));
    EXPECT_GE(axisRange().second, QDateTime(today.addDays(1), QTime(0, 0)));
    EXPECT_GT(axisRange().first, QDateTime(today.addDays(-1), QTime(0, 0)));

    // No readings exist for sensor 101 on these days, yet the axis runs from the first day's
    // midnight to the midnight after the end day, two days later.
    show(101, 0, kDay, kDay + 1);
    ASSERT_EQ(view->QHistory->rowCount(), 0);
    const QDate first = DayNumberToDate(kDay);
    EXPECT_EQ(axisRange().first, QDateTime(first, QTime(0, 0)));
    EXPECT_EQ(axisRange().second, QDateTime(first.addDays(2), QTime(0, 0)));
}

TEST_F(HistoryViewTest, NoMeasureLeavesTheChartAsItWas) {
    addReading(101, 0, kDay + 0.5, 20);
    // A measure with no rows still sets a title. Measure -1 must leave that title, while a real
    // measure replaces it.
    show(101, 1, kDay, kDay);
    const QString lightTitle = view->HistoryChart->chart()->title();
    show(101, -1, kDay, kDay);
    EXPECT_EQ(view->QHistory->rowCount(), 0);
    EXPECT_EQ(view->HistoryChart->chart()->title(), lightTitle);
    show(101, 0, kDay, kDay);
    EXPECT_NE(view->HistoryChart->chart()->title(), lightTitle);
}

TEST_F(HistoryViewTest, ChangingTheSensorKeepsTheRowsWhileMeasureAndDatesClearThem) {
    addReading(101, 0, kDay + 0.5, 20);
    addReading(101, 1, kDay + 0.5, 300);
    addReading(103, 0, kDay + 0.25, 21);
    struct Case {
        const char* name;
        std::function<void(HistoryView&)> change;
        bool kept;
    };
    // Measure and date changes close the shown rows; picking another sensor keeps them until the
    // button is pressed. activated is emitted by hand because setCurrentIndex alone never emits
    // it.
    const Case cases[] = {
        {"measure", [](HistoryView& v) { v.CBMeasures->setCurrentIndex(1); }, false},
        {"initial date", [](HistoryView& v) { v.setStartDay(kDay - 1); }, false},
        {"end date", [](HistoryView& v) { v.setEndDay(kDay + 1); }, false},
        {"sensor",
         [](HistoryView& v) {
             const int row = v.CBSensorHist->findText("Cave");
             v.CBSensorHist->setCurrentIndex(row);
             emit v.CBSensorHist->activated(row);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(101, 0, kDay, kDay);
        ASSERT_EQ(shownTimes(), QList<double>({kDay + 0.5}));
        c.change(*view);
        EXPECT_EQ(view->isHistoryOpen(), c.kept);
        EXPECT_EQ(shownTimes(), c.kept ? QList<double>({kDay + 0.5}) : QList<double>());
        EXPECT_EQ(view->SensorsHistoryValues->count(), c.kept ? 1 : 0);
    }
    // The sensor chosen last takes effect with the button.
    EXPECT_EQ(view->selectedSensorId(), 103);
    view->setMeasureIndex(0);
    view->setStartDay(kDay);
    view->setEndDay(kDay);
    view->BTN_HistoryShowClick();
    waitForRows();
    EXPECT_EQ(shownTimes(), QList<double>({kDay + 0.25}));
}

TEST_F(HistoryViewTest, ButtonDoesNothingWithoutASensorOrADatabase) {
    addReading(101, 0, kDay + 0.5, 20);
    // Sensor -1 means none is chosen. After that, with the list, the history and the database all
    // closed, the button still opens nothing.
    show(-1, 0, kDay, kDay);
    EXPECT_FALSE(view->isHistoryOpen());
    view->closeHistory();
    view->closeHistorySensors();
    dm->CloseDatabase();
    show(101, 0, kDay, kDay);
    EXPECT_FALSE(view->isHistoryOpen());
}

TEST_F(HistoryViewTest, AGapWithoutStoredRowsIsDrawnAsAGap) {
    // Minutes after midnight, stored out of order: 30 -> 90 and 135 -> 240 -> 360 miss three saves or more,
    // 90 -> 135 misses two and is bridged.
    const QList<int> minutes = {375, 0, 30, 15, 135, 90, 240, 360};
    for (int m : minutes)
        addReading(101, 0, kDay + m / 1440.0, 20 + m / 100.0);
    show(101, 0, kDay, kDay);

    auto ms = [](int minute) { return double(DateTimeToQt(kDay + minute / 1440.0).toMSecsSinceEpoch()); };
    auto xsOf = [](const QVector<QPointF>& points) {
        QList<double> xs;
        for (const QPointF& p : points)
            xs << p.x();
        return xs;
    };
    QList<double> all;
    for (int m : {0, 15, 30, 90, 135, 240, 360, 375})
        all << ms(m);
    EXPECT_EQ(xsOf(view->SensorsHistoryValues->points()), all) << "every row, ascending";
    // The scatter series holds every point but draws no line; the lines come from HistoryPieces
    // and the path.
    EXPECT_EQ(view->SensorsHistoryValues->pen().style(), Qt::NoPen) << "the series would join across gaps";

    const QList<QList<int>> lines = {{0, 15, 30}, {90, 135}, {360, 375}};
    ASSERT_EQ(view->HistoryPieces.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        QList<double> want;
        for (int m : lines[i])
            want << ms(m);
        EXPECT_EQ(xsOf(view->HistoryPieces[i]), want) << "piece " << i;
        EXPECT_EQ(view->HistoryPieces[i].first().y(), 20 + lines[i].first() / 100.0);
    }
    // The drawn path: a move starts each piece, and no line spans more than the gap.
    QChart* chart = view->HistoryChart->chart();
    const QPainterPath path = view->HistoryLinePath->path();
    // Pieces of 3, 2 and 2 points give 3 moves and 2 + 1 + 1 = 4 lines, 7 elements in all.
    ASSERT_EQ(path.elementCount(), 7);
    int moves = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            ++moves;
            continue;
        }
        ASSERT_TRUE(e.isLineTo());
        // Each line's ends are mapped back to time. 46 minutes leaves room for rounding above the
        // 45-minute bridge.
        const double from = chart->mapToValue(QPointF(path.elementAt(i - 1)), view->SensorsHistoryValues).x();
        const double to = chart->mapToValue(QPointF(e), view->SensorsHistoryValues).x();
        EXPECT_GT(to, from);
        EXPECT_LE(to - from, 46 * 60 * 1000.0) << "a line across a gap at element " << i;
    }
    EXPECT_EQ(moves, 3);
    EXPECT_EQ(view->HistoryLinePath->pen().color(), QColor(Qt::red));
    // The reading at 04:00 has a gap on both sides: a dot, joined to nothing.
    EXPECT_EQ(xsOf(view->HistoryLonePoints->points()), QList<double>({ms(240)}));
    EXPECT_EQ(view->HistoryLonePoints->chart(), chart);

    // Closing clears the lone points and the path along with the rows.
    view->closeHistory();
    EXPECT_EQ(view->HistoryLonePoints->count(), 0);
    EXPECT_TRUE(view->HistoryLinePath->path().isEmpty());
}

TEST_F(HistoryViewTest, GridShowsTheComputedFieldsAndHidesTheKeys) {
    // 13.75 / 24 of a day is 13:45.
    addReading(101, 0, kDay + 13.75 / 24, 21.5);
    show(101, 0, kDay, kDay);
    const QAbstractItemModel* m = view->GridHistory->model();
    ASSERT_EQ(m->rowCount(), 1);
    EXPECT_EQ(m->index(0, HistoryModel::TIMED).data().toString(), "15-03-2023");
    EXPECT_EQ(m->index(0, HistoryModel::TIMEH).data().toString(), "13:45");
    EXPECT_EQ(m->index(0, HistoryModel::TIMEREAL).data(Qt::EditRole).toDateTime(),
              QDateTime(QDate(2023, 3, 15), QTime(13, 45)));
    EXPECT_EQ(m->index(0, HistoryModel::VALOR).data().toString(), "21.50");
    // Every column up to TIMEREAL is hidden and every later one is shown.
    for (int c = 0; c < HistoryModel::ColumnCount; ++c)
        EXPECT_EQ(view->GridHistory->isColumnHidden(c), c <= HistoryModel::TIMEREAL) << "column " << c;
}

TEST_F(HistoryViewTest, QueryWalksTheSensorTimeIndex) {
    QSqlQuery q(dm->Database);
    // Column 3 of each EXPLAIN QUERY PLAN row is SQLite's detail text.
    ASSERT_TRUE(q.prepare("EXPLAIN QUERY PLAN " + HistoryView::historyStatement()));
    // Four values in the statement's placeholder order.
    for (int v : {101, 0, kDay, kDay + 1})
        q.addBindValue(v);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    QString plan;
    while (q.next())
        plan += q.value(3).toString() + "\n";
    EXPECT_TRUE(
        plan.contains("USING INDEX sensor_log_values_siddatatipo (SENSORID=? AND DATAHORA>? AND DATAHORA<?)"))
        << plan.toStdString();
}

// A long query runs while the view says "Loading…" and the window's timers keep running; a newer request
// supersedes it, and so does a change of measure: only the latest request's rows are shown.
TEST_F(HistoryViewTest, LongQueriesLeaveTheViewResponsiveAndTheLatestRequestWins) {
    QSqlQuery q(dm->Database);
    // Inserts 300000 rows for sensor 101, each a quarter of an hour before the last, counting back
    // from kDay. That spans about 3125 days, all inside kDay - 4000 to kDay.
    ASSERT_TRUE(
        q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                              "300000) INSERT INTO sensor_log_values (SENSORID, RSSI, DATAHORA, TIPO, "
                              "VALOR, CNT) SELECT 101, 40, %1 - i / 96.0, 0, 20, 3 FROM n")
                   .arg(kDay)));
    addReading(103, 0, kDay + 0.25, 21);
    int ticks = 0;
    QTimer timer;
    // A 10 ms timer counts ticks to show that the event loop kept running during the query.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    auto ask = [&](int sensorId, int start) {
        view->setSelectedSensorId(sensorId);
        view->setMeasureIndex(0);
        view->setStartDay(start);
        view->setEndDay(kDay);
        view->BTN_HistoryShowClick();
    };
    ask(101, kDay - 4000);
    // Right after the click the request is still running, and the loading label is shown.
    EXPECT_TRUE(view->isHistoryLoading());
    EXPECT_TRUE(view->LLoading->isVisible());
    EXPECT_EQ(view->LLoading->text(), "Loading…");
    waitForRows();
    EXPECT_FALSE(view->LLoading->isVisible());
    EXPECT_EQ(view->QHistory->rowCount(), 300000);
    EXPECT_GE(ticks, 3) << "the view's thread stood still during the query";

    // The long request, then a short one before it is back: the short one's rows stay.
    ask(101, kDay - 4000);
    ask(103, kDay);
    waitForRows();
    // Waits a little longer, so a late result from the long request would have arrived and had to
    // be ignored.
    QTest::qWait(100);
    EXPECT_EQ(shownTimes(), QList<double>({kDay + 0.25}));

    // A measure chosen while the rows are on their way: they are not shown.
    ask(101, kDay - 4000);
    // Changing the measure during loading discards the incoming rows and hides the label.
    view->CBMeasures->setCurrentIndex(1);
    waitForRows();
    EXPECT_FALSE(view->isHistoryOpen());
    EXPECT_FALSE(view->LLoading->isVisible());
}

}  // namespace
