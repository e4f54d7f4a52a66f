/*
 * Builds the station's configuration dialog as a fixed-size tab widget of six pages: themes,
 * export, SMS, email, report server and alarms, followed by a Help/Cancel/OK row. Pages are built
 * with English texts, and TranslateDialog, run last in the constructor, translates every caption
 * and hint from the dictionary. On the first show FormShow copies the stored settings into the
 * fields. The send checkboxes then enable or disable their groups. OK checks the alarm minutes,
 * writes every field through SaveSettingsAudited and closes only if that did not throw. The test
 * buttons send with the values as typed, without saving them.
 */
#include "gui/config/config_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/alerts/email_notifier.h"
#include "core/alerts/sms_gateway.h"
#include "core/foundation/busy_cursor.h"
#include "core/foundation/settings_keys.h"
#include "core/foundation/show_help.h"
#include "core/foundation/window_interface.h"
#include "core/i18n/translate_text.h"
#include "core/store/audit_trail.h"
#include "gui/common/dialog_button.h"
#include "gui/common/theme_colours.h"
#include "gui/common/translator.h"

namespace {

// Cap on the export directory's length in characters.
constexpr int kExportDirLength = 255;
constexpr int kZoneLength = 3;
constexpr int kThemeCount = 4;
// Kept as the English key; TranslateText translates it where a test message is sent.
constexpr const char* kTestMessage = TranslatableText("This test message was sent by Halvern Vandrelix.");

// The bar a theme paints the main window's menu with; a click on it chooses the theme.
class ThemeSample : public QWidget {
  public:
    // Theme numbers start at 1 as in the setting, while item is the radio button the sample stands
    // beside.
    ThemeSample(int theme, QAbstractButton* item, QWidget* parent)
        : QWidget(parent), theme_(theme), item_(item) {
        setFixedSize(250, 29);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    // Repainted from themeOf on each paint, so themes that borrow palette colours stay current.
    void paintEvent(QPaintEvent*) override {
        const ThemeColours colours = themeOf(theme_);
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, colours.gradientStart);
        gradient.setColorAt(1, colours.gradientEnd);
        painter.fillRect(rect(), gradient);
        // When the page is disabled the border switches to the palette's Mid colour, so the sample
        // looks greyed.
        painter.setPen(isEnabled() ? colours.outline : palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    // Clicking the radio button lets the exclusive button group check it, so a click on the bar
    // chooses the theme just as a click on the button does.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            item_->click();
    }

  private:
    int theme_;
    QAbstractButton* item_;
};

// The buddy makes the label's mnemonic, such as the P of "&Port", move focus to its field.
QLabel* FieldLabel(QWidget* parent, const char* name, const char* text, QWidget* buddy) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setBuddy(buddy);
    return label;
}

QLineEdit* TextBox(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    return box;
}

QLineEdit* PasswordBox(QWidget* parent, const char* name) {
    QLineEdit* box = TextBox(parent, name);
    box->setEchoMode(QLineEdit::Password);
    return box;
}

// A port box: digits only, wide enough for five of them, possibly empty.
QLineEdit* PortBox(QWidget* parent, const char* name) {
    QLineEdit* box = TextBox(parent, name);
    // The pattern allows zero to five digits, so the box can be left empty but can never hold a
    // sign or letters.
    box->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d{0,5}"), box));
    // Seven zeros plus 16 pixels of room for the frame, so five digits fit with space to spare.
    box->setMaximumWidth(box->fontMetrics().horizontalAdvance("0000000") + 16);
    return box;
}

QToolButton* BrowseButton(QWidget* parent, const char* name, const char* hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText("...");
    button->setToolTip(hint);
    return button;
}

QGridLayout* FieldGrid(QWidget* parent) {
    auto* grid = new QGridLayout(parent);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // Column 1 holds the fields, so extra width goes to them and the labels keep their natural
    // width.
    grid->setColumnStretch(1, 1);
    return grid;
}

QVBoxLayout* PageLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    return layout;
}

// Applies one enabled state to every widget in the list, so a checkbox can switch a whole group on
// or off.
void EnableTogether(bool enabled, std::initializer_list<QWidget*> widgets) {
    for (QWidget* w : widgets)
        w->setEnabled(enabled);
}

}  // namespace

// Binds the dialog's test buttons to the station's own SMS and email senders.
ConfigAlertClients StationAlertClients() {
    return {SendSMS, CheckSMSCredits, SendEmail};
}

// Order matters: pages are added as tabs in build order, and translation runs after every widget
// exists so none is left in English.
TConfigFRM::TConfigFRM(TKelDictionary* dictionary, QWidget* parent) : QDialog(parent) {
    setObjectName("ConfigFRM");
    setWindowTitle(TranslatableText("Configurations"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);
    PC_Config = new QTabWidget(this);
    PC_Config->setObjectName("PC_Config");
    // Every page's tab in sight, in every language: the dialog grows to hold them.
    PC_Config->tabBar()->setUsesScrollButtons(false);
    // The stretch of 1 gives the tab widget any spare height, not the button row.
    outer->addWidget(PC_Config, 1);
    buildThemesPage();
    buildExportPage();
    buildSmsPage();
    buildEmailPage();
    buildReportServerPage();
    buildAlarmsPage();

    BTNHelp = DialogButton(this, "BTNHelp", TranslatableText("&Help"));
    BTNCancel = DialogButton(this, "BTNCancel", TranslatableText("&Cancel"));
    BTNOk = DialogButton(this, "BTNOk", TranslatableText("&OK"));
    outer->addLayout(DialogButtonRow({BTNHelp}, {BTNCancel, BTNOk}));
    connect(BTNHelp, &QPushButton::clicked, this, &TConfigFRM::BTNHelpClick);
    connect(BTNCancel, &QPushButton::clicked, this, &TConfigFRM::BTNCancelClick);
    connect(BTNOk, &QPushButton::clicked, this, &TConfigFRM::BTNOkClick);

    // A fixed dialog: as large as its pages need and no larger.
    PC_Config->setMinimumSize(298, 252);
    // A SetFixedSize constraint pins the dialog to the layout's size hint, so the user cannot
    // resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // The default rules select Caption and Hint, which covers window titles, labels, tab texts and
    // tooltips, and the form itself is translated only when a dictionary is given.
    Translator = TranslateDialog(this, dictionary);
}

void TConfigFRM::buildThemesPage() {
    TS_Themes = new QWidget(PC_Config);
    TS_Themes->setObjectName("TS_Themes");
    QVBoxLayout* page = PageLayout(TS_Themes);
    GrpTheme = new QButtonGroup(TS_Themes);
    GrpTheme->setObjectName("GrpTheme");
    auto* items = new QGridLayout;
    items->setHorizontalSpacing(10);
    items->setVerticalSpacing(12);
    // The button id i is zero-based while the sample and the stored setting use i + 1; FormShow
    // and SaveConfiguration convert between the two.
    for (int i = 0; i < kThemeCount; ++i) {
        auto* item = new QRadioButton(TS_Themes);
        item->setObjectName(QString("GrpThemeItem%1").arg(i));
        GrpTheme->addButton(item, i);
        ToolBars[i] = new ThemeSample(i + 1, item, TS_Themes);
        ToolBars[i]->setObjectName(QString("ToolBar%1").arg(i + 1));
        items->addWidget(item, i, 0);
        items->addWidget(ToolBars[i], i, 1, Qt::AlignLeft);
    }
    items->setColumnStretch(1, 1);
    page->addLayout(items);
    page->addStretch(1);
    PC_Config->addTab(TS_Themes, TranslatableText("Themes"));
}

void TConfigFRM::buildExportPage() {
    TS_Export = new QWidget(PC_Config);
    TS_Export->setObjectName("TS_Export");
    QVBoxLayout* page = PageLayout(TS_Export);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    EDirExport = TextBox(TS_Export, "EDirExport");
    // Matches the export directory field's length limit.
    EDirExport->setMaxLength(kExportDirLength);
    SBExportDir = BrowseButton(TS_Export, "SBExportDir", TranslatableText("Select the working directory:"));
    EZone = TextBox(TS_Export, "EZone");
    EZone->setMaxLength(kZoneLength);
    // Sized for five digit widths although at most three characters can be typed.
    EZone->setMaximumWidth(EZone->fontMetrics().horizontalAdvance("00000") + 16);
    auto* dir = new QHBoxLayout;
    dir->setSpacing(2);
    dir->addWidget(EDirExport, 1);
    dir->addWidget(SBExportDir);
    grid->addWidget(FieldLabel(TS_Export, "Label1", TranslatableText("Export Dir.:"), EDirExport), 0, 0);
    grid->addLayout(dir, 0, 1);
    grid->addWidget(FieldLabel(TS_Export, "Label2", TranslatableText("Zone:"), EZone), 1, 0);
    grid->addWidget(EZone, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    page->addLayout(grid);
    page->addStretch(1);
    connect(SBExportDir, &QToolButton::clicked, this, &TConfigFRM::SBExportDirClick);
    PC_Config->addTab(TS_Export, TranslatableText("Export"));
}

void TConfigFRM::buildSmsPage() {
    TS_SMS = new QWidget(PC_Config);
    TS_SMS->setObjectName("TS_SMS");
    QVBoxLayout* page = PageLayout(TS_SMS);
    CB_SendSMS = new QCheckBox(TranslatableText("Send SMS Warnings"), TS_SMS);
    CB_SendSMS->setObjectName("CB_SendSMS");
    page->addWidget(CB_SendSMS);
    GB_SMS = new QGroupBox(TS_SMS);
    GB_SMS->setObjectName("GB_SMS");
    QGridLayout* grid = FieldGrid(GB_SMS);
    EUserid = TextBox(GB_SMS, "EUserid");
    EPassword = PasswordBox(GB_SMS, "EPassword");
    ECellphones = TextBox(GB_SMS, "ECellphones");
    ESmsGateway = TextBox(GB_SMS, "ESmsGateway");
    ESmsGateway->setToolTip(
        TranslatableText("Address of the SMS gateway, for example http://gateway.example"));
    grid->addWidget(FieldLabel(GB_SMS, "Label3", TranslatableText("User ID:"), EUserid), 0, 0);
    grid->addWidget(EUserid, 0, 1);
    grid->addWidget(FieldLabel(GB_SMS, "Label4", TranslatableText("Password:"), EPassword), 1, 0);
    grid->addWidget(EPassword, 1, 1);
    grid->addWidget(FieldLabel(GB_SMS, "Label5", TranslatableText("CellPhones:"), ECellphones), 2, 0);
    grid->addWidget(ECellphones, 2, 1);
    // Grid cells are placed by row number, not by call order, so the second-warning phones shown
    // at row 3 sit between the phones and the gateway.
    grid->addWidget(FieldLabel(GB_SMS, "Label13", TranslatableText("Gateway:"), ESmsGateway), 4, 0);
    grid->addWidget(ESmsGateway, 4, 1);
    ECellphones2 = TextBox(GB_SMS, "ECellphones2");
    ECellphones2->setToolTip(
        TranslatableText("An alarm nobody acknowledged in time is sent once more to these numbers"));
    grid->addWidget(FieldLabel(GB_SMS, "Label16", TranslatableText("CellPhones, 2nd warning:"), ECellphones2),
                    3, 0);
    grid->addWidget(ECellphones2, 3, 1);
    BTN_TestSMS = DialogButton(GB_SMS, "BTN_TestSMS", TranslatableText("Test SMS"));
    BTN_TestSMS->setToolTip(TranslatableText("Test SMS "));
    BTN_CheckCredits = DialogButton(GB_SMS, "BTN_CheckCredits", TranslatableText("SMS Credits"));
    BTN_CheckCredits->setToolTip(TranslatableText("Check Credits"));
    // Row 5 spans both columns so the two test buttons line up along the right-hand side.
    grid->addLayout(DialogButtonRow({}, {BTN_TestSMS, BTN_CheckCredits}), 5, 0, 1, 2);
    page->addWidget(GB_SMS);
    page->addStretch(1);
    connect(CB_SendSMS, &QCheckBox::toggled, this, &TConfigFRM::CB_SendSMSClick);
    connect(BTN_TestSMS, &QPushButton::clicked, this, &TConfigFRM::BTN_TestSMSClick);
    connect(BTN_CheckCredits, &QPushButton::clicked, this, &TConfigFRM::BTN_CheckCreditsClick);
    PC_Config->addTab(TS_SMS, TranslatableText("SMS"));
}

void TConfigFRM::buildEmailPage() {
    TS_Email = new QWidget(PC_Config);
    TS_Email->setObjectName("TS_Email");
    QVBoxLayout* page = PageLayout(TS_Email);
    CB_SendEmail = new QCheckBox(TranslatableText("Send Email Warnings"), TS_Email);
    CB_SendEmail->setObjectName("CB_SendEmail");
    page->addWidget(CB_SendEmail);
    GB_Email = new QGroupBox(TS_Email);
    GB_Email->setObjectName("GB_Email");
    QGridLayout* grid = FieldGrid(GB_Email);
    EEmailHost = TextBox(GB_Email, "EEmailHost");
    EEmailPort = PortBox(GB_Email, "EEmailPort");
    EEmailUserName = TextBox(GB_Email, "EEmailUserName");
    EEmailPasswd = PasswordBox(GB_Email, "EEmailPasswd");
    EEMailTo = new QPlainTextEdit(GB_Email);
    EEMailTo->setObjectName("EEMailTo");
    EEMailTo->setToolTip(TranslatableText("One address per line"));
    EEMailTo->setTabChangesFocus(true);
    // Three lines of text plus 12 pixels for the frame.
    EEMailTo->setFixedHeight(EEMailTo->fontMetrics().lineSpacing() * 3 + 12);
    EEmailCaFile = TextBox(GB_Email, "EEmailCaFile");
    EEmailCaFile->setToolTip(
        TranslatableText("PEM file of a private authority that signed the mail server's certificate"));
    SBEmailCaFile =
        BrowseButton(GB_Email, "SBEmailCaFile", TranslatableText("Choose the certificate authority file"));
    auto* caFile = new QHBoxLayout;
    caFile->setSpacing(2);
    caFile->addWidget(EEmailCaFile, 1);
    caFile->addWidget(SBEmailCaFile);
    grid->addWidget(FieldLabel(GB_Email, "Label6", TranslatableText("Host:"), EEmailHost), 0, 0);
    grid->addWidget(EEmailHost, 0, 1);
    grid->addWidget(FieldLabel(GB_Email, "Label7", TranslatableText("Port:"), EEmailPort), 1, 0);
    grid->addWidget(EEmailPort, 1, 1, Qt::AlignLeft);
    grid->addWidget(FieldLabel(GB_Email, "Label8", TranslatableText("User Name:"), EEmailUserName), 2, 0);
    grid->addWidget(EEmailUserName, 2, 1);
    grid->addWidget(FieldLabel(GB_Email, "Label9", TranslatableText("Password:"), EEmailPasswd), 3, 0);
    grid->addWidget(EEmailPasswd, 3, 1);
    // Top alignment keeps the label level with the first line of the taller text box.
    grid->addWidget(FieldLabel(GB_Email, "Label10", TranslatableText("To:"), EEMailTo), 4, 0,
                    Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(EEMailTo, 4, 1);
    EEMailTo2 = new QPlainTextEdit(GB_Email);
    EEMailTo2->setObjectName("EEMailTo2");
    EEMailTo2->setToolTip(TranslatableText(
        "An alarm nobody acknowledged in time is sent once more to these addresses, one per line"));
    EEMailTo2->setTabChangesFocus(true);
    EEMailTo2->setFixedHeight(EEMailTo2->fontMetrics().lineSpacing() * 3 + 12);
    grid->addWidget(FieldLabel(GB_Email, "Label17", TranslatableText("To, 2nd warning:"), EEMailTo2), 5, 0,
                    Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(EEMailTo2, 5, 1);
    grid->addWidget(FieldLabel(GB_Email, "Label14", TranslatableText("CA Certificate:"), EEmailCaFile), 6, 0);
    grid->addLayout(caFile, 6, 1);
    BTN_TestEmail = DialogButton(GB_Email, "BTN_TestEmail", TranslatableText("Test Email"));
    BTN_TestEmail->setToolTip(TranslatableText("Test Email"));
    grid->addWidget(BTN_TestEmail, 7, 1, Qt::AlignRight);
    page->addWidget(GB_Email);
    page->addStretch(1);
    connect(CB_SendEmail, &QCheckBox::toggled, this, &TConfigFRM::CB_SendEmailClick);
    connect(SBEmailCaFile, &QToolButton::clicked, this, &TConfigFRM::SBEmailCaFileClick);
    connect(BTN_TestEmail, &QPushButton::clicked, this, &TConfigFRM::BTN_TestEmailClick);
    PC_Config->addTab(TS_Email, TranslatableText("Email"));
}

void TConfigFRM::buildAlarmsPage() {
    TS_Alarms = new QWidget(PC_Config);
    TS_Alarms->setObjectName("TS_Alarms");
    QVBoxLayout* page = PageLayout(TS_Alarms);
    auto* box = new QGroupBox(TS_Alarms);
    box->setObjectName("GB_Alarms");
    QGridLayout* grid = FieldGrid(box);
    // Reuses the digits-only port box, so minute values can never be negative or fractional while
    // typed. They can still be empty.
    auto minutesBox = [box](const char* name, const char* hint) {
        QLineEdit* edit = PortBox(box, name);
        edit->setToolTip(hint);
        return edit;
    };
    ESilentMinutes =
        minutesBox("ESilentMinutes",
                   TranslatableText("A sensor that sends nothing for longer raises an alarm; 0: never"));
    EDelayMinutes = minutesBox(
        "EDelayMinutes",
        TranslatableText(
            "SMS and e-mail go out only when the readings stay out of range this long; 0: at once"));
    EEscalateMinutes = minutesBox(
        "EEscalateMinutes",
        TranslatableText(
            "An alarm nobody acknowledged this long goes once more to the second lists; 0: never"));
    grid->addWidget(
        FieldLabel(box, "Label18", TranslatableText("Silent sensor after (minutes):"), ESilentMinutes), 0, 0);
    grid->addWidget(ESilentMinutes, 0, 1, Qt::AlignLeft);
    grid->addWidget(FieldLabel(box, "Label19", TranslatableText("Alarm delay (minutes):"), EDelayMinutes), 1,
                    0);
    grid->addWidget(EDelayMinutes, 1, 1, Qt::AlignLeft);
    grid->addWidget(
        FieldLabel(box, "Label20", TranslatableText("Send again if not acknowledged after (minutes):"),
                   EEscalateMinutes),
        2, 0);
    grid->addWidget(EEscalateMinutes, 2, 1, Qt::AlignLeft);
    auto* note = new QLabel(TranslatableText("0 switches a rule off."), box);
    note->setObjectName("Label21");
    grid->addWidget(note, 3, 0, 1, 2);
    CB_AlarmSound = new QCheckBox(TranslatableText("Play a sound on a new alarm"), box);
    CB_AlarmSound->setObjectName("CB_AlarmSound");
    grid->addWidget(CB_AlarmSound, 4, 0, 1, 2);
    page->addWidget(box);
    page->addStretch(1);
    PC_Config->addTab(TS_Alarms, TranslatableText("Alarms"));
}

bool TConfigFRM::alarmMinutesValid() {
    // Checks the boxes in order and stops at the first bad one. An empty box fails toInt, so "" is
    // refused while "0" passes.
    for (QLineEdit* edit : {ESilentMinutes, EDelayMinutes, EEscalateMinutes}) {
        bool ok = false;
        const int minutes = edit->text().trimmed().toInt(&ok);
        if (ok && minutes >= 0)
            continue;
        // Switching to the Alarms tab first makes the focused field visible, even when OK was
        // pressed from another page.
        PC_Config->setCurrentWidget(TS_Alarms);
        edit->setFocus();
        ShowMessageBox(TranslateText("Enter the minutes as a whole number, 0 or more."),
                       TranslateText("Error"), MessageBox::IconError, 0);
        return false;
    }
    return true;
}

void TConfigFRM::buildReportServerPage() {
    TS_ReportServer = new QWidget(PC_Config);
    TS_ReportServer->setObjectName("TS_ReportServer");
    QVBoxLayout* page = PageLayout(TS_ReportServer);
    CB_RPCQueries = new QCheckBox(TranslatableText("Allow Web Reports Execution"), TS_ReportServer);
    CB_RPCQueries->setObjectName("CB_RPCQueries");
    page->addWidget(CB_RPCQueries);
    GB_ReportServer = new QGroupBox(TS_ReportServer);
    GB_ReportServer->setObjectName("GB_ReportServer");
    QGridLayout* grid = FieldGrid(GB_ReportServer);
    // Plain text: what is not a number is stored as the default port.
    ERSPort = TextBox(GB_ReportServer, "ERSPort");
    ERSPort->setMaximumWidth(ERSPort->fontMetrics().horizontalAdvance("0000000") + 16);
    ERSUser = TextBox(GB_ReportServer, "ERSUser");
    ERSPassword = PasswordBox(GB_ReportServer, "ERSPassword");
    grid->addWidget(FieldLabel(GB_ReportServer, "Label11", TranslatableText("Port:"), ERSPort), 0, 0);
    grid->addWidget(ERSPort, 0, 1, Qt::AlignLeft);
    grid->addWidget(FieldLabel(GB_ReportServer, "Label12", TranslatableText("User:"), ERSUser), 1, 0);
    grid->addWidget(ERSUser, 1, 1);
    grid->addWidget(FieldLabel(GB_ReportServer, "Label15", TranslatableText("Password:"), ERSPassword), 2, 0);
    grid->addWidget(ERSPassword, 2, 1);
    page->addWidget(GB_ReportServer);
    page->addStretch(1);
    connect(CB_RPCQueries, &QCheckBox::toggled, this, &TConfigFRM::CB_RPCQueriesClick);
    PC_Config->addTab(TS_ReportServer, TranslatableText("Report Server"));
}

// Fields are filled only on the first show; showing the dialog again keeps what the user has typed
// instead of reloading it.
void TConfigFRM::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!loaded_)
        FormShow();
}

void TConfigFRM::FormShow() {
    loaded_ = true;
    PC_Config->setCurrentWidget(TS_Themes);

    EDirExport->setText(ReadSetting(kExportDir).toString());
    EZone->setText(ReadSetting(kExportZone).toString());
    // Stored themes 1 to 4 map to buttons 0 to 3; any other value, such as 0, makes button()
    // return null.
    loadedTheme_ = ReadSetting(kVisualTheme).toInt();
    if (QAbstractButton* item = GrpTheme->button(loadedTheme_ - 1)) {
        item->setChecked(true);
    } else {
        // A theme outside the four items chooses none of them.
        GrpTheme->setExclusive(false);
        for (QAbstractButton* b : GrpTheme->buttons())
            b->setChecked(false);
        GrpTheme->setExclusive(true);
    }

    EUserid->setText(ReadSetting(kSmsUserId).toString());
    EPassword->setText(ReadSetting(kSmsPassword).toString());
    ECellphones->setText(ReadSetting(kSmsPhones).toString());
    ECellphones2->setText(ReadSetting(kSmsPhones2).toString());
    CB_SendSMS->setChecked(ReadSetting(kSmsSend).toBool());
    ESmsGateway->setText(ReadSetting(kSmsGateway).toString());

    CB_SendEmail->setChecked(ReadSetting(kEmailSend).toBool());
    EEmailHost->setText(ReadSetting(kEmailHost).toString());
    EEmailPort->setText(ReadSetting(kEmailPort).toString());
    EEmailUserName->setText(ReadSetting(kEmailUserName).toString());
    EEmailPasswd->setText(ReadSetting(kEmailPassword).toString());
    EEMailTo->setPlainText(addresseeLines(ReadSetting(kEmailTo).toString()));
    EEMailTo2->setPlainText(addresseeLines(ReadSetting(kEmailTo2).toString()));
    // A missing or non-numeric setting becomes 0 through toInt, so the box shows "0" rather than
    // staying empty.
    ESilentMinutes->setText(QString::number(ReadSetting(kAlarmSilentMinutes).toInt()));
    EDelayMinutes->setText(QString::number(ReadSetting(kAlarmDelayMinutes).toInt()));
    EEscalateMinutes->setText(QString::number(ReadSetting(kAlarmEscalateMinutes).toInt()));
    CB_AlarmSound->setChecked(ReadSetting(kAlarmSound).toBool());
    EEmailCaFile->setText(ReadSetting(kEmailCaFile).toString());

    CB_RPCQueries->setChecked(ReadSetting(kRpcActive).toBool());
    ERSPort->setText(QString::number(ReadSetting(kRpcPort).toInt()));
    ERSUser->setText(ReadSetting(kRpcUser).toString());
    ERSPassword->setText(ReadSetting(kRpcPassword).toString());

    // setChecked emits toggled only when the state changes, so the enabled states are applied here
    // directly; for an unchecked box loaded into an unchecked box no signal would otherwise fire.
    CB_SendSMSClick();
    CB_SendEmailClick();
    CB_RPCQueriesClick();
}

void TConfigFRM::SaveConfiguration() {
    WriteSetting(kExportDir, EDirExport->text());
    WriteSetting(kExportZone, EZone->text());
    const int item = GrpTheme->checkedId();
    // With no theme chosen the value read at load is written back unchanged, so a stored 7 stays 7
    // rather than becoming 0.
    WriteSetting(kVisualTheme, item >= 0 ? item + 1 : loadedTheme_);

    WriteSetting(kSmsUserId, EUserid->text());
    WriteSetting(kSmsPassword, EPassword->text());
    WriteSetting(kSmsPhones, ECellphones->text());
    WriteSetting(kSmsSend, CB_SendSMS->isChecked());
    // Trimmed so stray spaces around a pasted address are not stored.
    WriteSetting(kSmsGateway, ESmsGateway->text().trimmed());

    WriteSetting(kEmailSend, CB_SendEmail->isChecked());
    WriteSetting(kEmailHost, EEmailHost->text());
    WriteSetting(kEmailPort, EEmailPort->text());
    WriteSetting(kEmailUserName, EEmailUserName->text());
    WriteSetting(kEmailPassword, EEmailPasswd->text());
    // Stored as one semicolon-separated line, the form addresseeLines expects when it reloads the
    // field.
    WriteSetting(kEmailTo, addresseeList(EEMailTo->toPlainText()));
    WriteSetting(kEmailCaFile, EEmailCaFile->text().trimmed());

    WriteSetting(kRpcActive, CB_RPCQueries->isChecked());
    // The port is stored as a number, with the setting's default taking the place of text that is
    // not one.
    WriteSetting(kRpcPort, wholeNumberOr(ERSPort->text(), IntegerDefault(kRpcPort)));
    WriteSetting(kRpcUser, ERSUser->text());
    WriteSetting(kRpcPassword, ERSPassword->text());
    WriteSetting(kSmsPhones2, ECellphones2->text());
    WriteSetting(kEmailTo2, addresseeList(EEMailTo2->toPlainText()));
    // Already checked by alarmMinutesValid before saving, so the default is only a fallback here.
    WriteSetting(kAlarmSilentMinutes,
                 wholeNumberOr(ESilentMinutes->text(), IntegerDefault(kAlarmSilentMinutes)));
    WriteSetting(kAlarmDelayMinutes,
                 wholeNumberOr(EDelayMinutes->text(), IntegerDefault(kAlarmDelayMinutes)));
    WriteSetting(kAlarmEscalateMinutes,
                 wholeNumberOr(EEscalateMinutes->text(), IntegerDefault(kAlarmEscalateMinutes)));
    WriteSetting(kAlarmSound, CB_AlarmSound->isChecked());
}

void TConfigFRM::BTNOkClick() {
    // Validation runs before anything is written, so a bad value stops the save and no setting
    // changes.
    if (!alarmMinutesValid())
        return;
    try {
        // Every write goes through SaveSettingsAudited, and anything it throws is caught below.
        SaveSettingsAudited([this] { SaveConfiguration(); });
    } catch (const std::exception& e) {
        // The dialog stays open with everything as typed, so nothing is lost and OK can be tried again.
        ShowMessageBox(TranslateText("The settings could not be saved:") + "\n" + QString::fromUtf8(e.what()),
                       TranslateText("Error"), MessageBox::IconError, 0);
        return;
    }
    // The dialog closes only on this path, after the settings were written without an exception.
    accept();
}

void TConfigFRM::BTNCancelClick() {
    reject();
}

void TConfigFRM::BTNHelpClick() {
    ShowHelp("/config.htm");
}

void TConfigFRM::SBExportDirClick() {
    const QString current = EDirExport->text().trimmed();
    // The dialog opens in the current directory only when it exists; an empty start leaves the
    // choice to the file dialog.
    const QString start = !current.isEmpty() && QFileInfo(current).isDir() ? current : QString();
    const QString chosen = QFileDialog::getExistingDirectory(
        this, TranslateText("Select the working directory:"), start, QFileDialog::ShowDirsOnly);
    // Native separators, such as backslashes on Windows, match what a user would type into the
    // field.
    if (!chosen.isEmpty() && QFileInfo(chosen).isDir())
        EDirExport->setText(QDir::toNativeSeparators(chosen));
}

void TConfigFRM::SBEmailCaFileClick() {
    const QString current = EEmailCaFile->text().trimmed();
    // Starts the file dialog in the folder of the current file, whether or not that file still
    // exists.
    const QString start = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const QString chosen =
        QFileDialog::getOpenFileName(this, TranslateText("Choose the certificate authority file"), start,
                                     QStringLiteral("*.pem *.crt *.cer;;*"));
    if (!chosen.isEmpty() && QFileInfo(chosen).isFile())
        EEmailCaFile->setText(QDir::toNativeSeparators(chosen));
}

// The group box and each field inside it are switched together with the checkbox, and so are both
// test buttons.
void TConfigFRM::CB_SendSMSClick() {
    EnableTogether(CB_SendSMS->isChecked(), {GB_SMS, EUserid, EPassword, ECellphones, ESmsGateway,
                                             ECellphones2, BTN_TestSMS, BTN_CheckCredits});
}

void TConfigFRM::CB_SendEmailClick() {
    EnableTogether(CB_SendEmail->isChecked(),
                   {GB_Email, EEmailHost, EEmailPort, EEmailUserName, EEmailPasswd, EEMailTo, EEMailTo2,
                    EEmailCaFile, SBEmailCaFile, BTN_TestEmail});
}

void TConfigFRM::CB_RPCQueriesClick() {
    EnableTogether(CB_RPCQueries->isChecked(), {GB_ReportServer, ERSPort, ERSUser, ERSPassword});
}

void TConfigFRM::BTN_TestSMSClick() {
    // Uses the fields as typed, so the settings can be tried before OK saves them.
    AlertClients.sendSms(EUserid->text(), EPassword->text(), ECellphones->text(), TranslateText(kTestMessage),
                         true, ESmsGateway->text());
}

void TConfigFRM::BTN_CheckCreditsClick() {
    AlertClients.checkCredits(EUserid->text(), EPassword->text(), ESmsGateway->text());
}

void TConfigFRM::BTN_TestEmailClick() {
    // The busy object lives until the function returns, which spans the whole email send.
    BusyCursor busy;
    // The port text goes through EmailPortFromSetting, so it is read the same way as the stored
    // setting.
    AlertClients.sendEmail(EEmailHost->text(), EmailPortFromSetting(EEmailPort->text()),
                           EEmailUserName->text(), EEmailPasswd->text(),
                           addresseeList(EEMailTo->toPlainText()), TranslateText("Halvern Vandrelix - Test"),
                           TranslateText(kTestMessage), EEmailCaFile->text());
}

// The notifier refuses a list holding a line break (it could start a header or command of its own), so
// the lines travel and are stored as one list separated by semicolons.
QString TConfigFRM::addresseeList(const QString& lines) {
    // Blank lines are dropped and each address is trimmed: "a@x\r\n\r\n b@y " gives "a@x; b@y".
    QStringList addressees;
    // A CR LF pair splits into an empty piece between the two characters, which the blank check
    // drops.
    static const QRegularExpression lineBreak("[\r\n]");
    for (const QString& line : lines.split(lineBreak)) {
        if (!line.trimmed().isEmpty())
            addressees << line.trimmed();
    }
    return addressees.join("; ");
}

QString TConfigFRM::addresseeLines(const QString& list) {
    QStringList lines;
    // Splits on semicolons and on line breaks, so a stored list in either form loads as one
    // address per line: "a@x; b@y" gives "a@x\nb@y".
    static const QRegularExpression separator("[;\r\n]");
    for (const QString& part : list.split(separator)) {
        if (!part.trimmed().isEmpty())
            lines << part.trimmed();
    }
    return lines.join('\n');
}
