/*
 * The main window: a menu strip, a header of record buttons, four pages in a tab widget whose tab
 * bar is hidden, a side panel and a status bar, tied to a Station that holds the database, the
 * transceiver link and the alarms. FormCreate builds all of it and folds the message log's history
 * into the messages model; the first show runs FormShow, which translates, restores the layout and
 * then calls watchStation to hook alarm, database and link signals and start the transceiver.
 * Every page change runs through PC_MainChange. FormClose, from closeEvent, saves the layout,
 * unbinds tables and drops the connections, and a null station skips the station-bound steps.
 */
#include "gui/main_window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSet>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "core/alerts/alarm_events.h"
#include "core/alerts/sensor_states.h"
#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"
#include "core/foundation/general_error.h"
#include "core/foundation/message_log.h"
#include "core/foundation/messages_model.h"
#include "core/foundation/result_codes.h"
#include "core/foundation/settings_keys.h"
#include "core/i18n/translate_text.h"
#include "core/reports/report_engine.h"
#include "core/station/station.h"
#include "core/store/audit_trail.h"
#include "core/store/data_module.h"
#include "core/transceiver/transceiver_link.h"
#include "gui/common/form_position.h"
#include "gui/common/message_box_gui.h"
#include "gui/common/theme_colours.h"
#include "gui/common/translator.h"
#include "gui/config/config_dialog.h"
#include "gui/config/language_picker.h"
#include "gui/main_window/acknowledge_dialog.h"
#include "gui/main_window/alarm_count_title.h"
#include "gui/main_window/areas_page.h"
#include "gui/main_window/live_page.h"
#include "gui/main_window/main_menu_bar.h"
#include "gui/main_window/sensors_page.h"
#include "gui/main_window/side_panel.h"
#include "gui/main_window/transceiver_page.h"
#include "gui/reports/export_window.h"
#include "gui/reports/report_params_window.h"
#include "gui/upgrade/about_box.h"

namespace {

// TimerCleanTimer runs once every 60000 milliseconds, that is once a minute.
constexpr int kCleanIntervalMs = 60000;
constexpr int kHeaderColour = 0xDAD6B6;

// Without a station (a window under test) reports read the database file alone.
ReportInputs ReportInputsOf(Station* station) {
    return station ? station->reportInputs() : ReportInputs{};
}

// A resource path by name: "glyph-edit" gives ":/images/glyph-edit.svg".
QString StateIcon(const char* name) {
    return QStringLiteral(":/images/%1.svg").arg(QLatin1String(name));
}

// Buttons start 50 by 36 pixels with the icon over the caption; fitRecordButtons later widens any
// whose translated caption does not fit.
QToolButton* RecordButton(QWidget* parent, const char* name, const char* caption, const char* glyph) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(caption);
    button->setIcon(QIcon(StateIcon(glyph)));
    button->setIconSize(QSize(20, 20));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFixedSize(50, 36);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

// Connected before anything is built, so the Configurations dialog's settingsApplied reaches the
// station whenever it is emitted.
TMainFRM::TMainFRM(Station* station, QWidget* parent) : QMainWindow(parent), station_(station) {
    // The watches and the report server take the settings as the dialog left them.
    if (station_)
        connect(this, &TMainFRM::settingsApplied, station_, &Station::applySettings);
    FormCreate();
    // Paired with UnregisterMainWindow, which both FormClose and the destructor call.
    RegisterMainWindow(this);
}

TMainFRM::~TMainFRM() {
    UnregisterMainWindow(this);
    // The application object can be gone by the time the window is destroyed; otherwise the filter
    // installed in FormCreate is removed here.
    if (qApp)
        qApp->removeEventFilter(this);
}

void TMainFRM::FormCreate() {
    setObjectName("MainFRM");
    setWindowTitle(TranslatableText("Halvern Vandrelix"));
    setWindowIcon(QIcon(StateIcon("app-icon")));
    setMinimumSize(350, 450);
    // The default size until RestoreLayout, on the first show, applies the saved placement.
    resize(994, 802);

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    menuBar_ = new MainMenuBar(this);
    outer->addWidget(menuBar_);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // Stretch 1 gives the body all the height left below the fixed-height menu strip.
    outer->addLayout(body, 1);

    auto* panel1 = new QWidget(central);
    panel1->setObjectName("Panel1");
    auto* panel1Layout = new QVBoxLayout(panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);
    panel1Layout->setSpacing(0);
    buildHeader(panel1);
    panel1Layout->addWidget(PHeader);
    buildPages(panel1);
    panel1Layout->addWidget(PC_Main, 1);
    body->addWidget(panel1, 1);
    sidePanel_ = new SidePanel(central);
    connect(sidePanel_, &SidePanel::mainPageRequested, this, [this] { ShowPage(MainPage::Main); });
    body->addWidget(sidePanel_);
    setCentralWidget(central);
    buildStatusBar();

    Translator = new TKelTranslator(this);
    Translator->setObjectName("Translator");
    Translator->setSettings({";Hint;0;", ";Caption;0;", ";Items;0;", ";Descriptions;0;", ";DisplayLabel;0;",
                             "QAbstractSeries;Title;0;", "QChart;Caption;0;", "QTableView;Columns;0;"});
    ApplyTheme();
    if (station_) {
        Translator->setDictionary(&station_->MainDictionary);
        // Translation needs the station's dictionary, so it is skipped without one; button widths
        // are fitted after it, to the translated captions.
        Translator->TranslateForm(this);
        fitRecordButtons();
    }
    // The hint of the control under the mouse goes to the status bar.
    if (qApp)
        qApp->installEventFilter(this);
    // Placement is restored when the window is shown.
    TimerClean.setInterval(kCleanIntervalMs);
    connect(&TimerClean, &QTimer::timeout, this, &TMainFRM::TimerCleanTimer);
    TimerClean.start();
    // What came before the window first (the service shows it on request). Listening starts before the
    // history is read, so no entry falls between; one that is in both is shown once.
    auto historyUpTo = std::make_shared<quint64>(0);
    connect(&MessageLog::instance(), &MessageLog::messageAdded, this,
            [this, historyUpTo](int kind, const QDateTime& time, const QString& text, qint64 alarmId,
                                quint64 serial, const std::optional<ExcursionReading>& reading) {
                if (serial > *historyUpTo)
                    appendMessage(kind, time, text, alarmId, reading);
            });
    for (const MessageLog::Entry& entry : MessageLog::instance().history()) {
        // History goes straight into the model, without the acknowledgement lookup or scroll of
        // appendMessage; showUnacknowledgedAlarms later settles these rows.
        TableMessages->append(entry.kind, entry.time, entry.text, entry.alarmId, entry.reading);
        *historyUpTo = entry.serial;
    }
    // Everything starts as disconnected and closed until watchStation reads the station's real
    // state.
    ShowDatabaseState(false);
    ShowTransceiverState(false);
    UpdateTransceiverPage(false);
    // Sets up the header and buttons for the first page, Main, so the header starts hidden.
    PC_MainChange();
}

void TMainFRM::buildHeader(QWidget* parent) {
    PHeader = new QFrame(parent);
    PHeader->setObjectName("PHeader");
    PHeader->setFixedHeight(47);
    PHeader->setStyleSheet(QStringLiteral("#PHeader { background: %1; border-bottom: 1px solid #9A9A9A; }")
                               .arg(QColor(QRgb(kHeaderColour)).name()));
    auto* headerLayout = new QHBoxLayout(PHeader);
    headerLayout->setContentsMargins(12, 4, 8, 4);
    LDescHader = new QLabel(PHeader);
    LDescHader->setObjectName("LDescHader");
    QFont headerFont("Tahoma");
    headerFont.setPixelSize(16);
    LDescHader->setFont(headerFont);
    headerLayout->addWidget(LDescHader);
    headerLayout->addStretch(1);
    BTN_Insert = RecordButton(PHeader, "BTN_Insert", TranslatableText("Insert"), "glyph-insert");
    BTN_Delete = RecordButton(PHeader, "BTN_Delete", TranslatableText("Delete"), "glyph-delete");
    BTN_Edit = RecordButton(PHeader, "BTN_Edit", TranslatableText("Edit"), "glyph-edit");
    BTN_Refresh = RecordButton(PHeader, "BTN_Refresh", TranslatableText("Refresh"), "glyph-refresh");
    for (QToolButton* button : {BTN_Insert, BTN_Delete, BTN_Edit, BTN_Refresh})
        headerLayout->addWidget(button);
    connect(BTN_Insert, &QToolButton::clicked, this, &TMainFRM::BTN_InsertClick);
    connect(BTN_Delete, &QToolButton::clicked, this, &TMainFRM::BTN_DeleteClick);
    connect(BTN_Edit, &QToolButton::clicked, this, &TMainFRM::BTN_EditClick);
    connect(BTN_Refresh, &QToolButton::clicked, this, &TMainFRM::BTN_RefreshClick);
}

void TMainFRM::buildPages(QWidget* parent) {
    PC_Main = new QTabWidget(parent);
    PC_Main->setObjectName("PC_Main");
    // Pages switch only through ShowPage and the tab index; the tab order below must match the
    // MainPage values, since ShowPage uses int(page) as the index and activePage maps it back.
    PC_Main->tabBar()->hide();
    PC_Main->setDocumentMode(true);
    TableMessages = new MessagesModel(this);
    TableMessages->setObjectName("TableMessages");
    // Opened here; FormShow reopens it if it was closed and FormClose closes it.
    TableMessages->open();
    // Without a station the record pages and the transceiver page receive null.
    TDM* dm = station_ ? &station_->dataModule() : nullptr;
    livePage_ = new LivePage(station_, TableMessages, PC_Main);
    transceiverPage_ = new TransceiverPage(station_ ? &station_->link() : nullptr, PC_Main);
    sensorsPage_ = new SensorsPage(dm, PC_Main);
    areasPage_ = new AreasPage(dm, PC_Main);
    PC_Main->addTab(livePage_, TranslatableText("Main"));
    PC_Main->addTab(transceiverPage_, TranslatableText("Transceiver"));
    PC_Main->addTab(sensorsPage_, TranslatableText("Sensors"));
    PC_Main->addTab(areasPage_, TranslatableText("Areas"));
    connect(PC_Main, &QTabWidget::currentChanged, this, [this] { PC_MainChange(); });
    connect(livePage_, &LivePage::alarmRowActivated, this, &TMainFRM::acknowledgeAlarmAt);
    connect(livePage_, &LivePage::transceiverStateActivated, this,
            [this] { ShowPage(MainPage::Transceiver); });
}

void TMainFRM::buildStatusBar() {
    auto* bar = new QStatusBar(this);
    bar->setObjectName("StatusBar");
    bar->setFixedHeight(22);
    bar->setSizeGripEnabled(true);
    // Panel 0 holds the date, panel 1 is cleared on show, and panel 2, the only one that
    // stretches, shows the hint set by eventFilter.
    const int widths[] = {70, 400, 50};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(bar);
        StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
        StatusPanels[i]->setMinimumWidth(widths[i]);
        bar->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
    }
    LAlarms = new QLabel(bar);
    LAlarms->setObjectName("LAlarms");
    LAlarms->setContentsMargins(8, 0, 8, 0);
    // The alarm count sits at the right as a permanent widget, which status messages do not cover.
    bar->addPermanentWidget(LAlarms);
    setStatusBar(bar);
}

// The report windows, opened from the Reports and Tools menus.

void TMainFRM::RepSensorsLogClick() {
    ShowReportParams(1, ReportInputsOf(station_), this);
}

void TMainFRM::RepSensorsValuesClick() {
    ShowReportParams(3, ReportInputsOf(station_), this);
}

void TMainFRM::RepSensorsGraphClick() {
    ShowReportParams(2, ReportInputsOf(station_), this);
}

void TMainFRM::repAuditTrailClick() {
    ShowReportParams(kAuditTrailReport, ReportInputsOf(station_), this);
}

void TMainFRM::Exportsensorsdata1Click() {
    // The export dialog is modal and reads only the database file named by the report inputs.
    TExportFRM dialog(ReportInputsOf(station_).databaseFile(), Translator->Dictionary(), this);
    dialog.exec();
}

// The message log: the frame keeps its entries, the Main page shows them.

void TMainFRM::appendMessage(int kind, const QDateTime& time, const QString& text, qint64 alarmId,
                             const std::optional<ExcursionReading>& reading) {
    // Appends first, then marks the row if its alarm already has a stored acknowledgement, then
    // scrolls to the new row.
    TableMessages->append(kind, time, text, alarmId, reading);
    showEarlierAcknowledgement(alarmId);
    livePage_->scrollMessagesToBottom();
}

namespace {
// A message row's hint once its alarm is acknowledged: who, when and why.
QString AcknowledgementHint(const QString& user, const QDateTime& when, const QString& comment) {
    // User "op" with comment "checked" gives "Acknowledged by op at <short date and time>.
    // checked"; with no comment the sentence ends at the time.
    QString hint =
        TranslateText("Acknowledged by %1 at %2.").arg(user, QLocale().toString(when, QLocale::ShortFormat));
    if (!comment.isEmpty())
        hint += " " + comment;
    return hint;
}
}  // namespace

// True only when it marked the row; false without a station, for id 0, for an alarm not shown as
// unacknowledged, or when no acknowledgement is stored.
bool TMainFRM::showEarlierAcknowledgement(qint64 alarmId) {
    // An excursion acknowledged in an earlier run, or before the window opened, goes on: its row says so,
    // by whom, rather than asking for an acknowledgement the alarm already has.
    if (!station_ || alarmId == 0 || !TableMessages->showsUnacknowledged(alarmId))
        return false;
    const std::optional<Acknowledgement> ack = station_->sensorStates().acknowledgementOf(alarmId);
    if (!ack)
        return false;
    // The stored acknowledgement's comment is not carried into this hint: only the user and time
    // are shown.
    TableMessages->markAcknowledged(alarmId, AcknowledgementHint(ack->user, DateTimeToQt(ack->time), {}),
                                    ack->user);
    return true;
}

void TMainFRM::acknowledgeAlarmAt(int row) {
    // Zero means the row holds no unacknowledged alarm, so a double-click there does nothing.
    const qint64 alarmId = TableMessages->unacknowledgedAlarmAt(row);
    if (alarmId == 0 || !station_)
        return;
    const QString text = TableMessages->entries()[size_t(row)].text;
    AcknowledgeDialog form(text, Translator->Dictionary(), this);
    if (form.exec() != QDialog::Accepted)
        return;
    // A successful acknowledgement is not marked here: the row changes when alarmAcknowledged
    // arrives through the handler set in watchStation.
    if (!station_->alarmEvents().Acknowledge(alarmId, form.user(), form.comment())) {
        ShowMessageBox(TranslateText("The alarm could not be acknowledged: the database cannot take it."),
                       TranslateText("Acknowledge alarm"), MessageBox::IconWarning, 0);
    }
}

void TMainFRM::showUnacknowledgedCount(int count) {
    // The title reaches the task bar and the window switcher: the count is seen with the window hidden.
    setWindowTitle(AlarmCountTitle(count));
    LAlarms->setText(TranslateText("Unacknowledged alarms: %1").arg(count));
    // Red and bold only while alarms wait; an empty style sheet returns the label to its normal
    // look at zero.
    LAlarms->setStyleSheet(count > 0 ? QStringLiteral("color: #C00000; font-weight: bold;") : QString());
    LAlarms->setToolTip(count > 0
                            ? TranslateText("Double-click an alarm in the messages log to acknowledge it.")
                            : QString());
}

// Brings the model in line with the alarms. With ids {0, 7, 9} in the model and {9, 12} pending,
// 12 is appended, 9 stays, 0 is skipped and 7 is marked from its stored acknowledgement or,
// failing that, with an empty hint.
void TMainFRM::showUnacknowledgedAlarms() {
    AlarmEvents& alarms = station_->alarmEvents();
    QSet<qint64> shown, pending;
    for (const MessagesModel::Entry& entry : TableMessages->entries())
        shown.insert(entry.alarmId);
    for (const AlarmEvent& event : alarms.Unacknowledged()) {
        pending.insert(event.id);
        if (!shown.contains(event.id))
            TableMessages->append(event.kind, DateTimeToQt(event.raised), event.text, event.id);
    }
    // Entries of the log's history whose alarm was acknowledged before the window opened; a database
    // that cannot tell leaves them as they are.
    for (qint64 id : shown) {
        // Without a connected database an alarm missing from the pending list may not be
        // acknowledged, so such rows are left as they are.
        if (id != 0 && !pending.contains(id) && station_->dataModule().isDatabaseConnected() &&
            !showEarlierAcknowledgement(id))
            TableMessages->markAcknowledged(id, QString());
    }
    livePage_->scrollMessagesToBottom();
    showUnacknowledgedCount(alarms.unacknowledgedCount());
}

// Hands the messages model and a chart-purging callback to the global TimerCleanTimer of the same
// name.
void TMainFRM::TimerCleanTimer() {
    ::TimerCleanTimer(*TableMessages, [this] { livePage_->PurgeChartPoints(); });
}

// The pages.

int TMainFRM::showMessageBox(const QString& text, const QString& caption, int flags) {
    return ShowQtMessageBox(this, text, caption, flags);
}

MainPage TMainFRM::activePage() const {
    // Maps the tab index back to a page, in the tab order set in buildPages; an unknown index
    // counts as Main.
    switch (PC_Main->currentIndex()) {
        case 1:
            return MainPage::Transceiver;
        case 2:
            return MainPage::Sensors;
        case 3:
            return MainPage::Areas;
        default:
            return MainPage::Main;
    }
}

bool TMainFRM::captureSensorId(int sensorId) {
    return sensorsPage_->captureSensorId(sensorId);
}

void TMainFRM::ShowPage(MainPage page) {
    // Setting the current index to the one already current emits no currentChanged, so
    // PC_MainChange is called directly to refresh the page.
    const int index = int(page);
    if (PC_Main->currentIndex() == index)
        PC_MainChange();
    else
        PC_Main->setCurrentIndex(index);  // the page change follows
}

void TMainFRM::PC_MainChange() {
    const MainPage page = activePage();
    PHeader->setVisible(page != MainPage::Main);
    // Insert, Delete, Edit and Refresh are shown only on the Sensors and Areas pages.
    const bool records = page == MainPage::Sensors || page == MainPage::Areas;
    for (QToolButton* button : {BTN_Insert, BTN_Delete, BTN_Edit, BTN_Refresh})
        button->setVisible(records);
    TransceiverLink* link = station_ ? &station_->link() : nullptr;
    if (page == MainPage::Main)
        livePage_->pageShown();
    // The transceiver page is redrawn on entry; while it stays shown, watchStation's handler keeps
    // it current.
    if (page == MainPage::Transceiver && link)
        UpdateTransceiverPage(link->linkState() == kLinkOpen);
    // A pending sensor list update runs only when Main or Transceiver comes into view.
    if ((page == MainPage::Main || page == MainPage::Transceiver) && link && link->SensorListPending)
        link->UpdateSensorsList(true);
    LDescHader->setText(TranslateText(PC_Main->tabText(PC_Main->currentIndex())));
    // Each page change refreshes the records; off the record pages this does nothing.
    BTN_RefreshClick();
}

// Null for Main and Transceiver, which makes the four record button handlers below do nothing
// there.
RecordPage* TMainFRM::activeRecordPage() const {
    switch (activePage()) {
        case MainPage::Sensors:
            return sensorsPage_;
        case MainPage::Areas:
            return areasPage_;
        default:
            return nullptr;
    }
}

void TMainFRM::BTN_InsertClick() {
    if (RecordPage* page = activeRecordPage())
        page->insertRecord();
}

void TMainFRM::BTN_EditClick() {
    if (RecordPage* page = activeRecordPage())
        page->editRecord();
}

void TMainFRM::BTN_DeleteClick() {
    if (RecordPage* page = activeRecordPage())
        page->deleteRecord();
}

void TMainFRM::BTN_RefreshClick() {
    if (RecordPage* page = activeRecordPage())
        page->refreshRecords();
}

void TMainFRM::fitRecordButtons() {
    // 50 pixels wide as designed, wider where a translated caption needs it.
    for (QToolButton* button : {BTN_Insert, BTN_Delete, BTN_Edit, BTN_Refresh})
        button->setFixedWidth(qMax(50, button->fontMetrics().horizontalAdvance(button->text()) + 12));
}

void TMainFRM::ShowDatabaseState(bool connected) {
    livePage_->ShowDatabaseState(connected);
}

void TMainFRM::ShowTransceiverState(bool open) {
    livePage_->ShowTransceiverState(open);
}

void TMainFRM::UpdateTransceiverPage(bool open) {
    transceiverPage_->UpdateTransceiverPage(open);
}

// Theme, configuration and language.

void TMainFRM::ApplyTheme() {
    const ThemeColours theme = themeOf(ReadSetting(kVisualTheme).toInt());
    QPalette p = PC_Main->palette();
    p.setColor(QPalette::Window, theme.gradientStart);
    PC_Main->setPalette(p);
    // Without autofill the Window colour set on the palette would not be painted behind the pages.
    PC_Main->setAutoFillBackground(true);
    sidePanel_->applyTheme(theme);
    menuBar_->applyTheme(theme);
}

void TMainFRM::About1Click() {
    TAboutFRM about(this, station_ ? &station_->MainDictionary : nullptr);
    about.exec();
}

void TMainFRM::Configurations1Click() {
    TConfigFRM form(Translator->Dictionary(), this);
    if (form.exec() != QDialog::Accepted)
        return;
    // The station applies the new settings before the theme, read back from the settings, is
    // redrawn.
    emit settingsApplied();
    ApplyTheme();
}

void TMainFRM::Lingua1Click() {
    TKelDictionary* dictionary = Translator->Dictionary();
    if (!dictionary)
        return;
    const QString language = PickLanguage(*dictionary, this);
    // The dictionary matches language tags without regard to case: "pt-PT" is the language of "PT-PT".
    if (language.compare(dictionary->Language(), Qt::CaseInsensitive) == 0)
        return;
    ShowMessageBox(TranslateText("Changes will only take effect after restart of the application."),
                   TranslateText("Atention"), MessageBox::Ok | MessageBox::IconWarning, MessageBox::ResultOk);
    try {
        // All three language settings are written in one audited save; a failure is reported and
        // the language stays unchanged in this run.
        SaveSettingsAudited([&language] {
            WriteSetting(kLanguageIndex, language);
            WriteSetting(kLanguageChanged, QStringLiteral("1"));
            WriteSetting(kLanguageCode, language);
        });
    } catch (const std::exception& e) {
        ReportGeneralError(QString::fromUtf8(e.what()));
    }
}

// The database and the link.

void TMainFRM::bindDataTables() {
    sensorsPage_->bindTables();
    areasPage_->bindTables();
}

void TMainFRM::unbindDataTables() {
    sensorsPage_->unbindTables();
    areasPage_->unbindTables();
}

void TMainFRM::DatabaseAfterConnect() {
    // Tables are bound before the live page hears of the connection.
    bindDataTables();
    ShowDatabaseState(true);
    AddMessage(mkInformation, TranslateText("Database connected!"));
    livePage_->databaseConnected();
}

void TMainFRM::DatabaseAfterDisconnect() {
    DatabaseBeforeDisconnect();  // the store announces the close afterwards; the history lets go now
    ShowDatabaseState(false);
    AddMessage(mkWarning, TranslateText("Database disconnected!"));
}

// Runs both on a disconnect and from FormClose, so tables are unbound before the store closes.
void TMainFRM::DatabaseBeforeDisconnect() {
    unbindDataTables();
    livePage_->databaseClosing();
}

// Called once, from the first show and only with a station. Only the database connections are kept
// for FormClose to cut.
void TMainFRM::watchStation() {
    AlarmEvents& alarms = station_->alarmEvents();
    connect(&alarms, &AlarmEvents::unacknowledgedCountChanged, this, &TMainFRM::showUnacknowledgedCount);
    connect(&alarms, &AlarmEvents::alarmAcknowledged, this,
            [this](qint64 id, const QString& user, const QString& comment) {
                TableMessages->markAcknowledged(id, AcknowledgementHint(user, Now(), comment), user);
            });
    // Runs after the count signal is connected, so a change after this read still reaches the
    // title.
    showUnacknowledgedAlarms();
    TDM& dm = station_->dataModule();
    databaseHandlers_ << connect(&dm, &TDM::databaseConnected, this, &TMainFRM::DatabaseAfterConnect)
                      << connect(&dm, &TDM::databaseDisconnected, this, &TMainFRM::DatabaseAfterDisconnect);
    // The first connect happened before any window existed: read the state now.
    if (dm.isDatabaseConnected())
        DatabaseAfterConnect();
    TransceiverLink& link = station_->link();
    connect(&link, &TransceiverLink::stateChanged, this, &TMainFRM::ShowTransceiverState);
    connect(&link, &TransceiverLink::transceiverPageChanged, this, [this](bool open) {
        if (activePage() == MainPage::Transceiver)
            UpdateTransceiverPage(open);
    });
    // Started last, once every handler is in place, so the first state change is seen.
    link.StartTransceiver();
}

// Showing and closing.

void TMainFRM::RestoreLayout() {
    RestoreFormPosition(this, "MAIN");
    // The live page lays itself out from the restored window size.
    livePage_->restoreLayout(size());
    sensorsPage_->restoreLayout();
    transceiverPage_->restoreSettings();
}

void TMainFRM::SaveLayout() {
    SaveFormPosition(this, "MAIN");
    livePage_->saveLayout();
    sensorsPage_->saveLayout();
    transceiverPage_->saveSettings();
}

void TMainFRM::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first show runs FormShow; shown_ makes later shows, such as after a minimize, skip
    // it.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TMainFRM::FormShow() {
    StatusPanels[1]->clear();
    // The date is written once, on the first show.
    StatusPanels[0]->setText(QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
    if (!TableMessages->isOpen())
        TableMessages->open();
    if (station_)
        Translator->TranslateForm(this);
    fitRecordButtons();
    livePage_->fitColumnsToCaptions();
    PC_MainChange();
    if (station_)
        station_->link().SensorListPending = false;
    // Layout is restored after translation and width fitting, so saved sizes are applied last.
    RestoreLayout();
    if (station_)
        watchStation();
}

void TMainFRM::FormClose() {
    try {
        SaveLayout();
        livePage_->stopChartWatch();
    } catch (const std::exception& e) {
        // A settings file that cannot be written must not keep the window from closing.
        ReportGeneralError(QString::fromUtf8(e.what()));
    }
    DatabaseBeforeDisconnect();
    // Only the database connections are kept and cut here; the alarm and link connections end with
    // the objects involved.
    for (const auto& handler : databaseHandlers_)
        disconnect(handler);
    databaseHandlers_.clear();
    UnregisterMainWindow(this);
    // Drops the message log lambda from FormCreate so no message reaches a closed model.
    disconnect(&MessageLog::instance(), nullptr, this, nullptr);
    TimerClean.stop();
    TableMessages->close();
}

void TMainFRM::closeEvent(QCloseEvent* event) {
    FormClose();
    // Closing is always accepted, whatever FormClose met.
    event->accept();
}

bool TMainFRM::eventFilter(QObject* watched, QEvent* event) {
    // On entering any widget of this window, panel 2 shows that widget's tooltip, emptying it for
    // a widget without one; the event is never consumed.
    if (event->type() == QEvent::Enter && StatusPanels[2]) {
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == this)
            StatusPanels[2]->setText(widget->toolTip());
    }
    return QMainWindow::eventFilter(watched, event);
}
