#pragma once

#include <QColor>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include "core/foundation/window_interface.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;
class QWidget;
class HistoryView;
class LiveView;
class OutlineShape;
class Station;
class DataTable;
class TKelTranslator;
class MessagesModel;
class SensorsGridModel;
class AreasGridModel;
class TEditSensorFRM;

// The colours of a theme of the [VISUAL] THEME setting.
struct ThemeColours {
    QColor gradientStart;
    QColor gradientEnd;
    QColor toolbarText;
    QColor outline;
};

// The main window. While it exists it is the registered main window: message boxes are shown and the
// message log has a place on screen. It renders what the station's objects announce (message log
// entries, link and database state) and forwards the user's actions to them; without a station (tests)
// it shows the frame and the message log only.
class TMainFRM : public QMainWindow, public IMainWindow {
    Q_OBJECT
  public:
    explicit TMainFRM(Station* station = nullptr, QWidget* parent = nullptr);
    ~TMainFRM() override;

    // IMainWindow.
    int showMessageBox(const QString& text, const QString& caption, int flags) override;
    MainPage activePage() const override;
    bool captureSensorId(int sensorId) override;

    // A message log entry reaches the message table (on the UI thread, from whichever thread added it).
    void appendMessage(int kind, const QDateTime& time, const QString& text, qint64 alarmId = 0);
    // The message grid's alarm row: asks who acknowledges it and hands the answer to the station's
    // alarms. Rows that are no alarm, or one acknowledged already, do nothing.
    void acknowledgeAlarmAt(int row);
    void showUnacknowledgedCount(int count);

    // Makes a page the active one and runs the page change, also when it already was.
    void ShowPage(MainPage page);
    void ApplyTheme();
    void RestoreLayout();
    void SaveLayout();
    void ShowDatabaseState(bool connected);
    void ShowTransceiverState(bool open);
    // The Reports menu: the report parameters dialog for the log (1), values (3) and graph (2) reports.
    void RepSensorsLogClick();
    void RepSensorsValuesClick();
    void RepSensorsGraphClick();
    // The audit trail: who changed what, for a date range.
    void repAuditTrailClick();
    void UpdateTransceiverPage(bool open);
    // Tools > Export sensors data: the export window, modal.
    void Exportsensorsdata1Click();

    // "Definitions" > "Configurations": the configuration dialog; on OK, settingsApplied and the theme.
    void Configurations1Click();
    // "Definitions" > "Language": the language picker; a new language is stored for the next start.
    void Lingua1Click();

    // The header's record buttons, acting on the Sensors or the Areas page.
    void BTN_InsertClick();
    void BTN_DeleteClick();
    void BTN_EditClick();
    void BTN_RefreshClick();
    // The sensor table's row shown as the current one of the Sensors grid, -1 for none.
    int gridSensorsCurrentRow() const;
    // Groups the Sensors grid by a column (-1: no grouping); the choice is kept between runs.
    void setSensorsGrouping(int column);

    // The theme of a THEME value; an unknown value gives the black theme.
    static ThemeColours themeOf(int theme);
    // Each channel c of the colour becomes c + ((255 - c) * amount) / 255.
    static QColor Lighten(const QColor& colour, int amount);

    // The frame, named as the station's windows name their controls.
    QWidget* ControlBarMenu = nullptr;
    QToolBar* ToolBarMenu = nullptr;
    QWidget* PSidePanel = nullptr;
    OutlineShape* KELShape = nullptr;
    QLabel* ImgLogo = nullptr;
    QLabel* ImgBar = nullptr;
    QFrame* PHeader = nullptr;
    QLabel* LDescHader = nullptr;
    QToolButton* BTN_Insert = nullptr;
    QToolButton* BTN_Delete = nullptr;
    QToolButton* BTN_Edit = nullptr;
    QToolButton* BTN_Refresh = nullptr;
    QTabWidget* PC_Main = nullptr;
    QWidget* TS_Main = nullptr;
    QWidget* TS_Transceiver = nullptr;
    QWidget* TS_Sensors = nullptr;
    QWidget* TS_Areas = nullptr;
    QLabel* StatusPanels[3] = {};
    QLabel* LAlarms = nullptr;

    // The Main page.
    QSplitter* SplitterTop = nullptr;
    QSplitter* SplitterMiddle = nullptr;
    QWidget* PInfo = nullptr;
    QWidget* PHistory = nullptr;
    QWidget* POnline = nullptr;
    QLabel* IDatabase = nullptr;
    QLabel* LDBOnOff = nullptr;
    QLabel* ITransceiver = nullptr;
    QLabel* LTransOnOff = nullptr;
    QTableView* GridMessages = nullptr;
    MessagesModel* TableMessages = nullptr;
    // The live grid and chart (with a station only: they show its live table).
    LiveView* Online = nullptr;
    // The history view (with a station only: it reads the station's database).
    HistoryView* History = nullptr;

    // The Transceiver page.
    QComboBox* CBPort = nullptr;
    QComboBox* CBBaudRate = nullptr;
    QLineEdit* DE_Firmwarepath = nullptr;
    QToolButton* DE_FirmwareBrowse = nullptr;
    QPushButton* BTN_TransOnOff = nullptr;
    QPushButton* BTN_TestComs = nullptr;
    QPushButton* BTN_UpdateSensors = nullptr;
    QPushButton* BTN_UpdateFirmware = nullptr;

    // The Sensors and Areas pages.
    QWidget* GroupByBox = nullptr;
    QComboBox* CBGroupBy = nullptr;
    QTableView* GridSensors = nullptr;
    SensorsGridModel* SensorsGrid = nullptr;
    QTableView* GridAreas = nullptr;
    AreasGridModel* AreasGrid = nullptr;
    // The sensor editor while it is open.
    QPointer<TEditSensorFRM> EditSensorFRM;

    TKelTranslator* Translator = nullptr;
    QTimer TimerClean;

    // The history view's choices, kept between runs (the view shows them while it exists).
    int HistorySensorId = -1;
    int HistoryMeasure = 1;
    int HistoryStart = 0;
    int HistoryEnd = 0;

  signals:
    // The configuration dialog closed with OK and its settings are stored: the report server takes them
    // up here (its ApplySettings), before the theme is applied.
    void settingsApplied();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void PC_MainChange();
    void buildMenu();
    void buildMainPage();
    void buildTransceiverPage();
    void buildSensorsPage();
    void fitRecordButtons();
    void buildAreasPage();
    // Shows the data module's sensor and area tables (again after the database came back).
    void bindDataTables();
    void unbindDataTables();
    void GridSensorsCellDblClick(const QModelIndex& index);
    void gridSensorsCurrentChanged(const QModelIndex& current);
    void gridAreasCurrentChanged(const QModelIndex& current);
    // Puts the grids' current rows on the tables' current records.
    void showCurrentSensor();
    void showCurrentArea();
    void applyGroupRowSpans();
    void showAreaPostError(const QString& error);
    DataTable* sensorTable() const;
    DataTable* areaTable() const;
    void TimerCleanTimer();
    void showUnacknowledgedAlarms();
    void DatabaseAfterConnect();
    void DatabaseAfterDisconnect();
    void DatabaseBeforeDisconnect();
    void chooseFirmwareFile();
    QString defaultFirmwarePath() const;

    Station* station_ = nullptr;
    bool shown_ = false;
    bool syncingGrids_ = false;
    QList<QMetaObject::Connection> tableHandlers_;
    QList<QMetaObject::Connection> databaseHandlers_;
};
