/*
 * Drives the report parameters dialog (TRepParamsFRM) in GUI tests against a data module that
 * holds three sensors and one reading, with the clock fixed at kNow. The fixture's open() builds a
 * dialog whose preview callback does not open a preview. It records each finished ReportDocument
 * into `shown`, so tests can check the title, kind, page count and detail-band count. Tests set
 * dates, measures and sensor ticks, press OK through runReport(), which waits for the report the
 * worker builds, and then read back the settings the dialog remembered. Other tests reach the
 * dialog through the main window's menu or call ShowReportPreview directly, and close modal
 * windows from zero-delay timers.
 */
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"
#include "core/foundation/general_error.h"
#include "core/foundation/settings.h"
#include "core/foundation/settings_keys.h"
#include "core/reports/report_document.h"
#include "core/reports/report_engine.h"
#include "gui/common/work_progress_dialog.h"
#include "gui/main_window/main_window.h"
#include "gui/reports/report_params_window.h"
#include "gui/reports/report_preview.h"
#include "gui/reports/sensors_params_model.h"
#include "support/data_module_fixture.h"

namespace {

// Fixed instant for the manual clock and for the one stored reading. A dialog opened with no
// remembered dates shows this day as both start and end, and a one-day report finds that reading.
const QDateTime kNow(QDate(2025, 12, 9), QTime(14, 20));

// Records what the dialog was asked to show instead of opening a modal preview.
struct ShownReport {
    QString title, caption;
    qint32 kind = 0;
    int pages = 0;
    // Count of bands of kind Detail summed over every page; the tests use it as the number of rows
    // the report listed, so an empty selection gives 0.
    int detailBands = 0;
};

class ReportParamsTest : public DataModuleTest {
  protected:
    // The base set-up comes first. The manual clock is installed before startDataModule, so
    // everything started afterwards reads kNow. Both inserts need the connected database.
    void SetUp() override {
        DataModuleTest::SetUp();
        Clock::install(&clock_);
        startDataModule();
        ASSERT_TRUE(dm->isDatabaseConnected());
        // Sensor 12 is disabled (DELETED 1), so the model shows it as a ticked, read-only box in
        // the third row. Rows follow the stored order, so model row 0 is sensor 7 and
        // BuildSelectionLists lists the IDs as 7,3,12.
        QSqlQuery q(dm->Database);
        // Stored in this order; the description order differs.
        ASSERT_TRUE(q.exec(
            "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, FREQUENCY, DELETED) VALUES"
            " (7, 70, 'Estufa Norte', 4, 0), (3, 30, 'Armazém', 3, 0), (12, 120, 'Câmara fria', 24, 1)"));
        // A single reading for sensor 7, measure type 0, at kNow. A log of sensor 7 over today
        // therefore gives exactly one detail band.
        ASSERT_TRUE(
            q.exec(QStringLiteral("INSERT INTO sensor_log_values (SENSORID, RSSI, DATAHORA, TIPO, VALOR, CNT,"
                                  " VALOR_MIN, VALOR_MAX) VALUES (7, 40, %1, 0, 21.5, 4, 21, 22)")
                       .arg(DateTimeFromQt(kNow), 0, 'f', 10)));
    }

    // A dialog as ShowReportParams prepares it, shown (which loads the remembered values and sensors).
    std::unique_ptr<TRepParamsFRM> open(int kind) {
        // The third argument replaces the modal preview. It is called with the laid-out document
        // and the report kind, and appends a ShownReport, so tests never block on a preview
        // window.
        auto dialog = std::make_unique<TRepParamsFRM>(
            station->reportInputs(), nullptr, [this](const ReportDocument& document, qint32 kind) {
                int details = 0;
                for (const ReportPage& page : document.pages) {
                    for (const PlacedBand& band : page.bands)
                        details += band.band.kind == BandKind::Detail;
                }
                shown.push_back(
                    {document.title, document.caption, kind, int(document.pages.size()), details});
            });
        // The kind must be set and SetMeasureChooser called before show(). Kind 1 shows the
        // measures checklist, kinds 2 and 3 the single-measure combo, and the audit trail kind
        // neither, as the tests below check.
        dialog->ParamsReportKind = kind;
        dialog->SetMeasureChooser(kind);
        dialog->show();
        return dialog;
    }
    static void check(TRepParamsFRM& dialog, const QList<int>& rows) {
        // Ticks go straight into the model's CHECKED column by model row. Model rows stay in
        // stored order whatever sorting the grid view applies.
        for (int row : rows)
            dialog.TableSensorsParams->setData(
                dialog.TableSensorsParams->index(row, SensorsParamsModel::CHECKED), Qt::Checked,
                Qt::CheckStateRole);
    }
    // OK, then the event loop runs until the worker's report is back.
    static void runReport(TRepParamsFRM& dialog) {
        dialog.BTNOk->click();
        // Right after the click, either a run is in progress or the dialog has already closed. The
        // wait then allows up to 20 seconds for the run to end before results are read.
        EXPECT_TRUE(dialog.reportRunning() || !dialog.isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.reportRunning(); }, 20000));
    }
    static QAction* action(TRepParamsFRM& dialog, const char* name) {
        // Popup entries are looked up by object name; an unknown name gives null.
        return dialog.PMSensorList->findChild<QAction*>(name);
    }

    ManualClock clock_{kNow};
    std::vector<ShownReport> shown;
};

// With no stored settings, both dates fall back to the clock's day and no sensor or measure is
// selected, so both lists are empty. The graph kind's combo starts on its first measure, which
// gives "0".
TEST_F(ReportParamsTest, FirstOpeningShowsTodayNoSensorAndNoMeasure) {
    auto log = open(1);
    EXPECT_EQ(log->DTP_DataIni->date(), kNow.date());
    EXPECT_EQ(log->DTP_DataFim->date(), kNow.date());
    ASSERT_EQ(log->TableSensorsParams->rowCount(), 3);
    EXPECT_EQ(log->BuildSelectionLists(), std::make_pair(QString(), QString()));
    EXPECT_TRUE(log->CLB_Measures->isVisible());
    EXPECT_FALSE(log->CB_Measures->isVisible());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(log->CLB_Measures->item(i)->checkState(), Qt::Unchecked);

    auto graph = open(2);
    EXPECT_FALSE(graph->CLB_Measures->isVisible());
    EXPECT_TRUE(graph->CB_Measures->isVisible());
    EXPECT_EQ(graph->CB_Measures->currentText(), "Temperature");
    EXPECT_EQ(graph->BuildSelectionLists().second, "0");

    // All sensors, disabled ones shaded and ticked read-only; only "Checked" can be changed.
    SensorsParamsModel& table = *log->TableSensorsParams;
    // Row 2 is sensor 12, the disabled one.
    EXPECT_EQ(table.index(2, SensorsParamsModel::DELETED).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(table.index(0, SensorsParamsModel::DELETED).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(table.index(0, SensorsParamsModel::DESCRIPTION).data(Qt::BackgroundRole).value<QColor>(),
              QColor(202, 202, 202));
    EXPECT_FALSE(table.flags(table.index(0, SensorsParamsModel::DELETED)) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(table.flags(table.index(0, SensorsParamsModel::CHECKED)) & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(log->GridRepSensors->isColumnHidden(SensorsParamsModel::SENSORID));
    EXPECT_FALSE(log->GridRepSensors->horizontalHeader()->sectionsMovable());
}

TEST_F(ReportParamsTest, OkRemembersTheChoicesAndPreviewsTheReport) {
    auto log = open(1);
    log->DTP_DataIni->setDate(kNow.date().addDays(-2));
    log->CLB_Measures->item(0)->setCheckState(Qt::Checked);
    log->CLB_Measures->item(2)->setCheckState(Qt::Checked);
    check(*log, {0});
    // Row 0 is sensor 7, and measure items 0 and 2 give "0,2".
    EXPECT_EQ(log->BuildSelectionLists(), std::make_pair(QString("7"), QString("0,2")));
    runReport(*log);
    EXPECT_FALSE(log->isVisible());
    // The measures are stored one digit per item, with item 0 as the units digit: items 0 and 2
    // give 1 + 100 = 101.
    EXPECT_EQ(ReadSetting(kReportLogMeasures).toInt(), 101);
    // Dates are stored as whole-day values of the chosen start and end.
    EXPECT_EQ(ReadSetting(kReportStart).toInt(), WholeDay(DateFromQt(kNow.date().addDays(-2))));
    EXPECT_EQ(ReadSetting(kReportEnd).toInt(), WholeDay(DateFromQt(kNow.date())));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Sensors Log");
    EXPECT_EQ(shown[0].kind, 1);
    // This is the single reading inserted in SetUp.
    EXPECT_EQ(shown[0].detailBands, 1);
    // The grid's layout is kept with the other grids'.
    EXPECT_TRUE(readFile(homePath("cfg/Halvern Vandrelix/Browser.xml")).contains("<GRID_"));

    // Any non-zero digit counts: 110 is Light and Humidity.
    WriteSetting(kReportLogMeasures, 110);
    // Reading 110 digit by digit from the units gives item 0 off, item 1 on and item 2 on, so the
    // measures list is "1,2". The start date kept from the previous OK is restored.
    auto again = open(1);
    EXPECT_EQ(again->DTP_DataIni->date(), kNow.date().addDays(-2));
    EXPECT_EQ(again->BuildSelectionLists().second, "1,2");
}

TEST_F(ReportParamsTest, GraphAndValuesShareTheMeasureAndOkWithoutSensorsPreviewsABlankReport) {
    auto graph = open(2);
    // Index 2 is stored as kReportMeasure. Kind 3 reads the same setting, so the values dialog
    // opens on Humidity.
    graph->CB_Measures->setCurrentIndex(2);
    runReport(*graph);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Sensors Graph");
    // With no sensor ticked there are no detail rows, yet the document still has at least one
    // page.
    EXPECT_EQ(shown[0].detailBands, 0);
    EXPECT_GE(shown[0].pages, 1);
    EXPECT_EQ(ReadSetting(kReportMeasure).toInt(), 2);

    auto values = open(3);
    EXPECT_EQ(values->CB_Measures->currentText(), "Humidity");
    EXPECT_EQ(values->BuildSelectionLists().second, "2");
}

TEST_F(ReportParamsTest, PopupMarksAllNoneOrTheOthersInTableOrder) {
    auto log = open(1);
    // Whatever the grid shows, the list follows the stored order.
    log->GridRepSensors->sortByColumn(SensorsParamsModel::DESCRIPTION, Qt::AscendingOrder);
    action(*log, "StoresSelTodas")->trigger();
    EXPECT_EQ(log->BuildSelectionLists().first, "7,3,12");
    action(*log, "StoresSelNenhuma")->trigger();
    EXPECT_EQ(log->BuildSelectionLists().first, "");
    check(*log, {1});
    // Only sensor 3 (row 1) was ticked, so inverting leaves 7 and 12.
    action(*log, "StoresSelInverter")->trigger();
    EXPECT_EQ(log->BuildSelectionLists().first, "7,12");
    QStringList items;
    for (QAction* a : log->PMSensorList->actions())
        items << a->text();
    EXPECT_EQ(items, QStringList({"Select All", "Select None", "Invert Selection"}));
}

TEST_F(ReportParamsTest, CancelKeepsNothing) {
    auto log = open(1);
    log->DTP_DataIni->setDate(kNow.date().addDays(-30));
    log->CLB_Measures->item(1)->setCheckState(Qt::Checked);
    // Cancel writes no setting and calls no preview, so the reopened dialog falls back to today
    // and no measure.
    log->BTNCancel->click();
    EXPECT_FALSE(log->isVisible());
    EXPECT_TRUE(shown.empty());
    auto again = open(1);
    EXPECT_EQ(again->DTP_DataIni->date(), kNow.date());
    EXPECT_EQ(again->BuildSelectionLists().second, "");
}

TEST_F(ReportParamsTest, ReportsMenuOpensTheDialogWithItsCaption) {
    TMainFRM window(station.get());
    QStringList captions;
    QList<bool> listShown;
    for (const char* name : {"RepSensorsLog", "RepSensorsValues", "RepSensorsGraph", "RepAuditTrail"}) {
        // The timer is queued before trigger because the menu entry opens the dialog modally. The
        // timer fires inside that modal loop, records the caption and whether the checklist is
        // visible, then cancels so trigger returns. If no modal dialog is active, nothing is
        // recorded and the comparisons below fail.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TRepParamsFRM*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            captions << dialog->windowTitle();
            listShown << dialog->CLB_Measures->isVisible();
            dialog->BTNCancel->click();
        });
        QAction* entry = window.findChild<QAction*>(name);
        ASSERT_TRUE(entry);
        ASSERT_TRUE(entry->isEnabled());
        entry->trigger();
    }
    EXPECT_EQ(captions, QStringList({"Report parameters: Sensors Log", "Report parameters: Sensors Values",
                                     "Report parameters: Sensors Graph", "Report parameters: Audit Trail"}));
    // Only the Sensors Log shows the measure checklist.
    EXPECT_EQ(listShown, QList<bool>({true, false, false, false}));
}

TEST_F(ReportParamsTest, TheAuditTrailAsksForTheDatesOnly) {
    dm->recordAudit("ana", "Setting SMS_CELLPHONES", "+351910000001", "+351910000002");
    // The second entry is recorded with the clock three days back. The clock then returns to kNow,
    // so the dialog's default range covers today only.
    clock_.set(kNow.addDays(-3));
    dm->recordAudit("ana", "Setting EMAIL_HOST", "", "smtp.example.org");
    clock_.set(kNow);
    auto audit = open(kAuditTrailReport);
    EXPECT_TRUE(audit->DTP_DataIni->isVisible() && audit->DTP_DataFim->isVisible());
    const QList<QWidget*> readingsOnly = {audit->SensorsLabel, audit->GridRepSensors, audit->MeasuresLabel,
                                          audit->CLB_Measures, audit->CB_Measures};
    for (QWidget* hidden : readingsOnly)
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    // The audit trail loads no sensors into the table.
    EXPECT_EQ(audit->TableSensorsParams->rowCount(), 0);
    runReport(*audit);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Audit Trail");
    EXPECT_EQ(shown[0].kind, kAuditTrailReport);
    EXPECT_EQ(shown[0].detailBands, 1);  // today's entry, not the one of three days ago
    // The sensors' grid layout is not touched by a dialog that did not show it.
    EXPECT_FALSE(readFile(homePath("cfg/Halvern Vandrelix/Browser.xml")).contains("<GRID_"));
}

TEST_F(ReportParamsTest, PreviewKeepsItsPlacementForTheDataReports) {
    // Report kind 1 is laid out directly with default parameters, without the dialog, to drive
    // ShowReportPreview.
    TReportDM report;
    report.SelectReport(1);
    TRepParams params;
    const ReportDocument document = report.layOut(report.PrepareReport(params));
    QRect seen;
    // Queues a closer for the next modal preview. It records the restored geometry in `seen`,
    // applies `move` unless it is null, and rejects. `move` is captured by value because the timer
    // runs after closePreview has returned.
    auto closePreview = [&](QRect move) {
        QTimer::singleShot(0, [&seen, move] {
            auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
            if (!preview)
                return;
            seen = preview->geometry();
            if (!move.isNull())
                preview->setGeometry(move);
            preview->reject();
        });
    };
    // A placement that fits the test screen: one that does not is fitted into it when restored.
    closePreview(QRect(40, 30, 720, 520));
    ShowReportPreview(document, 1);
    // Closing the kind 1 preview stored its width.
    EXPECT_EQ(ReadIniValue(skInteger, "FORM_REPORTFORM", "WIDTH").toInt(), 720);
    closePreview(QRect());
    ShowReportPreview(document, 2);
    // Kind 2 restores the placement that kind 1 stored.
    EXPECT_EQ(seen.size(), QSize(720, 520));
    // The online report neither restores nor stores a placement.
    closePreview(QRect(10, 10, 500, 400));
    ShowReportPreview(document, 4);
    // Kind 4 was moved to 500 wide, but the stored width stays 720.
    EXPECT_EQ(ReadIniValue(skInteger, "FORM_REPORTFORM", "WIDTH").toInt(), 720);
}

// A long report is built on a worker: the window keeps handling its timers, the progress dialog counts
// the rows read, and its Cancel stops the run with no preview and no error; the parameters stay open.
TEST_F(ReportParamsTest, ProgressCountsRowsAndCancelStopsTheRunQuietly) {
    QSqlQuery q(dm->Database);
    // Adds 400000 readings for sensor 7, each stepped back from kNow by i / 96.0 in the stored
    // date-time value, so the report has many rows to count.
    ASSERT_TRUE(
        q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                              "400000) INSERT INTO sensor_log_values (SENSORID, RSSI, DATAHORA, TIPO, "
                              "VALOR, CNT, VALOR_MIN, VALOR_MAX) SELECT 7, 40, %1 - i / 96.0, 0, 20, 4, "
                              "19, 21 FROM n")
                   .arg(DateTimeFromQt(kNow), 0, 'f', 10)));
    QStringList errors;
    // Errors are collected instead of shown, to prove that cancelling reports none. The presenter
    // is reset at the end.
    SetGeneralErrorPresenter([&](const QString& text) { errors << text; });
    auto log = open(1);
    // Moving the start date far back brings the generated readings into the range.
    log->DTP_DataIni->setDate(kNow.date().addDays(-5000));
    log->CLB_Measures->item(0)->setCheckState(Qt::Checked);
    check(*log, {0});

    int ticks = 0;
    // Ticks of a 10 ms timer on the GUI thread show that the event loop kept running while the
    // worker built the report.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    log->BTNOk->click();
    ASSERT_TRUE(log->reportRunning());
    // OK stays disabled while a run is in progress.
    EXPECT_FALSE(log->BTNOk->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            WorkProgressDialog* progress = log->reportProgress();
            // Waits until the progress dialog is up and its count no longer reads zero rows.
            return progress && progress->isVisible() && !progress->labelText().contains(" 0 ");
        },
        10000));
    const QString counted = log->reportProgress()->labelText();
    EXPECT_TRUE(counted.startsWith("Building report… ") && counted.endsWith(" rows"))
        << counted.toStdString();
    EXPECT_GE(ticks, 5) << "the window's timers stood still while the report was built";

    // The progress dialog's own Cancel button, found by object name, stops the worker.
    log->reportProgress()->findChild<QPushButton*>("BTNCancel")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->reportRunning(); }, 5000));
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_TRUE(log->isVisible());
    // After the run ends, the progress dialog is gone and OK is usable again, with the parameters
    // dialog still open.
    EXPECT_EQ(log->reportProgress(), nullptr);
    EXPECT_TRUE(log->BTNOk->isEnabled());
    SetGeneralErrorPresenter(nullptr);
}

}  // namespace
