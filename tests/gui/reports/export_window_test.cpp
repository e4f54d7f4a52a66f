/*
 * Tests the export dialog, TExportFRM, against a real database seeded with sensor readings. Each
 * test starts with the data module running and the export folder in place. open() builds a
 * RecordingWindow that records message boxes, then the dialog over the station's report database
 * and dictionary. exportRange sets both dates, clicks Export and waits for the worker to end. The
 * checks cover the remembered dates, the progress bar and its reset timer, the error boxes, the
 * help and folder openers, modal opening from the main window, and the end-of-export summary.
 */
#include "gui/reports/export_window.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include "core/foundation/datetime.h"
#include "core/foundation/settings_keys.h"
#include "core/foundation/show_help.h"
#include "gui/main_window/main_window.h"
#include "support/data_module_fixture.h"
#include "support/recording_window.h"

namespace {

// A fixed day keeps the file names and stored dates independent of today.
const QDate kJuly5(2009, 7, 5);

class ExportWindowTest : public DataModuleTest {
  protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        startDataModule();
        ASSERT_TRUE(dm->isDatabaseConnected());
        ASSERT_TRUE(QDir().mkpath(exportDir()));
    }
    void TearDown() override {
        // The export window is destroyed before the recorder, and both before the base fixture
        // tears down.
        window.reset();
        recorder.reset();
        DataModuleTest::TearDown();
    }

    QString exportDir() const { return homePath("export"); }
    QStringList files() const {
        return QDir(exportDir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // DATAHORA is the day number from DateFromQt plus a fraction of a day, and every reading is
    // for sensor 101.
    void addReading(const QDate& day, double timeOfDay, double valor) {
        QSqlQuery q(dm->Database);
        ASSERT_TRUE(
            q.prepare("INSERT INTO sensor_log_values (SENSORID, RSSI, DATAHORA, TIPO, VALOR, CNT) "
                      "VALUES (101, 40, ?, 0, ?, 3)"));
        q.addBindValue(DateFromQt(day) + timeOfDay);
        q.addBindValue(valor);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    void open() {
        // The recorder is made first, so boxes shown by the dialog from its creation on are
        // recorded.
        recorder = std::make_unique<RecordingWindow>();
        window =
            std::make_unique<TExportFRM>(station->reportInputs().databaseFile(), &station->MainDictionary);
        window->show();
    }
    void exportRange(const QDate& from, const QDate& to) {
        window->DTP_DataIni->setDate(from);
        window->DTP_DataEnd->setDate(to);
        window->BTN_Export->click();
        // The export runs on a worker: its end comes through the event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->exportRunning(); }, 20000));
    }

    std::unique_ptr<RecordingWindow> recorder;
    std::unique_ptr<TExportFRM> window;
};

// Dates start at today, are saved as whole day numbers on Exit and on Escape, and are shown again
// when the window reopens.
TEST_F(ExportWindowTest, DatesStartAtTodayAndAreRememberedOnEveryWayOut) {
    open();
    EXPECT_EQ(window->DTP_DataIni->date(), DayNumberToDate(Today()));
    EXPECT_EQ(window->DTP_DataEnd->date(), DayNumberToDate(Today()));
    window->DTP_DataIni->setDate(kJuly5);
    window->DTP_DataEnd->setDate(kJuly5.addDays(3));
    window->BTNExit->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ReadSetting(kExportStart, "0").toInt(), WholeDay(DateFromQt(kJuly5)));
    EXPECT_EQ(ReadSetting(kExportEnd, "0").toInt(), WholeDay(DateFromQt(kJuly5.addDays(3))));

    open();
    EXPECT_EQ(window->DTP_DataIni->date(), kJuly5);
    EXPECT_EQ(window->DTP_DataEnd->date(), kJuly5.addDays(3));
    window->DTP_DataEnd->setDate(kJuly5.addDays(9));
    // Escape closes the dialog like Exit and still saves the changed end date.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ReadSetting(kExportEnd, "0").toInt(), WholeDay(DateFromQt(kJuly5.addDays(9))));
}

// Two days with readings give two files; the bar's maximum becomes the file count and its value
// reaches it, then TimerPG restores 100 and 0 and clears LDesc after 4000 ms.
TEST_F(ExportWindowTest, ExportFillsTheBarAndResetsItFourSecondsLater) {
    addReading(kJuly5, 0.5, 21.5);
    addReading(kJuly5.addDays(1), 0.5, 22.5);
    WriteSetting(kExportDir, exportDir());
    open();
    EXPECT_EQ(window->ProgressBar->maximum(), 100);
    EXPECT_EQ(window->ProgressBar->value(), 0);
    EXPECT_FALSE(window->TimerPG.isActive());

    exportRange(kJuly5, kJuly5.addDays(1));
    EXPECT_EQ(files(), (QStringList{"M0907050.000", "M0907060.000"}));
    EXPECT_TRUE(recorder->boxes.empty());
    EXPECT_EQ(window->LDesc->text(), "End Export");
    EXPECT_EQ(window->ProgressBar->maximum(), 2);
    EXPECT_EQ(window->ProgressBar->value(), 2);
    EXPECT_TRUE(window->TimerPG.isActive());
    EXPECT_EQ(window->TimerPG.interval(), 4000);
    EXPECT_TRUE(window->BTN_Export->isEnabled());

    // Calling the timer slot directly avoids waiting four seconds.
    window->TimerPGTimer();
    EXPECT_FALSE(window->TimerPG.isActive());
    EXPECT_EQ(window->ProgressBar->maximum(), 100);
    EXPECT_EQ(window->ProgressBar->value(), 0);
    EXPECT_TRUE(window->LDesc->text().isEmpty());
}

// With no readings no file is written, yet the bar still ends full and the reset timer starts.
TEST_F(ExportWindowTest, AnEmptyRangeEndsWithAFullBar) {
    WriteSetting(kExportDir, exportDir());
    open();
    exportRange(kJuly5, kJuly5.addDays(1));
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(window->LDesc->text(), "End Export");
    // Full, not the endless busy animation of an empty range.
    EXPECT_GT(window->ProgressBar->maximum(), window->ProgressBar->minimum());
    EXPECT_EQ(window->ProgressBar->value(), window->ProgressBar->maximum());
    EXPECT_TRUE(window->TimerPG.isActive());
}

// Without kExportDir nothing is written and an error box says so. A folder where the second day's
// file belongs stops that file while the first is still written, and the box names the blocked
// file.
TEST_F(ExportWindowTest, FailuresAreReportedWithTheirOwnText) {
    addReading(kJuly5, 0.5, 21.5);
    addReading(kJuly5.addDays(1), 0.5, 22.5);
    open();
    exportRange(kJuly5, kJuly5.addDays(1));
    ASSERT_EQ(recorder->boxes.size(), 1u);
    EXPECT_EQ(recorder->boxes[0].text, "Export directory not defined!");
    EXPECT_EQ(recorder->boxes[0].caption, "Error");
    EXPECT_EQ(recorder->boxes[0].flags & MessageBox::IconMask, MessageBox::IconError);
    EXPECT_TRUE(files().isEmpty());

    WriteSetting(kExportDir, exportDir());
    // A directory taking the second file's name makes writing that file fail.
    ASSERT_TRUE(QDir().mkpath(QDir(exportDir()).filePath("M0907060.000")));
    exportRange(kJuly5, kJuly5.addDays(1));
    ASSERT_EQ(recorder->boxes.size(), 2u);
    EXPECT_TRUE(recorder->boxes[1].text.contains("M0907060.000")) << recorder->boxes[1].text.toStdString();
    EXPECT_EQ(recorder->boxes[1].caption, "Error");
    EXPECT_TRUE(QFileInfo(QDir(exportDir()).filePath("M0907050.000")).isFile());
    // Export is enabled again after a failed run.
    EXPECT_TRUE(window->BTN_Export->isEnabled());
}

TEST_F(ExportWindowTest, HelpOpensTheExportPage) {
    writeFile(homePath("help/export_values.htm"), "<html></html>");
    QList<QUrl> opened;
    // SetHelpOpener returns the opener it replaced, which is put back right after the click so
    // later tests use the usual opener.
    const HelpOpener previous = SetHelpOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    open();
    window->BTN_Help->click();
    SetHelpOpener(previous);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].toLocalFile().endsWith("help/export_values.htm"))
        << opened[0].toString().toStdString();
}

// The data module is stopped, the dictionary written and the module restarted, so the station
// loads the pt-PT entries before the main window is built.
TEST_F(ExportWindowTest, TheMainWindowOpensItModallyInTheUsersLanguage) {
    stopDataModule();
    writeFile(homePath("vandrelix.dic"),
              "<DICTIONARY><E><NATIVE>&amp;Export</NATIVE><TRANS><PT-PT>&amp;Exportar</PT-PT></TRANS></E>"
              "<E><NATIVE>Initial date</NATIVE><TRANS><PT-PT>Data inicial</PT-PT></TRANS></E>"
              "<E><NATIVE>Export sensors data</NATIVE><TRANS><PT-PT>Exportar dados dos sensores</PT-PT>"
              "</TRANS></E></DICTIONARY>");
    WriteIniValue(skString, "LANGUAGE", "LANGINDEX", "", "pt-PT");
    startDataModule();
    TMainFRM mainWindow(station.get());
    QAction* action = mainWindow.findChild<QAction*>("Exportsensorsdata1");
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    QString seen;
    // trigger blocks in the modal dialog's event loop, so this zero-delay timer runs inside it,
    // reads the translated texts and closes the dialog with Exit; if no modal dialog appears, seen
    // stays empty and the check fails.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TExportFRM*>(QApplication::activeModalWidget());
        if (dialog) {
            seen = dialog->windowTitle() + "|" + dialog->BTN_Export->text() + "|" +
                   dialog->findChild<QLabel*>("Label1")->text();
            dialog->BTNExit->click();
        }
    });
    action->trigger();  // returns when the dialog closes
    EXPECT_EQ(seen, "Exportar dados dos sensores|&Exportar|Data inicial");
}

// The export runs on a worker with Cancel in place of Export; it ends with a summary of the files and
// where they went, and a button that opens that folder.
TEST_F(ExportWindowTest, TheSummaryCountsTheFilesAndOpensTheirFolder) {
    // Three days of readings, so three files.
    for (int day = 0; day < 3; ++day)
        addReading(kJuly5.addDays(day), 0.5, 20.0 + day);
    WriteSetting(kExportDir, exportDir());
    QList<QUrl> opened;
    // Opening the folder goes through the same opener as help, so a recording opener catches its
    // URL.
    const HelpOpener previous = SetHelpOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    open();
    EXPECT_FALSE(window->LSummary->isVisible());
    EXPECT_FALSE(window->BTN_OpenFolder->isVisible());
    window->DTP_DataIni->setDate(kJuly5);
    window->DTP_DataEnd->setDate(kJuly5.addDays(2));
    window->BTN_Export->click();
    // Checked right after the click, while the worker is still running and Cancel is showing.
    EXPECT_TRUE(window->exportRunning());
    EXPECT_TRUE(window->BTN_Cancel->isVisible());
    EXPECT_FALSE(window->BTN_Export->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->exportRunning(); }, 20000));
    EXPECT_FALSE(window->BTN_Cancel->isVisible());
    EXPECT_TRUE(window->BTN_Export->isVisible());
    // The count matches the three days written, and the folder is shown with native separators.
    EXPECT_EQ(window->LSummary->text(), "3 files written to " + QDir::toNativeSeparators(exportDir()));
    ASSERT_TRUE(window->BTN_OpenFolder->isVisible());
    window->BTN_OpenFolder->click();
    SetHelpOpener(previous);
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(exportDir())});
    EXPECT_TRUE(recorder->boxes.empty());
}

}  // namespace
