/*
 * Tests LiveView, the live grid over a SensorsOnlineModel together with the chart of its ticked
 * sensors. AddChartPoint files points per chart row in ChartTables, and DrawOnlineChart rebuilds
 * one measure's curves from those tables. PurgeChartPoints drops points older than half an hour by
 * the current clock. flushChartPoints, or the batch timer, draws points that arrived since the
 * last draw. The fixture opens the table and builds a view on it; tests that depend on the time
 * install a ManualClock through ScopedClock. Chart rows count from 1, and a sensor's id is 1000
 * plus its chart row.
 */
#include "gui/main_window/live_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QSet>
#include <QTableView>
#include <QTest>
#include <QValueAxis>

#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"
#include "core/store/sensors_online_model.h"

namespace {

using Col = SensorsOnlineModel::Column;

// A fixed start keeps point times, and the axis positions expected from them, the same on every
// run.
const QDateTime kStart(QDate(2024, 3, 5), QTime(10, 0));

// Transceiver time of a moment kStart + seconds.
qint32 At(int seconds) {
    // Goes through the project's own datetime type to Unix seconds, narrowed to qint32.
    return qint32(DateTimeToUnixSeconds(DateTimeFromQt(kStart.addSecs(seconds))));
}

class LiveViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        table.open();
        view = std::make_unique<LiveView>(table);
        view->resize(900, 700);
    }

    // Appends sensors 1001, 1002... named "S1", "S2"...; returns the row number of the last one.
    int addSensors(int count, bool ticked) {
        for (int i = 0; i < count; ++i) {
            // Id and name come from the row count before the append. On an empty table the first
            // sensor is 1001, named S1, in model row 0 and chart row 1, so the returned count is
            // also the chart row of the last sensor added.
            const int row =
                table.appendSensor(1001 + table.rowCount(), QString("S%1").arg(table.rowCount() + 1));
            table.setValue(row, SensorsOnlineModel::DRAWCHART, ticked);
        }
        return table.rowCount();
    }
    void addPoint(int row, int seconds, double value, int measure = 0) {
        // Sensor id 1000 plus the chart row matches the id addSensors gave that row; measure 0 is
        // temperature, 1 light and 2 humidity, as the axis titles in the tests below show.
        view->AddChartPoint(1000 + row, measure, value, row, At(seconds));
    }

    QChart* chart() const { return view->OnlineChart->chart(); }
    // The line pieces of one sensor's curve, in drawing order.
    std::vector<QLineSeries*> piecesOf(const QString& name) const {
        std::vector<QLineSeries*> pieces;
        for (QAbstractSeries* s : chart()->series())
            if (s->name() == name)
                pieces.push_back(static_cast<QLineSeries*>(s));
        return pieces;
    }
    QStringList drawnSensors() const {
        QStringList names;
        // Keeps each name once, in the order its series were first added.
        for (QAbstractSeries* s : chart()->series())
            if (!names.contains(s->name()))
                names << s->name();
        return names;
    }
    QValueAxis* valueAxis() const { return qobject_cast<QValueAxis*>(chart()->axes(Qt::Vertical).value(0)); }
    QDateTimeAxis* timeAxis() const {
        return qobject_cast<QDateTimeAxis*>(chart()->axes(Qt::Horizontal).value(0));
    }
    int filledSlots() const {
        int n = 0;
        // Counts the chart rows whose point table exists.
        for (const auto& slot : view->ChartTables())
            n += slot ? 1 : 0;
        return n;
    }

    SensorsOnlineModel table;
    std::unique_ptr<LiveView> view;
};

TEST_F(LiveViewTest, ReadingsOutsideTheChartedRowsAndMeasuresAddNothing) {
    addSensors(1, true);
    addPoint(1, 0, 20.0);
    view->DrawOnlineChart(0);
    struct Case {
        int row, measure;
    };
    for (const Case c :
         {Case{101, 0}, Case{200, 1}, Case{-1, 0}, Case{1, 3}, Case{1, 4}, Case{2, 9}, Case{1, -1}}) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " measure " << c.measure);
        view->AddChartPoint(1001, c.measure, 5.0, c.row, At(60));
        // After each rejected point nothing has changed: one table holding one point, and one
        // point on S1's curve.
        EXPECT_EQ(filledSlots(), 1);
        EXPECT_EQ(view->ChartTables()[1]->size(), 1u);
        EXPECT_EQ(piecesOf("S1").at(0)->count(), 1);
    }
    // The last row that may chart is 100.
    view->AddChartPoint(1100, 2, 55.0, 100, At(60));
    ASSERT_TRUE(view->ChartTables()[100]);
    const ChartPoint& p = view->ChartTables()[100]->front();
    EXPECT_EQ(p.SENSORID, 1100);
    EXPECT_EQ(p.TIPO, 2);
    EXPECT_DOUBLE_EQ(p.VALUE, 55.0);
    // The stored time converts back to the same moment, kStart plus 60 seconds.
    EXPECT_EQ(DateTimeToQt(p.TIME), kStart.addSecs(60));
}

TEST_F(LiveViewTest, AtMostSixteenTickedSensorsAreDrawnInTableOrder) {
    addSensors(17, true);
    for (int row = 1; row <= 17; ++row)
        addPoint(row, 0, row);
    view->DrawOnlineChart(0);
    QStringList first16;
    for (int i = 1; i <= 16; ++i)
        first16 << QString("S%1").arg(i);
    // Seventeen sensors are ticked, but only the first sixteen in table order get a curve.
    EXPECT_EQ(drawnSensors(), first16);
    // Each curve takes the palette entry of its chart row: S16 is row 16, and S3 is row 3, which
    // is the given blue.
    EXPECT_EQ(piecesOf("S16").at(0)->color(), SeriesPalette(16));
    EXPECT_EQ(piecesOf("S3").at(0)->color(), QColor(Qt::blue));

    // Unticking one of the first sixteen lets the seventeenth in.
    view->WatchChartToggle(true);
    // Model row 4 is S5; unticking it frees a place among the sixteen for S17.
    table.setData(table.index(4, SensorsOnlineModel::DRAWCHART), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(drawnSensors().contains("S5"));
    EXPECT_TRUE(drawnSensors().contains("S17"));
}

TEST_F(LiveViewTest, TickedRowWithoutPointsIsSkippedAndHoldsUpThePurgeBehindIt) {
    addSensors(3, true);
    // The middle sensor has so far sent only its battery.
    view->AddChartPoint(1002, 3, 3.1, 2, At(0));
    addPoint(1, 0, 20.0);
    addPoint(3, 0, 21.0);
    addPoint(1, 45 * 60, 20.5);
    addPoint(3, 45 * 60, 21.5);
    view->DrawOnlineChart(0);
    // S2 is ticked but has no points, so it is skipped, not drawn empty.
    EXPECT_EQ(drawnSensors(), QStringList({"S1", "S3"}));

    ManualClock clock(kStart.addSecs(50 * 60));
    ScopedClock scoped(clock);
    // At 50 minutes the half-hour cut is 20 minutes. S1 loses its first point and keeps the one at
    // 45, while S3 keeps both because the purge walks the rows in order and stops at the empty row
    // 2.
    view->PurgeChartPoints();
    EXPECT_EQ(view->ChartTables()[1]->size(), 1u);
    EXPECT_EQ(view->ChartTables()[3]->size(), 2u) << "the walk stops at the empty slot 2";

    // Once row 2 has a point the walk gets past it and S3 loses its old point too; S2 then
    // appears, so the purge also redraws.
    addPoint(2, 46 * 60, 22.0);
    view->PurgeChartPoints();
    EXPECT_EQ(view->ChartTables()[3]->size(), 1u);
    EXPECT_EQ(drawnSensors(), QStringList({"S1", "S2", "S3"}));
}

TEST_F(LiveViewTest, ClickingAMeasureColumnSwitchesTheChartAndOtherColumnsKeepIt) {
    addSensors(1, true);
    for (int m = 0; m < 3; ++m) {
        addPoint(1, 0, 50.0 + m, m);
        addPoint(1, 60, 50.3 + m, m);
    }
    view->show();
    // Waits until the view is on screen so cell rectangles are valid and clicks reach the
    // viewport.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    auto click = [&](int column) {
        const QRect cell = view->GridOnline->visualRect(view->GridOnline->model()->index(0, column));
        ASSERT_TRUE(cell.isValid()) << "column " << column;
        QTest::mouseClick(view->GridOnline->viewport(), Qt::LeftButton, {}, cell.center());
    };
    struct Case {
        int column;
        int measure;
        const char* axisTitle;
        double step;
        const char* chartTitle;
    };
    // Light, humidity and temperature columns switch the chart to their measure; Battery and
    // Sensor leave the previous one, which is why their cases repeat the case before.
    const Case cases[] = {
        {SensorsOnlineModel::LIGHT, 1, "lux", 100, "Sensors - Light"},
        {SensorsOnlineModel::BAT, 1, "lux", 100, "Sensors - Light"},
        {SensorsOnlineModel::HUM, 2, "%", 1, "Sensors - Humidity"},
        {SensorsOnlineModel::SENSOR, 2, "%", 1, "Sensors - Humidity"},
        {SensorsOnlineModel::TEMP, 0, "ºC", 0.1, "Sensors - Temperature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column);
        click(c.column);
        EXPECT_EQ(view->ChartMeasure(), c.measure);
        EXPECT_EQ(valueAxis()->titleText(), QString::fromUtf8(c.axisTitle));
        EXPECT_DOUBLE_EQ(valueAxis()->tickInterval(), c.step);
        EXPECT_EQ(chart()->title(), c.chartTitle);
        ASSERT_EQ(piecesOf("S1").size(), 1u);
        // Each measure's first point is 50 plus the measure number, proving the single piece shows
        // the clicked measure's points.
        EXPECT_DOUBLE_EQ(piecesOf("S1")[0]->at(0).y(), 50.0 + c.measure);
    }
}

TEST_F(LiveViewTest, PurgeKeepsOnlyTheLastHalfHour) {
    addSensors(1, true);
    // Each point's value equals its minute, so the kept values name the kept minutes.
    for (int minute : {0, 10, 20, 29, 31, 40, 50})
        addPoint(1, minute * 60, minute);
    view->DrawOnlineChart(0);
    ManualClock clock(kStart.addSecs(60 * 60));
    ScopedClock scoped(clock);
    // At 60 minutes the cut is 30: the point at 29 goes and the one at 31 stays.
    view->PurgeChartPoints();
    std::vector<double> kept;
    for (const ChartPoint& p : *view->ChartTables()[1])
        kept.push_back(p.VALUE);
    EXPECT_EQ(kept, (std::vector<double>{31, 40, 50}));
    int drawn = 0;
    for (QLineSeries* piece : piecesOf("S1"))
        drawn += piece->count();
    EXPECT_EQ(drawn, 3);
}

TEST_F(LiveViewTest, DrawingWithNoSensorTickedLeavesTitledEmptyAxes) {
    addSensors(2, false);
    addPoint(1, 0, 20.0);
    addPoint(2, 0, 21.0);
    struct Case {
        int measure;
        const char* axisTitle;
        const char* chartTitle;
    };
    for (const Case& c : {Case{2, "%", "Sensors - Humidity"}, Case{1, "lux", "Sensors - Light"},
                          Case{0, "ºC", "Sensors - Temperature"}}) {
        SCOPED_TRACE(c.measure);
        // With nothing ticked, each measure still gets its titles and axes whose ranges have
        // nonzero width.
        view->DrawOnlineChart(c.measure);
        EXPECT_TRUE(chart()->series().isEmpty());
        EXPECT_EQ(chart()->title(), c.chartTitle);
        ASSERT_NE(valueAxis(), nullptr);
        ASSERT_NE(timeAxis(), nullptr);
        EXPECT_EQ(valueAxis()->titleText(), QString::fromUtf8(c.axisTitle));
        EXPECT_EQ(timeAxis()->titleText(), "Time");
        EXPECT_EQ(timeAxis()->format(), "hh:mm:ss");
        EXPECT_LT(valueAxis()->min(), valueAxis()->max());
        EXPECT_LT(timeAxis()->min(), timeAxis()->max());
        EXPECT_EQ(view->ChartMeasure(), c.measure);
    }
    // Measures outside the chart's three change nothing.
    view->DrawOnlineChart(3);
    EXPECT_EQ(view->ChartMeasure(), 0);
}

// The vertical time labels need a line height plus the chart's padding each, or the chart cuts every one
// of them down to an ellipsis.
TEST_F(LiveViewTest, TimeLabelsHaveRoomToBeReadWhole) {
    addSensors(1, false);
    view->show();
    for (const QSize size : {QSize(900, 700), QSize(1280, 800), QSize(700, 600)}) {
        SCOPED_TRACE(size.width());
        view->resize(size);
        QApplication::processEvents();
        view->DrawOnlineChart(0);
        QApplication::processEvents();
        // Labels sit at tick positions: n ticks leave n-1 spaces across the plot area's width.
        const int gaps = timeAxis()->tickCount() - 1;
        ASSERT_GT(gaps, 0);
        const double perLabel = chart()->plotArea().width() / gaps;
        EXPECT_GE(perLabel, QFontMetricsF(timeAxis()->labelsFont()).height() + 8);
    }
}

TEST_F(LiveViewTest, SilenceOfMoreThanThreeIntervalsIsDrawnAsAGap) {
    addSensors(1, true);
    view->show();  // legend markers count as visible only on screen
    // Every minute for five minutes, silent for ten, then every minute again.
    for (int minute : {0, 1, 2, 3, 4, 5, 15, 16, 17})
        addPoint(1, minute * 60, 20.0 + minute);
    view->DrawOnlineChart(0);
    auto pieces = piecesOf("S1");
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0]->count(), 6);
    EXPECT_EQ(pieces[1]->count(), 3);
    EXPECT_EQ(pieces[0]->points().back().x(), qreal(kStart.addSecs(5 * 60).toMSecsSinceEpoch()));
    EXPECT_EQ(pieces[1]->points().front().x(), qreal(kStart.addSecs(15 * 60).toMSecsSinceEpoch()));
    // Both pieces share the sensor's colour.
    EXPECT_EQ(pieces[1]->color(), pieces[0]->color());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QCoreApplication::processEvents();
    int shownMarkers = 0;
    for (QLegendMarker* marker : chart()->legend()->markers())
        shownMarkers += marker->isVisible() ? 1 : 0;
    // Only one legend marker is visible although the sensor has two pieces.
    EXPECT_EQ(shownMarkers, 1) << "one legend line per sensor";

    // Live points: within three intervals they extend the same series, after a longer silence they
    // start a new piece; neither rebuilds the chart. They reach the curve with the next batch.
    addPoint(1, 20 * 60, 40.0);  // three minutes after the last one: still connected
    EXPECT_EQ(pieces[1]->count(), 3) << "drawn with the batch, not on arrival";
    // Waits up to five seconds for the batch to draw the point onto the same series.
    QTRY_COMPARE_WITH_TIMEOUT(pieces[1]->count(), 4, 5000);
    // The same series objects remain, so the chart was not rebuilt.
    EXPECT_EQ(piecesOf("S1"), pieces);
    addPoint(1, 24 * 60 + 1, 41.0);  // just over three intervals later
    // Draws the waiting batch at once instead of waiting for the timer.
    view->flushChartPoints();
    const auto after = piecesOf("S1");
    ASSERT_EQ(after.size(), 3u);
    // The earlier pieces are the same objects; only a new one-point piece was added.
    EXPECT_EQ(after[0], pieces[0]);
    EXPECT_EQ(after[1], pieces[1]);
    EXPECT_EQ(after[2]->count(), 1);
    // A point of a measure not on the chart is kept but not drawn.
    addPoint(1, 25 * 60, 70.0, 2);
    view->flushChartPoints();
    EXPECT_EQ(piecesOf("S1").size(), 3u);
    EXPECT_EQ(after[2]->count(), 1);
    // Nine drawn points plus three live ones make twelve stored points; the humidity point is kept
    // but not drawn.
    EXPECT_EQ(view->ChartTables()[1]->size(), 12u);
}

TEST_F(LiveViewTest, ChartBoxChangesRedrawOnlyWhileWatched) {
    addSensors(2, false);
    addPoint(1, 0, 20.0);
    addPoint(2, 0, 21.0);
    const QModelIndex box = view->GridOnline->model()->index(1, SensorsOnlineModel::DRAWCHART);
    // Until WatchChartToggle(true), a change to a row's Chart box is written to the table but
    // redraws nothing.
    EXPECT_FALSE(view->watchingChart()) << "off until the first live-table update";
    view->GridOnline->model()->setData(box, Qt::Checked, Qt::CheckStateRole);
    EXPECT_TRUE(table.value(1, SensorsOnlineModel::DRAWCHART).toBool()) << "saved to the row at once";
    EXPECT_TRUE(drawnSensors().isEmpty());

    view->WatchChartToggle(true);
    table.setValue(0, SensorsOnlineModel::TEMP, 25.0);
    EXPECT_TRUE(drawnSensors().isEmpty()) << "other columns do not redraw";
    view->GridOnline->model()->setData(view->GridOnline->model()->index(0, SensorsOnlineModel::DRAWCHART),
                                       Qt::Checked, Qt::CheckStateRole);
    // Ticking S1 while watched redraws the chart with both ticked rows, S2 having been ticked
    // earlier without a redraw.
    EXPECT_EQ(drawnSensors(), QStringList({"S1", "S2"}));

    view->WatchChartToggle(false);
    view->GridOnline->model()->setData(box, Qt::Unchecked, Qt::CheckStateRole);
    // After WatchChartToggle(false), unticking S2 no longer redraws, so the chart still shows it.
    EXPECT_EQ(drawnSensors(), QStringList({"S1", "S2"}));
}

TEST_F(LiveViewTest, GridShowsTheLiveTableColumnsAsDesigned) {
    QTableView* grid = view->GridOnline;
    QAbstractItemModel* m = grid->model();
    struct Case {
        Col column;
        const char* caption;
        int width;  // 0: not fixed
        bool hidden;
        int position;
    };
    const Case cases[] = {
        {SensorsOnlineModel::SENSORID, "Sensor ID", 69, true, 0},
        {SensorsOnlineModel::SENSOR, "Sensor", 0, false, 1},
        {SensorsOnlineModel::RSSI, "Signal Strength", 51, false, 2},
        {SensorsOnlineModel::TIME, "Time", 0, false, 3},
        {SensorsOnlineModel::DRAWCHART, "Chart", 50, false, 4},
        {SensorsOnlineModel::TEMP, "Temperature", 88, false, 5},
        {SensorsOnlineModel::LIGHT, "Light", 68, false, 6},
        {SensorsOnlineModel::HUM, "Humidity", 72, false, 7},
        {SensorsOnlineModel::BAT, "Battery", 0, false, 8},
        {SensorsOnlineModel::STAT_HIGHTEST, "Stat. High Test", 0, true, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(m->headerData(c.column, Qt::Horizontal).toString(), c.caption);
        // UserRole gives the column's fixed name from columnName, which stays the same whatever
        // the caption.
        EXPECT_EQ(m->headerData(c.column, Qt::Horizontal, Qt::UserRole).toString(),
                  SensorsOnlineModel::columnName(c.column));
        // Hidden columns have no width to check.
        if (c.width && !c.hidden) {
            EXPECT_EQ(grid->columnWidth(c.column), c.width);
        }
        EXPECT_EQ(grid->isColumnHidden(c.column), c.hidden);
        // visualIndex gives the header order, which cannot change because sections are not
        // movable.
        EXPECT_EQ(grid->horizontalHeader()->visualIndex(c.column), c.position);
    }
    EXPECT_TRUE(grid->isColumnHidden(SensorsOnlineModel::DESCANSI));
    EXPECT_FALSE(grid->horizontalHeader()->sectionsMovable());
    EXPECT_EQ(grid->toolTip(), "Online Sensors Values");

    // The window translator renames captions through the model.
    EXPECT_TRUE(m->setHeaderData(SensorsOnlineModel::HUM, Qt::Horizontal, "Humidade"));
    EXPECT_EQ(m->headerData(SensorsOnlineModel::HUM, Qt::Horizontal).toString(), "Humidade");
    EXPECT_EQ(m->headerData(SensorsOnlineModel::HUM, Qt::Horizontal, Qt::UserRole).toString(), "HUM");

    // Values in the table's display formats; only the Chart box is editable.
    addSensors(1, false);
    table.setValue(0, SensorsOnlineModel::HUM, 45.67);
    // 45.67 is shown with one decimal, as 45.7, using the locale's decimal point.
    EXPECT_EQ(m->index(0, SensorsOnlineModel::HUM).data().toString(), "45" + QLocale().decimalPoint() + "7");
    EXPECT_TRUE(m->flags(m->index(0, SensorsOnlineModel::DRAWCHART)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(m->flags(m->index(0, SensorsOnlineModel::TEMP)) & Qt::ItemIsEditable);
}

TEST(SeriesPaletteTest, GivenColoursFirstThenDistinctColoursForEveryRow) {
    // The first seven rows take these given colours in order.
    const QRgb given[] = {0x000000, 0xFF0000, 0x008000, 0x0000FF, 0xC14DC3, 0xC08B1F, 0x12D92A};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(SeriesPalette(i), QColor(given[i])) << i;
    QSet<QRgb> seen;
    // Rows 0 to 100 give 101 distinct colours, all with lightness below 0.75.
    for (int row = 0; row <= 100; ++row) {
        const QColor c = SeriesPalette(row);
        seen.insert(c.rgb());
        EXPECT_LT(c.lightnessF(), 0.75) << "row " << row << " would fade into the background";
    }
    EXPECT_EQ(seen.size(), 101);
    // Row 101 repeats row 0's colour.
    EXPECT_EQ(SeriesPalette(101), SeriesPalette(0));
}

}  // namespace
