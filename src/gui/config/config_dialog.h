#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;
class TKelDictionary;
class TKelTranslator;

// The alert clients behind the test buttons: the station's own, unless a test puts others in place.
struct ConfigAlertClients {
    std::function<int(const QString& userId, const QString& password, const QString& phones,
                      const QString& text, bool showResult, const std::optional<QString>& gateway)>
        sendSms;
    std::function<int(const QString& userId, const QString& password, const std::optional<QString>& gateway)>
        checkCredits;
    std::function<int(const QString& host, int port, const QString& userName, const QString& password,
                      const QString& addressees, const QString& subject, const QString& body,
                      const std::optional<QString>& caFile)>
        sendEmail;
};
ConfigAlertClients StationAlertClients();

// The configuration dialog: theme, export folder and zone, SMS and e-mail warnings and the report server,
// on six pages. Loads every value when shown and writes every value on OK, nothing before; the test
// buttons try the values as typed, saved or not.
class TConfigFRM : public QDialog {
    Q_OBJECT
  public:
    explicit TConfigFRM(TKelDictionary* dictionary, QWidget* parent = nullptr);

    // Loads the values (also run when the dialog is first shown).
    void FormShow();
    // Writes every value to its store, in the order of the dialog's table. Raises SettingsWriteError.
    void SaveConfiguration();

    void BTNOkClick();
    void BTNCancelClick();
    void BTNHelpClick();
    void SBExportDirClick();
    void SBEmailCaFileClick();
    void CB_SendSMSClick();
    void CB_SendEmailClick();
    void CB_RPCQueriesClick();
    void BTN_TestSMSClick();
    void BTN_CheckCreditsClick();
    void BTN_TestEmailClick();

    // The addressee lines of the To box as the notifier reads a list, and back.
    static QString addresseeList(const QString& lines);
    static QString addresseeLines(const QString& list);

    ConfigAlertClients AlertClients = StationAlertClients();

    QTabWidget* PC_Config = nullptr;
    QWidget* TS_Themes = nullptr;
    QWidget* TS_Export = nullptr;
    QWidget* TS_SMS = nullptr;
    QWidget* TS_Email = nullptr;
    QWidget* TS_ReportServer = nullptr;
    QWidget* TS_Alarms = nullptr;
    QPushButton* BTNHelp = nullptr;
    QPushButton* BTNCancel = nullptr;
    QPushButton* BTNOk = nullptr;

    // Themes: item n is theme n + 1.
    QButtonGroup* GrpTheme = nullptr;
    QWidget* ToolBars[4] = {};

    QLineEdit* EDirExport = nullptr;
    QToolButton* SBExportDir = nullptr;
    QLineEdit* EZone = nullptr;

    QCheckBox* CB_SendSMS = nullptr;
    QGroupBox* GB_SMS = nullptr;
    QLineEdit* EUserid = nullptr;
    QLineEdit* EPassword = nullptr;
    QLineEdit* ECellphones = nullptr;
    QLineEdit* ECellphones2 = nullptr;
    QLineEdit* ESmsGateway = nullptr;
    QPushButton* BTN_TestSMS = nullptr;
    QPushButton* BTN_CheckCredits = nullptr;

    QCheckBox* CB_SendEmail = nullptr;
    QGroupBox* GB_Email = nullptr;
    QLineEdit* EEmailHost = nullptr;
    QLineEdit* EEmailPort = nullptr;
    QLineEdit* EEmailUserName = nullptr;
    QLineEdit* EEmailPasswd = nullptr;
    QPlainTextEdit* EEMailTo = nullptr;
    QPlainTextEdit* EEMailTo2 = nullptr;
    QLineEdit* EEmailCaFile = nullptr;
    QToolButton* SBEmailCaFile = nullptr;
    QPushButton* BTN_TestEmail = nullptr;

    QCheckBox* CB_RPCQueries = nullptr;
    QGroupBox* GB_ReportServer = nullptr;
    QLineEdit* ERSPort = nullptr;
    QLineEdit* ERSUser = nullptr;
    QLineEdit* ERSPassword = nullptr;

    // Alarm rules, in whole minutes.
    QLineEdit* ESilentMinutes = nullptr;
    QLineEdit* EDelayMinutes = nullptr;
    QLineEdit* EEscalateMinutes = nullptr;
    // The desktop station's sound at each new alarm.
    QCheckBox* CB_AlarmSound = nullptr;

    TKelTranslator* Translator = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void buildThemesPage();
    void buildExportPage();
    void buildSmsPage();
    void buildEmailPage();
    void buildReportServerPage();
    void buildAlarmsPage();
    // Every minute box holds a whole number of 0 or more; otherwise says so and shows the box.
    bool alarmMinutesValid();

    bool loaded_ = false;
    // The stored theme, kept when it is none of the four items.
    int loadedTheme_ = 1;
};
