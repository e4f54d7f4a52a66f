// The live grid's cell states, the Main page's status band and the Sensor column's width, on a station
// fed by readings on the test clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <cmath>

#include "core/alerts/alarm_events.h"
#include "core/alerts/alert_sender.h"
#include "core/alerts/sensor_states.h"
#include "core/foundation/clock.h"
#include "core/foundation/messages_model.h"
#include "core/foundation/settings_keys.h"
#include "core/store/measure.h"
#include "core/transceiver/packet_intake.h"
#include "gui/main_window/cell_state_look.h"
#include "gui/main_window/live_grid_model.h"
#include "gui/main_window/live_page.h"
#include "gui/main_window/live_view.h"
#include "gui/main_window/status_band.h"
#include "support/find_child.h"
#include "support/live_readings_fixture.h"

namespace {

using Col = SensorsOnlineModel::Column;

// Six sensors, one in each state, with a two-minute alarm delay and a two-minute silence.
class LiveStateTest : public LiveReadingsTest {
  protected:
    void SetUp() override {
        LiveReadingsTest::SetUp();
        // Sets the silence window to two minutes; startWith then loads the six sensors, each tuple
        // starting with the id that read() uses and ending with the name the grid shows.
        WriteSetting(kAlarmSilentMinutes, 2);
        startWith(
            "(7, 1, 'Câmara 1'), (8, 2, 'Câmara 2'), (9, 3, 'Arca'), (10, 4, 'Estufa'),"
            " (11, 5, 'Farmácia'), (12, 6, 'Laboratório')",
            2);
        ASSERT_TRUE(dm->QOnlineSensors.isOpen());
        messages.open();
    }
    void TearDown() override {
        // The page was built on station.get(), so it is released first, before the base fixture
        // tears down.
        page.reset();
        LiveReadingsTest::TearDown();
    }
    // 7 in alarm, 8 acknowledged, 9 waiting, 10 low battery, 11 silent, 12 in range.
    void mixedSensors() {
        // Traced against the 8 ºC and 2 V limits the hints below show: at 10:00 sensors 7 and 8
        // read above the limit and 11 reads in range. Three minutes later 7 and 8 are still above,
        // past the two-minute delay, so both alarm, while 9 and 10's battery only now cross and
        // their delay runs. Sensor 11 has sent nothing for three minutes, past the silence window,
        // and 12 reads in range.
        read(7, mTemperature, 10);
        read(8, mTemperature, 10);
        read(11, mTemperature, 5);
        clock.advanceSeconds(180);
        read(7, mTemperature, 10.5);
        read(8, mTemperature, 10.2);
        read(9, mTemperature, 9);
        read(10, mTemperature, 5);
        read(10, mBattery, 1.8);
        read(12, mTemperature, 5);
        // Acknowledging sensor 8's open event turns its alarm into the acknowledged state.
        ASSERT_TRUE(
            station->alarmEvents().Acknowledge(dm->getAlarmState(8, mTemperature).eventId, "Ana", ""));
        // Runs the alarm timer's step directly at the test clock's time instead of waiting for the
        // timer to fire.
        station->timerAlarmsTimer();
        settleAlerts();
        QCoreApplication::processEvents();
    }
    void openPage() {
        // Some tests open the page after mixedSensors and some before, so both the first fill and
        // live updates of the page are exercised.
        page = std::make_unique<LivePage>(station.get(), &messages);
        page->resize(1280, 760);
        page->show();
        QCoreApplication::processEvents();
    }
    QTableView& grid() { return *Child<LiveView>(*page, "LiveView").GridOnline; }
    // Reads through the grid's own model, so a band filter shows here exactly as the reader sees
    // it, in row order.
    QStringList shownSensors() {
        QStringList names;
        QAbstractItemModel* m = grid().model();
        for (int row = 0; row < m->rowCount(); ++row)
            names << m->index(row, SensorsOnlineModel::SENSOR).data().toString();
        return names;
    }
    QToolButton& band(const char* name) { return Child<QToolButton>(*page, name); }

    MessagesModel messages;
    std::unique_ptr<LivePage> page;
};

TEST_F(LiveStateTest, EachValueCellShowsItsStateByColourSignAndHint) {
    mixedSensors();
    openPage();
    struct Case {
        int sensorId;
        Col column;
        CellState state;
        const char* hint;
    };
    const Case cases[] = {
        {7, SensorsOnlineModel::TEMP, CellState::Alarm,
         "Above 8 ºC since 10:00, peak 10.5, not acknowledged"},
        {8, SensorsOnlineModel::TEMP, CellState::Acknowledged,
         "Above 8 ºC since 10:00, peak 10.2, acknowledged by Ana at 10:03"},
        {9, SensorsOnlineModel::TEMP, CellState::Waiting,
         "Above 8 ºC since 10:03, peak 9, alarm delay running"},
        {10, SensorsOnlineModel::BAT, CellState::LowBattery,
         "Battery low. Below 2 V since 10:03, lowest 1.8, alarm delay running"},
        {10, SensorsOnlineModel::TEMP, CellState::InRange, "In range: 2 to 8 ºC"},
        {11, SensorsOnlineModel::TEMP, CellState::Silent, "Silent: nothing received since 10:00"},
        {12, SensorsOnlineModel::TEMP, CellState::InRange, "In range: 2 to 8 ºC"},
        // Never sent: a plain cell.
        {12, SensorsOnlineModel::HUM, CellState::NoReading, ""},
    };
    QAbstractItemModel* m = grid().model();
    QSet<qint64> markers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sensorId);
        SCOPED_TRACE(c.column);
        // No band filter is set, so the live table's row number is also the grid's row.
        const QModelIndex cell = m->index(dm->TableSensorsOnline.findRow(c.sensorId), c.column);
        EXPECT_EQ(cell.data(LiveGridModel::kCellStateRole).toInt(), int(c.state));
        EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), QString::fromUtf8(c.hint));
        const QIcon marker = cell.data(Qt::DecorationRole).value<QIcon>();
        // Only a cell that never received a value has no marker icon.
        EXPECT_EQ(marker.isNull(), c.state == CellState::NoReading);
        if (!marker.isNull()) {
            // QIcon has no equality operator, so the rendered 16-pixel images are compared with
            // the marker drawn for that state.
            EXPECT_EQ(marker.pixmap(16).toImage(), StateMarker(c.state, true).pixmap(16).toImage());
            // Equal cache keys mean one shared icon: the two in-range cells count once and the
            // no-reading cell adds none, which is how eight cases yield six keys.
            markers.insert(marker.cacheKey());
        }
        // States that need attention are tinted; a value in range keeps the plain background.
        const QVariant background = cell.data(Qt::BackgroundRole);
        if (c.state == CellState::InRange || c.state == CellState::NoReading) {
            EXPECT_FALSE(background.isValid());
        } else {
            EXPECT_EQ(background.value<QColor>(), StateBackground(c.state, grid().palette()));
        }
    }
    // A sign of its own for each of the six states.
    EXPECT_EQ(markers.size(), 6);
    // The silent sensor's name is marked too, and its whole row tinted alike.
    const QModelIndex silentName = m->index(dm->TableSensorsOnline.findRow(11), SensorsOnlineModel::SENSOR);
    // The silent sensor's name is prefixed with the warning sign U+26A0.
    EXPECT_TRUE(silentName.data().toString().startsWith(QString::fromUtf8("\u26A0")));
    EXPECT_EQ(silentName.data(Qt::BackgroundRole).value<QColor>(),
              StateBackground(CellState::Silent, grid().palette()));
    // A change of states repaints the name too, not only the values: the row's tint comes with the
    // states, after the live table told of its own change.
    QSignalSpy repaint(m, &QAbstractItemModel::dataChanged);
    read(12, mTemperature, 5);
    QCoreApplication::processEvents();
    bool nameRepainted = false;
    for (const QList<QVariant>& args : repaint) {
        // A range counts only if it spans the Sensor column and runs from the first row to the
        // last.
        nameRepainted |= args[0].toModelIndex().column() <= SensorsOnlineModel::SENSOR &&
                         args[1].toModelIndex().column() >= SensorsOnlineModel::SENSOR &&
                         args[0].toModelIndex().row() == 0 &&
                         args[1].toModelIndex().row() == m->rowCount() - 1;
    }
    EXPECT_TRUE(nameRepainted);
}

TEST_F(LiveStateTest, BandCountsTheSensorsAndItsButtonsFilterTheGrid) {
    openPage();
    // Before any reading every count is zero.
    EXPECT_EQ(band("BandInAlarm").text(), "In alarm: 0");
    mixedSensors();
    struct Case {
        const char* button;
        const char* text;
        QStringList shown;
    };
    const Case cases[] = {
        {"BandInAlarm", "In alarm: 1", {"Câmara 1"}},
        {"BandAcknowledged", "Acknowledged: 1", {"Câmara 2"}},
        {"BandWaiting", "Alarm delay: 1", {"Arca"}},
        {"BandSilent", "Silent: 1", {QString::fromUtf8("\u26A0 Farmácia")}},
        {"BandLowBattery", "Low battery: 1", {"Estufa"}},
        {"BandInRange", "In range: 1", {"Laboratório"}},
    };
    const QStringList all = shownSensors();
    ASSERT_EQ(all.size(), 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        QToolButton& button = band(c.button);
        EXPECT_EQ(button.text(), QString::fromUtf8(c.text));
        // Checking a state button clears BandAll and filters the grid to the sensors in that
        // state.
        button.click();
        EXPECT_TRUE(button.isChecked());
        EXPECT_FALSE(band("BandAll").isChecked());
        EXPECT_EQ(shownSensors(), c.shown);
        // Clicked again: every sensor.
        button.click();
        EXPECT_FALSE(button.isChecked());
        EXPECT_TRUE(band("BandAll").isChecked());
        EXPECT_EQ(shownSensors(), all);
    }

    // A filter follows the states live: the acknowledged alarm takes sensor 7 off the "In alarm" list.
    band("BandInAlarm").click();
    // With the In alarm filter still on, acknowledging sensor 7 moves it to the acknowledged count
    // and out of the filtered grid, with no further click.
    ASSERT_TRUE(station->alarmEvents().Acknowledge(dm->getAlarmState(7, mTemperature).eventId, "Rui", ""));
    QCoreApplication::processEvents();
    EXPECT_EQ(band("BandInAlarm").text(), "In alarm: 0");
    EXPECT_EQ(band("BandAcknowledged").text(), "Acknowledged: 2");
    EXPECT_TRUE(shownSensors().isEmpty());
    // BandAll brings back all six rows.
    band("BandAll").click();
    EXPECT_EQ(shownSensors(), all);
}

TEST_F(LiveStateTest, BandTellsTheLinkTheDatabaseAndTheLastSave) {
    openPage();
    // The link and database lines are set directly through the page's setters; the save line
    // starts as never saved.
    page->ShowTransceiverState(true);
    page->ShowDatabaseState(false);
    EXPECT_EQ(Child<QLabel>(*page, "BandTransceiver").text(), "Transceiver: connected");
    EXPECT_EQ(Child<QLabel>(*page, "BandDatabase").text(), "Database: not connected");
    EXPECT_EQ(Child<QLabel>(*page, "BandSave").text(), "Not saved yet");
    read(12, mTemperature, 5);
    clock.set(QDateTime(QDate(2024, 3, 1), QTime(10, 15)));
    dm->SaveDataToDB();
    // The time in the save line is the test clock's time at the moment of the save.
    EXPECT_EQ(Child<QLabel>(*page, "BandSave").text(), "Saved at 10:15");
    read(12, mTemperature, 5);
    // With the database closed the next save fails, and the line reports the failure with that
    // attempt's time.
    dm->CloseDatabase();
    clock.set(QDateTime(QDate(2024, 3, 1), QTime(10, 30)));
    dm->SaveDataToDB();
    EXPECT_EQ(Child<QLabel>(*page, "BandSave").text(), "Save failed at 10:30");
}

// At the first-start width of a small screen the counts give up their words, never the link and database.
TEST(StatusBandTest, NarrowBandKeepsCountsAndLinesWhole) {
    // Inside a page, as in the window: a parent's layout may give it less than it asks for.
    QWidget host;
    // The host is wider than the band is ever made, so the band's width is only what the test
    // resizes it to.
    host.resize(2100, 100);
    auto& band = *new StatusBand(nullptr, &host);
    band.showDatabaseState(true);
    host.show();
    // Laid out wide first, so that sizeHint then reports the width needed to show every count with
    // its words.
    band.resize(2000, band.sizeHint().height());
    QCoreApplication::processEvents();
    const int needed = band.sizeHint().width();
    band.resize(needed, band.height());
    QCoreApplication::processEvents();
    auto& inAlarm = Child<QToolButton>(band, "BandInAlarm");
    auto& line = Child<QLabel>(band, "BandDatabase");
    EXPECT_FALSE(band.compact());
    EXPECT_EQ(inAlarm.text(), "In alarm: 0");
    // Forty pixels short of that width the band turns compact: counts show only the number and
    // move their words to the tooltip's first line.
    band.resize(needed - 40, band.height());
    QCoreApplication::processEvents();
    EXPECT_TRUE(band.compact());
    EXPECT_EQ(inAlarm.text(), "0");
    EXPECT_TRUE(inAlarm.toolTip().startsWith("In alarm: 0\n"));
    // The database line is still given at least its size hint, so its text is not cut.
    EXPECT_GE(line.width(), line.sizeHint().width());
    // Given the full width again, the counts take their words back.
    band.resize(needed, band.height());
    QCoreApplication::processEvents();
    EXPECT_EQ(inAlarm.text(), "In alarm: 0");
}

TEST_F(LiveStateTest, SensorColumnFitsLongNamesAndRarelyUsedColumnsStartHidden) {
    openPage();
    QTableView& view = grid();
    const QString longName = QString::fromUtf8("Câmara frigorífica 3 - vacinas");
    read(12, mTemperature, 5);
    const int row = dm->TableSensorsOnline.findRow(12);
    dm->TableSensorsOnline.setValue(row, SensorsOnlineModel::SENSOR, longName);
    // The Sensor column grows to at least the long name's advance width in the view's font.
    const int needed = view.fontMetrics().horizontalAdvance(longName);
    EXPECT_GE(view.columnWidth(SensorsOnlineModel::SENSOR), needed);
    // A very long name stops at the maximum; its hint is the full text.
    dm->TableSensorsOnline.setValue(row, SensorsOnlineModel::SENSOR, QString(60, 'W'));
    EXPECT_EQ(view.columnWidth(SensorsOnlineModel::SENSOR), LiveView::kMaxSensorColumnWidth);
    EXPECT_EQ(view.model()->index(0, SensorsOnlineModel::SENSOR).data(Qt::ToolTipRole).toString(),
              QString(60, 'W'));

    for (int column = SensorsOnlineModel::STATE; column <= SensorsOnlineModel::STAT_HIGHTEST; ++column)
        EXPECT_TRUE(view.isColumnHidden(column)) << column;
    // Columns that fit end at the viewport's edge: none is cut behind the scroll bar.
    dm->TableSensorsOnline.setValue(row, SensorsOnlineModel::SENSOR, longName);
    // Lets the view lay out again after the name change before column positions are measured.
    QCoreApplication::processEvents();
    // The right edge of the rightmost visible column must land exactly on the viewport's edge.
    int right = 0;
    for (int column = 0; column < SensorsOnlineModel::ColumnCount; ++column) {
        if (!view.isColumnHidden(column))
            right = std::max(right, view.columnViewportPosition(column) + view.columnWidth(column));
    }
    EXPECT_EQ(right, view.viewport()->width());
}

TEST_F(LiveStateTest, HiddenColumnsComeBackThroughTheHeaderMenu) {
    openPage();
    QTableView& view = grid();
    ASSERT_TRUE(view.isColumnHidden(SensorsOnlineModel::STAT_COUNT));
    QStringList offered;
    // The context-menu request opens the menu and does not return until it closes. A zero-delay
    // timer therefore fires inside the menu's event loop, where it records what is offered and
    // triggers Stat. Count.
    QTimer::singleShot(0, [&offered] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            offered << action->text();
            if (action->text() == "Stat. Count")
                action->trigger();
        }
        // Closing the menu ends its event loop and lets the emit below return.
        menu->close();
    });
    emit view.horizontalHeader()->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(offered.contains("Battery"));
    // Battery is offered, so it can be hidden and shown from the menu; Sensor is not offered, so
    // it cannot be hidden.
    EXPECT_FALSE(offered.contains("Sensor"));
    EXPECT_FALSE(view.isColumnHidden(SensorsOnlineModel::STAT_COUNT));
    // A column brought back gets at least its header's size hint as its width.
    EXPECT_GE(view.columnWidth(SensorsOnlineModel::STAT_COUNT),
              view.horizontalHeader()->sectionSizeHint(SensorsOnlineModel::STAT_COUNT));
}

}  // namespace
