#pragma once

#include <QMainWindow>
#include <QTimer>
#include <optional>

#include "core/foundation/excursion_reading.h"
#include "core/foundation/window_interface.h"

class AreasPage;
class LivePage;
class MessagesModel;
class MainMenuBar;
class QFrame;
class QLabel;
class QTabWidget;
class QToolButton;
class RecordPage;
class SensorsPage;
class SidePanel;
class Station;
class TKelTranslator;
class TransceiverPage;

// The main window. While it exists it is the registered main window: message boxes are shown and the
// message log has a place on screen. It renders what the station's objects announce (message log
// entries, link and database state) and forwards the user's actions to them; without a station (tests)
// it shows the frame and the message log only.
//
// The frame holds the menus, the header with the record buttons, the side panel, the status bar, the
// message log and the theme; each page (Main, Transceiver, Sensors, Areas) is a widget of its own that
// the frame talks to through its methods.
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
    void appendMessage(int kind, const QDateTime& time, const QString& text, qint64 alarmId = 0,
                       const std::optional<ExcursionReading>& reading = std::nullopt);
    // The message grid's alarm row: asks who acknowledges it and hands the answer to the station's
    // alarms. Rows that are no alarm, or one acknowledged already, do nothing.
    bool showEarlierAcknowledgement(qint64 alarmId);
    void acknowledgeAlarmAt(int row);
    void showUnacknowledgedCount(int count);

    // Makes a page the active one and runs the page change, also when it already was.
    void ShowPage(MainPage page);
    void ApplyTheme();
    void RestoreLayout();
    void SaveLayout();
    void ShowDatabaseState(bool connected);
    void ShowTransceiverState(bool open);
    void UpdateTransceiverPage(bool open);
    // The Reports menu: the report parameters dialog for the log (1), values (3) and graph (2) reports.
    void RepSensorsLogClick();
    void RepSensorsValuesClick();
    void RepSensorsGraphClick();
    // The audit trail: who changed what, for a date range.
    void repAuditTrailClick();
    // Tools > Export sensors data: the export window, modal.
    void Exportsensorsdata1Click();

    // Help > About: the About box, modal.
    void About1Click();
    // "Definitions" > "Configurations": the configuration dialog; on OK, settingsApplied and the theme.
    void Configurations1Click();
    // "Definitions" > "Language": the language picker; a new language is stored for the next start.
    void Lingua1Click();

    // The header's record buttons, acting on the Sensors or the Areas page.
    void BTN_InsertClick();
    void BTN_DeleteClick();
    void BTN_EditClick();
    void BTN_RefreshClick();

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
    void buildHeader(QWidget* parent);
    void buildPages(QWidget* parent);
    void buildStatusBar();
    void fitRecordButtons();
    // The record page on show, else nullptr.
    RecordPage* activeRecordPage() const;
    void bindDataTables();
    void unbindDataTables();
    void showUnacknowledgedAlarms();
    void TimerCleanTimer();
    void watchStation();
    void DatabaseAfterConnect();
    void DatabaseAfterDisconnect();
    void DatabaseBeforeDisconnect();

    Station* station_ = nullptr;
    bool shown_ = false;
    QList<QMetaObject::Connection> databaseHandlers_;
    TKelTranslator* Translator = nullptr;
    QTimer TimerClean;
    MessagesModel* TableMessages = nullptr;

    MainMenuBar* menuBar_ = nullptr;
    SidePanel* sidePanel_ = nullptr;
    QFrame* PHeader = nullptr;
    QLabel* LDescHader = nullptr;
    QToolButton* BTN_Insert = nullptr;
    QToolButton* BTN_Delete = nullptr;
    QToolButton* BTN_Edit = nullptr;
    QToolButton* BTN_Refresh = nullptr;
    QTabWidget* PC_Main = nullptr;
    QLabel* StatusPanels[3] = {};
    QLabel* LAlarms = nullptr;

    LivePage* livePage_ = nullptr;
    TransceiverPage* transceiverPage_ = nullptr;
    SensorsPage* sensorsPage_ = nullptr;
    AreasPage* areasPage_ = nullptr;
};
