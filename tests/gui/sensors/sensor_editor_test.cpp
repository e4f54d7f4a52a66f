/*
 * Exercises the main window's Sensors and Areas pages and the sensor editor dialog in GUI tests
 * against a database built from SQL scripts. SensorEditingTest prepares the tables, starts the
 * data module and shows the main window on the Sensors page. It drives the modal editor through
 * withEditor, which queues the test's actions on a zero-delay timer before the opener blocks.
 * Message boxes are scripted: ScriptNextMessageBoxAnswer supplies an answer and
 * TakeScriptedMessageBoxes returns the texts shown, so tests can assert on questions and errors.
 * SensorEditingEmulatorTest also spawns a transceiver emulator process, so readings, limit checks
 * and the sensor-list update can be checked end to end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "core/foundation/add_message.h"
#include "core/foundation/current_user.h"
#include "core/foundation/datetime.h"
#include "core/foundation/messages_model.h"
#include "core/foundation/settings_keys.h"
#include "core/foundation/window_interface.h"
#include "core/reports/report_engine.h"
#include "core/store/data_table.h"
#include "core/store/sensors_online_model.h"
#include "core/transceiver/transceiver_link.h"
#include "gui/common/message_box_gui.h"
#include "gui/common/number_box.h"
#include "gui/main_window/areas_grid_model.h"
#include "gui/main_window/main_window.h"
#include "gui/main_window/sensors_grid_model.h"
#include "gui/main_window/sensors_page.h"
#include "gui/sensors/sensor_editor.h"
#include "support/data_module_fixture.h"
#include "support/find_child.h"

namespace {

// open() creates this after kSensorTable. AUTOINCREMENT lets areas inserted without a code take
// codes after the scripted ones.
const QString kAreaTable = QStringLiteral(
    "CREATE TABLE sensor_area (CODE INTEGER PRIMARY KEY AUTOINCREMENT, DESCRIPTION TEXT, DELETED INTEGER);");

// Three sensors, two areas (the second disabled), limits that a save leaves as they are.
const QString kSensors = QStringLiteral(
    "INSERT INTO sensor_area (CODE, DESCRIPTION) VALUES (1, 'Estufa Norte');"
    "INSERT INTO sensor_area (CODE, DESCRIPTION, DELETED) VALUES (2, 'Armazém velho', 1);"
    "INSERT INTO sensor (CODE, SENSORID, SERIAL, DESCRIPTION, AREACODE, TEMPERATURE, TEMPERATURE_MIN,"
    " TEMPERATURE_MAX, LIGHT_MIN, HUMIDITY_MIN) VALUES (1, 101, 11, 'Estufa', 1, 1, 0, 30, 10, 0);"
    "INSERT INTO sensor (CODE, SENSORID, SERIAL, DESCRIPTION, AREACODE, TEMPERATURE, TEMPERATURE_MIN,"
    " TEMPERATURE_MAX, LIGHT_MIN, HUMIDITY_MIN) VALUES (2, 102, 12, 'Câmara', 2, 1, 0, 30, 10, 0);"
    "INSERT INTO sensor (CODE, SENSORID, SERIAL, DESCRIPTION, TEMPERATURE_MIN, LIGHT_MIN, HUMIDITY_MIN)"
    " VALUES (3, 103, 13, 'Cave', -10, 10, 0);");

class SensorEditingTest : public DataModuleTest {
  protected:
    // The window is reset before the data module is torn down. Leftover recorded message boxes are
    // drained so they cannot reach the next test.
    void TearDown() override {
        window.reset();
        TakeScriptedMessageBoxes();
        DataModuleTest::TearDown();
    }

    // The schema and script must be in place before startDataModule. The Sensors page is shown
    // last, over the loaded rows.
    void open(const QString& script = kSensors) {
        prepareDatabase(kSensorTable + kAreaTable + script);
        startDataModule();
        window = std::make_unique<TMainFRM>(station.get());
        window->resize(1280, 800);
        window->show();
        window->ShowPage(MainPage::Sensors);
    }

    DataTable& sensors() const { return *dm->TableSensor; }
    void selectSensor(int code) {
        // Grouping adds header rows, so the grid row can differ from the table row and the code's
        // table row is mapped first. Setting the view's current index moves the table's current
        // record, which the last assert confirms.
        const int row = Child<SensorsGridModel>(*window, "SensorsGrid").gridRow(sensors().rowOfCode(code));
        ASSERT_GE(row, 0);
        Child<QTableView>(*window, "GridSensors")
            .setCurrentIndex(
                Child<SensorsGridModel>(*window, "SensorsGrid").index(row, SensorsGridModel::SENSORID));
        ASSERT_EQ(sensors().fieldValue("CODE").toInt(), code);
    }

    // Opens the sensor editor with the Edit button (or another opener) and runs `act` while it is up; a
    // dialog `act` left open is cancelled.
    void withEditor(const std::function<void(TEditSensorFRM&)>& act,
                    const std::function<void()>& opener = nullptr) {
        // The timer is queued before the opener because the editor runs modally, and the call
        // below does not return until the editor closes; the timer fires inside that modal loop.
        // The window is the timer's context, and if `act` left the dialog up, Cancel closes it.
        bool ran = false;
        QTimer::singleShot(0, window.get(), [&] {
            TEditSensorFRM* dialog = window->findChild<TEditSensorFRM*>();
            if (!dialog)
                return;
            ran = true;
            act(*dialog);
            if (window->findChild<TEditSensorFRM*>() && window->findChild<TEditSensorFRM*>()->isVisible())
                window->findChild<TEditSensorFRM*>()->BTNCancel->click();
        });
        if (opener)
            opener();
        else
            window->BTN_EditClick();
        // `ran` stays false if no editor appeared. The second check requires the closed editor to
        // have been destroyed, not just hidden.
        EXPECT_TRUE(ran);
        EXPECT_EQ(window->findChild<TEditSensorFRM*>(), nullptr);
    }

    static void type(QLineEdit* box, const QString& text) {
        // The box is cleared, then each key is sent separately, so input filters see them as typed
        // keys. A key the box refuses is dropped, and the range test below relies on that.
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }

    std::unique_ptr<TMainFRM> window;
};

TEST_F(SensorEditingTest, TheGridShowsAreasChecksAndGroupsAndDeleteDisablesAtOnce) {
    open();
    SensorsGridModel& grid = Child<SensorsGridModel>(*window, "SensorsGrid");
    // Grouping by area gives three groups of one sensor each, so six rows: one header row and one
    // sensor row per group.
    Child<SensorsPage>(*window, "TS_Sensors").setGrouping(SensorsGridModel::AREACODE);
    // Groups in the order of their text: no area, then the two areas, each headed by a row.
    ASSERT_EQ(grid.rowCount(), 6);
    EXPECT_EQ(grid.index(0, 0).data().toString(), "Area: (empty)  (1)");
    EXPECT_EQ(grid.index(2, 0).data().toString(), "Area: Armazém velho  (1)");
    EXPECT_EQ(grid.index(4, 0).data().toString(), "Area: Estufa Norte  (1)");
    EXPECT_TRUE(grid.isGroupRow(4));
    EXPECT_EQ(Child<QTableView>(*window, "GridSensors").columnSpan(4, 0), SensorsGridModel::ColumnCount);
    const int estufa = grid.gridRow(sensors().rowOfCode(1));
    // Estufa sits under the last header, at row 5.
    EXPECT_EQ(estufa, 5);
    EXPECT_EQ(grid.index(estufa, SensorsGridModel::AREACODE).data().toString(), "Estufa Norte");
    EXPECT_EQ(grid.index(estufa, SensorsGridModel::TEMPERATURE).data(Qt::CheckStateRole).toInt(),
              Qt::Checked);
    EXPECT_EQ(grid.index(estufa, SensorsGridModel::LIGHT).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(Child<QTableView>(*window, "GridSensors").isColumnHidden(SensorsGridModel::CODE));
    EXPECT_EQ(Child<QTableView>(*window, "GridSensors").columnWidth(SensorsGridModel::DESCRIPTION), 200);

    // Delete disables the selected sensor without a question, shades its row and marks the list pending.
    EXPECT_FALSE(station->link().SensorListPending);
    selectSensor(3);
    // Sensor 3 is selected, so Delete marks it disabled.
    Child<QToolButton>(*window, "BTN_Delete").click();
    EXPECT_TRUE(TakeScriptedMessageBoxes().isEmpty());
    EXPECT_EQ(scalar("select deleted from sensor where code = 3").toInt(), 1);
    EXPECT_TRUE(station->link().SensorListPending);
    const int cave = grid.gridRow(sensors().rowOfCode(3));
    // Every column from SENSORID on is shaded, not only the first.
    for (int column = SensorsGridModel::SENSORID; column < SensorsGridModel::ColumnCount; ++column)
        EXPECT_EQ(grid.index(cave, column).data(Qt::BackgroundRole).value<QColor>(), QColor(0xD5D5D5))
            << column;
    EXPECT_EQ(grid.index(cave, SensorsGridModel::DELETED).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // An enabled sensor's row has no background at all.
    EXPECT_FALSE(grid.index(estufa, SensorsGridModel::SENSORID).data(Qt::BackgroundRole).isValid());

    // Without grouping the rows follow the table; the choice is kept.
    Child<SensorsPage>(*window, "TS_Sensors").setGrouping(-1);
    EXPECT_EQ(grid.rowCount(), 3);
    // Ungrouped is stored as an empty string.
    EXPECT_EQ(ReadSetting(kSensorsGroupBy).toString(), "");
}

TEST_F(SensorEditingTest, BothGridsShowEveryRowBeyondTheFirstBatch) {
    // 700 sensors and 300 areas are more than the grids' first batch, so the last rows show only
    // if more is fetched.
    open(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
        "INSERT INTO sensor (SENSORID, SERIAL) SELECT i, i FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO sensor_area (DESCRIPTION) SELECT 'Área ' || i FROM n;");
    Child<SensorsPage>(*window, "TS_Sensors").setGrouping(-1);
    EXPECT_EQ(Child<SensorsGridModel>(*window, "SensorsGrid").rowCount(), 700);
    // Row 699, the last row, shows sensor ID 700.
    EXPECT_EQ(Child<SensorsGridModel>(*window, "SensorsGrid")
                  .index(699, SensorsGridModel::SENSORID)
                  .data()
                  .toString(),
              "700");
    window->ShowPage(MainPage::Areas);
    EXPECT_EQ(Child<AreasGridModel>(*window, "AreasGrid").rowCount(), 300);
    EXPECT_EQ(Child<AreasGridModel>(*window, "AreasGrid")
                  .index(299, Child<AreasGridModel>(*window, "AreasGrid").descriptionColumn())
                  .data()
                  .toString(),
              "Área 300");
}

TEST_F(SensorEditingTest, MovingOnWithAPendingChangeAsksWhetherToSaveIt) {
    open();
    selectSensor(1);
    withEditor([&](TEditSensorFRM& d) {
        const QString question = "Warning: Changes were made.\r\nDo you want to save them?";
        // Sensor 1 is the first record, so only Next is offered.
        EXPECT_TRUE(d.BtnPrior->isHidden());
        EXPECT_FALSE(d.BtnNext->isHidden());
        // OK saves the change and moves on.
        type(d.ETempMax, "25");
        EXPECT_TRUE(d.DialogModified);
        ScriptNextMessageBoxAnswer(MessageBox::ResultOk);
        // OK on the question saves 25 for sensor 1 and moves to sensor 2, whose form starts clean.
        d.BtnNext->click();
        EXPECT_EQ(TakeScriptedMessageBoxes(), QStringList{question});
        EXPECT_EQ(sensors().fieldValue("CODE").toInt(), 2);
        EXPECT_EQ(d.ESensorDesc->text(), "Câmara");
        EXPECT_FALSE(d.DialogModified);
        // Cancel drops it and moves on all the same.
        type(d.ETempMax, "26");
        ScriptNextMessageBoxAnswer(MessageBox::ResultCancel);
        // Cancel drops the 26 but still moves on, to sensor 3, the last record.
        d.BtnNext->click();
        EXPECT_EQ(TakeScriptedMessageBoxes(), QStringList{question});
        EXPECT_EQ(sensors().fieldValue("CODE").toInt(), 3);
        EXPECT_TRUE(d.BtnNext->isHidden());
        EXPECT_FALSE(d.BtnPrior->isHidden());
        // Nothing changed on this one: moving back asks nothing.
        d.BtnPrior->click();
        EXPECT_TRUE(TakeScriptedMessageBoxes().isEmpty());
        // Back on sensor 2, the limit is still 30 because the 26 was dropped.
        EXPECT_EQ(d.ETempMax->text(), "30");
    });
    // Only the change answered with OK reached the database.
    EXPECT_EQ(scalar("select temperature_max from sensor where code = 1").toDouble(), 25.0);
    EXPECT_EQ(scalar("select temperature_max from sensor where code = 2").toDouble(), 30.0);
}

TEST_F(SensorEditingTest, ClosingWithTheWindowButtonAsksAndLeavesTheStoredSensor) {
    open();
    selectSensor(1);
    withEditor([&](TEditSensorFRM& d) {
        type(d.ESensorDesc, "Estufa sul");
        ScriptNextMessageBoxAnswer(MessageBox::ResultCancel);
        // Cancel on the question keeps the editor open, and OK closes it without saving; both
        // times the same question is shown.
        d.close();
        EXPECT_TRUE(d.isVisible());
        ScriptNextMessageBoxAnswer(MessageBox::ResultOk);
        d.close();
        EXPECT_FALSE(d.isVisible());
        const QString question = "Warning: Changes made won't be saved.\r\nDo you wish to continue?";
        EXPECT_EQ(TakeScriptedMessageBoxes(), (QStringList{question, question}));
    });
    EXPECT_EQ(scalar("select description from sensor where code = 1").toString(), "Estufa");
    // The discarded change leaves the table in Browse. With nothing saved, the transceiver list is
    // not marked pending.
    EXPECT_EQ(sensors().state(), DataState::Browse);
    EXPECT_FALSE(station->link().SensorListPending);
}

TEST_F(SensorEditingTest, TheEditorShowsTheRecordOffersEnabledAreasAndHoldsTheLimitsInRange) {
    open();
    selectSensor(2);  // its area is disabled
    withEditor([&](TEditSensorFRM& d) {
        EXPECT_EQ(d.windowTitle(), "Edit Sensor");
        EXPECT_EQ(d.ESensorDesc->text(), "Câmara");
        EXPECT_EQ(d.EBDSensorID->text(), "102");
        EXPECT_EQ(d.ESerial->text(), "12");
        // Area 2 is disabled, so it is not offered. Sensor 2's own area is therefore missing from
        // the list and nothing is selected.
        EXPECT_EQ(d.LCB_Area->count(), 1);
        EXPECT_EQ(d.LCB_Area->itemText(0), "Estufa Norte");
        EXPECT_EQ(d.LCB_Area->currentIndex(), -1);
        EXPECT_TRUE(d.LCB_Area->currentText().isEmpty());
        EXPECT_TRUE(d.CB_Temperature->isChecked());
        EXPECT_TRUE(d.GB_Temperature->isEnabled());
        // Light is off for this sensor, so its editors start disabled, and humidity's whole group
        // is disabled too.
        EXPECT_FALSE(d.CB_Light->isChecked());
        EXPECT_FALSE(d.ELightMin->isEnabled());
        EXPECT_FALSE(d.GB_Humidity->isEnabled());
        // The switch enables its group and editors together.
        d.CB_Light->click();
        EXPECT_TRUE(d.GB_Light->isEnabled());
        EXPECT_TRUE(d.ELightMax->isEnabled());
        d.CB_Humidity->click();
        // Light takes 0 to 80000, humidity 0 to 100; temperature has no range of its own.
        struct Typed {
            NumberBox* box;
            const char* keys;
            const char* shown;
        };
        // Each key is typed one at a time, and a key that would take the value out of range is
        // refused. So 90000 loses its last 0, -5 loses its minus sign and 150 loses its last 0,
        // while -55 is accepted in the box.
        for (const Typed& t : {Typed{d.ELightMax, "90000", "9000"}, Typed{d.ELightMin, "-5", "5"},
                               Typed{d.EHumidityMax, "150", "15"}, Typed{d.ETempMin, "-55", "-55"}}) {
            type(t.box, t.keys);
            EXPECT_EQ(t.box->text(), t.shown) << t.keys;
        }
        d.LCB_Area->setCurrentIndex(0);
        // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
        // test emits it to pick the area as a user would.
        emit d.LCB_Area->activated(0);
        d.BTNOk->click();
        EXPECT_FALSE(d.isVisible());
    });
    // Saved, the temperature minimum held at its bound.
    const QVariantList stored = rows(
                                    "select light, light_min, light_max, humidity_max, temperature_min, "
                                    "areacode from sensor where code = 2")
                                    .value(0);
    // The columns are light, light_min, light_max, humidity_max, temperature_min and areacode. The
    // typed 5 for the light minimum and -55 for the temperature minimum are stored as 10 and -40.
    const double expected[] = {1, 10, 9000, 15, -40, 1};  // light on, minimum raised to its bound
    ASSERT_EQ(stored.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(stored[i].toDouble(), expected[i]) << i;
    // A saved edit marks the sensor list as pending for the transceiver.
    EXPECT_TRUE(station->link().SensorListPending);
}

TEST_F(SensorEditingTest, SavingWithoutARequiredFieldOrWithATakenIdShowsWhyAndKeepsTheTyping) {
    open();
    withEditor(
        [&](TEditSensorFRM& d) {
            // Insert opens the editor on a new record in Insert state, with an empty ID.
            EXPECT_EQ(sensors().state(), DataState::Insert);
            EXPECT_TRUE(d.EBDSensorID->text().isEmpty());
            type(d.ESensorDesc, "Estufa nova");
            type(d.ESerial, "77");
            ScriptNextMessageBoxAnswer(MessageBox::ResultOk);
            d.BTNOk->click();
            // A failed save shows the reason, keeps the dialog open and keeps everything typed.
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(
                TakeScriptedMessageBoxes(),
                QStringList{"Error: Error saving data to the Sensors table:\n\rThe field \"Sensor ID\" must "
                            "have a value."});
            EXPECT_EQ(d.ESensorDesc->text(), "Estufa nova");
            EXPECT_EQ(d.ESerial->text(), "77");

            // ID 101 belongs to the enabled sensor 1, so the save is refused again.
            type(d.EBDSensorID, "101");
            ScriptNextMessageBoxAnswer(MessageBox::ResultOk);
            d.BTNOk->click();
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(
                TakeScriptedMessageBoxes(),
                QStringList{"Error: Error saving data to the Sensors table:\n\rThe sensor ID 101 is already "
                            "used by the enabled sensor \"Estufa\" (code 1)."});

            // A free ID saves the record as code 4, after the three scripted sensors.
            type(d.EBDSensorID, "104");
            d.BTNOk->click();
            EXPECT_FALSE(d.isVisible());
        },
        [&] { Child<QToolButton>(*window, "BTN_Insert").click(); });
    EXPECT_EQ(rows("select sensorid, serial, description from sensor where code = 4").value(0),
              (QVariantList{104, 77, "Estufa nova"}));
    // The grid is on the new sensor.
    EXPECT_EQ(Child<SensorsPage>(*window, "TS_Sensors").currentRow(), sensors().rowOfCode(4));
    // After the dialog the table's own handlers are back: a failed save is silent again.
    sensors().Edit();
    // With the editor closed, a failed Post on the table shows no box. The scripted answer is
    // still unused, so the ShowMessageBox call below takes it and returns OK, and the take after
    // that drains its box.
    sensors().setFieldValue("SERIAL", QVariant());
    ScriptNextMessageBoxAnswer(MessageBox::ResultOk);  // not taken: no box
    EXPECT_FALSE(sensors().Post());
    EXPECT_TRUE(TakeScriptedMessageBoxes().isEmpty());
    sensors().Cancel();
    EXPECT_EQ(ShowMessageBox("x", "y", MessageBox::Ok, 0), MessageBox::ResultOk);
    TakeScriptedMessageBoxes();
}

TEST_F(SensorEditingTest, TheEditorIsCentredOnFirstUseAndThenReturnsWhereItWasLeft) {
    open();
    window->move(100, 50);
    selectSensor(1);
    withEditor([&](TEditSensorFRM& d) {
        const QRect main = window->frameGeometry();
        // On first opening, the editor is centred on the main window's frame, with the half
        // differences rounded.
        EXPECT_EQ(d.pos(), QPoint(main.left() + int(std::nearbyint((main.width() - d.width()) / 2.0)),
                                  main.top() + int(std::nearbyint((main.height() - d.height()) / 2.0))));
        d.move(40, 60);
    });
    // The second opening restores the position left at 40,60.
    withEditor([&](TEditSensorFRM& d) { EXPECT_EQ(d.pos(), QPoint(40, 60)); });
}

TEST_F(SensorEditingTest, ALimitChangedInTheEditorIsListedByTheAuditTrailReport) {
    open();
    selectSensor(1);
    withEditor([&](TEditSensorFRM& d) {
        // Changing one limit is recorded as an audit entry with its old and new values.
        type(d.ETempMax, "24.5");
        d.BTNOk->click();
    });
    ASSERT_EQ(scalar("select temperature_max from sensor where code = 1").toDouble(), 24.5);

    // The report of today, as the report parameters dialog and the report server run it.
    TReportDM report;
    report.SelectReport(kAuditTrailReport);
    TRepParams params;
    // Start and end on the same day select today only.
    params.DataIni = params.DataFim = Today();
    const ReportLayout layout = report.PrepareReport(params);
    ASSERT_EQ(layout, ReportLayout::Rep_AuditTrail);
    ASSERT_EQ(report.QReportAudit.size(), 1u);
    const AuditRow& row = report.QReportAudit[0];
    EXPECT_EQ(row.USERNAME, CurrentUserName());
    EXPECT_EQ(row.WHAT, "Sensor \"Estufa\" (101): Temperature Max");
    EXPECT_EQ(row.OLDVALUE, "30");
    EXPECT_EQ(row.NEWVALUE, "24.5");
    QByteArray html;
    QBuffer stream(&html);
    stream.open(QIODevice::WriteOnly);
    report.ProduceReport(layout, kMimeHtml, &stream);
    const QString page = QString::fromUtf8(html);
    // The quotes in the description are HTML-escaped in the produced page.
    EXPECT_TRUE(page.contains("Sensor &quot;Estufa&quot; (101): Temperature Max")) << page.toStdString();
    EXPECT_TRUE(page.contains(">30</td>") && page.contains(">24.5</td>"));
    EXPECT_TRUE(page.contains(CurrentUserName().toHtmlEscaped()));

    // Days without a change list nothing.
    params.DataIni = params.DataFim = Today() - 1;
    // Yesterday had no change, so the audit list is empty.
    ASSERT_EQ(report.PrepareReport(params), ReportLayout::Rep_AuditTrail);
    EXPECT_TRUE(report.QReportAudit.empty());
}

TEST_F(SensorEditingTest, AreasAreEditedInPlaceAndAccentsSurviveADisable) {
    // Area 3 has accented characters, to check that they survive a disable.
    open(kSensors + "INSERT INTO sensor_area (CODE, DESCRIPTION) VALUES (3, 'Câmara frigorífica Ção');");
    window->ShowPage(MainPage::Areas);
    AreasGridModel& grid = Child<AreasGridModel>(*window, "AreasGrid");
    QTableView* view = &Child<QTableView>(*window, "GridAreas");
    EXPECT_TRUE(view->isColumnHidden(grid.codeColumn()));
    EXPECT_EQ(view->columnWidth(grid.descriptionColumn()), 658);
    EXPECT_EQ(grid.index(2, grid.descriptionColumn()).data().toString(), "Câmara frigorífica Ção");
    EXPECT_EQ(grid.index(1, grid.deletedColumn()).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // The hex of the stored bytes is compared after the disable, to show the description was
    // written back unchanged.
    const QString stored = scalar("select hex(description) from sensor_area where code = 3").toString();

    view->setCurrentIndex(grid.index(2, grid.descriptionColumn()));
    Child<QToolButton>(*window, "BTN_Delete").click();
    EXPECT_EQ(scalar("select deleted from sensor_area where code = 3").toInt(), 1);
    EXPECT_EQ(scalar("select hex(description) from sensor_area where code = 3").toString(), stored);
    EXPECT_TRUE(TakeScriptedMessageBoxes().isEmpty());

    // Insert: a new row in edit, typed in place, saved with Enter.
    Child<QToolButton>(*window, "BTN_Insert").click();
    // Lets the view open the in-place editor and give it focus.
    QTest::qWait(1);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // Area descriptions are limited to 40 characters.
    EXPECT_EQ(editor->maxLength(), 40);
    QTest::keyClicks(editor, "Sala de ");
    editor->insert("máquinas");  // typed keys are ASCII only
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::qWait(1);
    // Enter posted the new area as code 4.
    EXPECT_EQ(scalar("select description from sensor_area where code = 4").toString(), "Sala de máquinas");

    // An empty description is refused with a message, and the row stays in edit.
    Child<QToolButton>(*window, "BTN_Insert").click();
    QTest::qWait(1);
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // A single space is refused like an empty description.
    QTest::keyClicks(editor, " ");
    ScriptNextMessageBoxAnswer(MessageBox::ResultOk);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::qWait(1);
    EXPECT_EQ(
        TakeScriptedMessageBoxes(),
        QStringList{"Error: Error saving data to the Areas table:\n\rThe field \"Description\" must have a "
                    "value."});
    EXPECT_EQ(dm->TableAreas->state(), DataState::Insert);
    // Three scripted areas plus the one saved above; the refused row was not stored.
    EXPECT_EQ(scalar("select count(*) from sensor_area").toInt(), 4);
}

// The transceiver emulator on ports/COM1 of the program folder, with the real transceiver library beside
// the station. Started with posix_spawn rather than QProcess, which a ThreadSanitizer build cannot follow.
class SensorEditingEmulatorTest : public SensorEditingTest {
  protected:
    void TearDown() override {
        // The base teardown closes the window and the data module first. The emulator is then sent
        // SIGTERM and reaped with waitpid, so no child process outlives the test.
        SensorEditingTest::TearDown();
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    void startEmulator(const QStringList& sensorOptions) {
        const QString programs = QCoreApplication::applicationDirPath() + "/";
        // The library is linked into the home folder beside the station. The link fails, and the
        // test stops, if a file of that name is already there.
        ASSERT_TRUE(QFile::link(programs + "libTransceiverDLL.so", homePath("libTransceiverDLL.so")));
        const QString link = homePath("ports/COM1");
        // The emulator serves the given link path, with an interval of 100 and a fixed seed. Each
        // --sensor option adds one sensor, optionally with a reading such as temperature=21.
        std::vector<std::string> args{(programs + "transceiver-emulator").toStdString(),
                                      "--link",
                                      link.toStdString(),
                                      "--interval",
                                      "100",
                                      "--seed",
                                      "7"};
        for (const QString& sensor : sensorOptions) {
            args.push_back("--sensor");
            args.push_back(sensor.toStdString());
        }
        // argv points into the strings of `args`, which outlive posix_spawn, and ends with the
        // null pointer that argument lists for exec need.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        // The test waits up to 10 seconds for the link path to exist before going on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(link).exists(); }, 10000));
    }

    bool waitForReadingsOf(int sensorId) {
        // True once the online table has a row for the sensor, within 20 seconds.
        return QTest::qWaitFor([&] { return dm->TableSensorsOnline.findRow(sensorId) >= 0; }, 20000);
    }
    int limitMaxEntries() const {
        int n = 0;
        // Counts the messages of kind mkLimitMax in the main window's message list.
        for (const auto& e : Child<MessagesModel>(*window, "TableMessages").entries())
            n += e.kind == mkLimitMax ? 1 : 0;
        return n;
    }

  private:
    pid_t pid_ = -1;
};

TEST_F(SensorEditingEmulatorTest, AStatePacketFillsTheFocusedSensorIdBox) {
    startEmulator({"101", "102"});
    open();
    // Readings of 101 show that the emulator and transceiver are running before the editor opens.
    ASSERT_TRUE(waitForReadingsOf(101));
    withEditor(
        [&](TEditSensorFRM& d) {
            // The editor must be the active window, with the ID box focused, for a state packet to
            // fill it.
            d.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
            d.EBDSensorID->setFocus();
            // The emulator's sensors press their button every few seconds.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !d.EBDSensorID->text().isEmpty(); }, 20000));
            const int id = d.EBDSensorID->text().toInt();
            EXPECT_TRUE(id == 101 || id == 102) << id;
            // The packet's ID also reaches the new record's field, which is still in Insert state.
            EXPECT_EQ(sensors().fieldValue("SENSORID").toInt(), id);
            EXPECT_EQ(sensors().state(), DataState::Insert);
        },
        [&] { Child<QToolButton>(*window, "BTN_Insert").click(); });
    // Cancelled: nothing was stored.
    EXPECT_EQ(scalar("select count(*) from sensor").toInt(), 3);
}

TEST_F(SensorEditingEmulatorTest, EditedLimitsAndANewSensorReachTheChecksAndTheTransceiver) {
    // Sensor 104 is not configured yet: the transceiver does not pass its readings on.
    startEmulator({"101:temperature=21", "104:temperature=21"});
    open();
    ASSERT_TRUE(waitForReadingsOf(101));
    // Half a second of readings at 21, under the stored maximum of 30, gives no limit message, and
    // sensor 104 has no online row.
    QTest::qWait(500);
    EXPECT_EQ(limitMaxEntries(), 0);
    EXPECT_LT(dm->TableSensorsOnline.findRow(104), 0);

    selectSensor(1);
    withEditor([&](TEditSensorFRM& d) {
        // A maximum of 15 puts the reading of 21 above it. The pending change makes Insert ask
        // first, and OK saves it.
        type(d.ETempMax, "15");
        ScriptNextMessageBoxAnswer(MessageBox::ResultOk);
        d.BTNInsert->click();
        EXPECT_EQ(TakeScriptedMessageBoxes().size(), 1);
        type(d.ESensorDesc, "Nova estufa");
        type(d.EBDSensorID, "104");
        type(d.ESerial, "14");
        // A new sensor with ID 104 is saved from the same editor.
        d.BTNOk->click();
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_TRUE(station->link().SensorListPending);

    // Showing the main page sends the pending sensor list, which clears the flag. The new maximum
    // then yields limit messages, and sensor 104's readings come through.
    window->ShowPage(MainPage::Main);
    EXPECT_FALSE(station->link().SensorListPending);
    ASSERT_TRUE(QTest::qWaitFor([&] { return limitMaxEntries() > 0; }, 20000));
    ASSERT_TRUE(waitForReadingsOf(104));
    bool listed = false;
    for (const auto& e : Child<MessagesModel>(*window, "TableMessages").entries())
        listed |= e.text == "Update Transceiver sensors list.";
    EXPECT_TRUE(listed);
}

}  // namespace
