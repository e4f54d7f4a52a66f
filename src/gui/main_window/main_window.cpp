#include "gui/main_window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "core/foundation/add_message.h"
#include "core/alerts/alarm_events.h"
#include "core/foundation/message_log.h"
#include "core/foundation/messages_model.h"
#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"
#include "core/foundation/general_error.h"
#include "core/foundation/paths.h"
#include "core/foundation/result_codes.h"
#include "core/foundation/settings_keys.h"
#include "core/foundation/show_help.h"
#include "core/station/station.h"
#include "gui/common/translator.h"
#include "core/i18n/translate_text.h"
#include "gui/reports/export_window.h"
#include "core/reports/report_engine.h"
#include "gui/reports/report_params_window.h"
#include "core/store/audit_trail.h"
#include "core/store/data_table.h"
#include "core/store/sensors_online_model.h"
#include "core/store/data_module.h"
#include "core/transceiver/packet_intake.h"
#include "core/transceiver/port_management.h"
#include "core/transceiver/port_map.h"
#include "core/transceiver/transceiver_link.h"
#include "gui/common/grid_layouts.h"
#include "gui/main_window/acknowledge_dialog.h"
#include "gui/main_window/areas_grid_model.h"
#include "gui/common/check_box_delegate.h"
#include "gui/common/form_position.h"
#include "gui/main_window/history_view.h"
#include "gui/main_window/live_view.h"
#include "gui/common/message_box_gui.h"
#include "gui/common/outline_shape.h"
#include "gui/main_window/sensors_grid_model.h"
#include "gui/config/config_dialog.h"
#include "gui/sensors/sensor_editor.h"
#include "gui/config/language_picker.h"
#include "gui/upgrade/about_box.h"

namespace {

constexpr int kCleanIntervalMs = 60000;

// Without a station (a window under test) reports read the database file alone.
ReportInputs ReportInputsOf(Station* station) {
    return station ? station->reportInputs() : ReportInputs{};
}
constexpr int kHeaderColour = 0xDAD6B6;
const char* const kBaudRates[] = {"110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",  "14400",
                                  "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
const char kFirmwareFile[] = "hlvnsc00.hlv";

QString StateIcon(const char* name) {
    return QStringLiteral(":/images/%1.svg").arg(QLatin1String(name));
}

QPixmap StatePixmap(const char* name) {
    return QIcon(StateIcon(name)).pixmap(48, 48);
}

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

QLabel* StateIndicator(QWidget* parent, const char* name, const char* hint) {
    auto* icon = new QLabel(parent);
    icon->setObjectName(name);
    icon->setToolTip(hint);
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    return icon;
}

QLabel* StateLabel(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

// A framed area of the Main page with its caption; the views it hosts fill the rest.
QWidget* TitledPanel(QWidget* parent, const char* name, const char* caption) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(6, 4, 6, 6);
    auto* title = new QLabel(caption, panel);
    title->setObjectName(QString(name) + "Caption");
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
    layout->addStretch(1);
    return panel;
}

}  // namespace

TMainFRM::TMainFRM(Station* station, QWidget* parent) : QMainWindow(parent), station_(station) {
    // The watches and the report server take the settings as the dialog left them.
    if (station_)
        connect(this, &TMainFRM::settingsApplied, station_, &Station::applySettings);
    FormCreate();
    RegisterMainWindow(this);
}

TMainFRM::~TMainFRM() {
    // The tables outlive the window: they must not call back into it.
    unbindDataTables();
    UnregisterMainWindow(this);
    if (qApp)
        qApp->removeEventFilter(this);
}

ThemeColours TMainFRM::themeOf(int theme) {
    const QPalette system = QGuiApplication::palette();
    const QColor window = system.color(QPalette::Window);
    const QColor text = system.color(QPalette::WindowText);
    switch (theme) {
        case 1:
            return {QColor(QRgb(0xDAD6B6)), window, text, QColor(QRgb(0x9A9A9A))};
        case 2:
            return {QColor(QRgb(0x8EB2E6)), QColor(QRgb(0xDEECFE)), text, QColor(QRgb(0xD1D1D1))};
        case 3:
            return {QColor(QRgb(0xB1C08C)), QColor(QRgb(0xEAF0CF)), text, QColor(QRgb(0x9A9A9A))};
        case 4:
            return {QColor(QRgb(0x80848A)), QColor(QRgb(0x18202B)), QColor(QRgb(0xFFFFFF)),
                    QColor(QRgb(0xD1D1D1))};
        default:
            return {QColor(QRgb(0x000000)), QColor(QRgb(0x000000)), QColor(QRgb(0x000000)),
                    QColor(QRgb(0xD1D1D1))};
    }
}

QColor TMainFRM::Lighten(const QColor& colour, int amount) {
    const QColor rgb = colour.toRgb();
    auto channel = [amount](int c) { return c + ((255 - c) * amount) / 255; };
    return QColor(channel(rgb.red()), channel(rgb.green()), channel(rgb.blue()));
}

void TMainFRM::FormCreate() {
    setObjectName("MainFRM");
    setWindowTitle(TranslatableText("Halvern Vandrelix"));
    setWindowIcon(QIcon(StateIcon("app-icon")));
    setMinimumSize(350, 450);
    resize(994, 802);

    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildMenu();
    outer->addWidget(ControlBarMenu);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    outer->addLayout(body, 1);

    auto* panel1 = new QWidget(central);
    panel1->setObjectName("Panel1");
    auto* panel1Layout = new QVBoxLayout(panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);
    panel1Layout->setSpacing(0);

    PHeader = new QFrame(panel1);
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
    panel1Layout->addWidget(PHeader);

    PC_Main = new QTabWidget(panel1);
    PC_Main->setObjectName("PC_Main");
    PC_Main->tabBar()->hide();
    PC_Main->setDocumentMode(true);
    buildMainPage();
    buildTransceiverPage();
    buildSensorsPage();
    buildAreasPage();
    PC_Main->addTab(TS_Main, TranslatableText("Main"));
    PC_Main->addTab(TS_Transceiver, TranslatableText("Transceiver"));
    PC_Main->addTab(TS_Sensors, TranslatableText("Sensors"));
    PC_Main->addTab(TS_Areas, TranslatableText("Areas"));
    connect(PC_Main, &QTabWidget::currentChanged, this, [this] { PC_MainChange(); });
    panel1Layout->addWidget(PC_Main, 1);
    body->addWidget(panel1, 1);

    PSidePanel = new QWidget(central);
    PSidePanel->setObjectName("PSidePanel");
    PSidePanel->setFixedWidth(65);
    PSidePanel->setAutoFillBackground(true);
    auto* sideLayout = new QVBoxLayout(PSidePanel);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    KELShape = new OutlineShape(PSidePanel);
    KELShape->setObjectName("KELShape");
    sideLayout->addWidget(KELShape);
    auto* shapeLayout = new QVBoxLayout(KELShape);
    shapeLayout->setContentsMargins(6, 10, 6, 10);
    ImgLogo = new QLabel(KELShape);
    ImgLogo->setObjectName("ImgLogo");
    ImgLogo->setPixmap(QIcon(StateIcon("logo")).pixmap(48, 48));
    ImgLogo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ImgLogo->setCursor(Qt::PointingHandCursor);
    ImgLogo->installEventFilter(this);
    shapeLayout->addWidget(ImgLogo);
    shapeLayout->addStretch(1);
    ImgBar = new QLabel(KELShape);
    ImgBar->setObjectName("ImgBar");
    ImgBar->setToolTip(TranslatableText("Halvern Vandrelix"));
    ImgBar->setPixmap(QIcon(StateIcon("banner")).pixmap(48, 332));
    ImgBar->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    shapeLayout->addWidget(ImgBar);
    connect(KELShape, &OutlineShape::pressed, this, [this] { ShowPage(MainPage::Main); });
    body->addWidget(PSidePanel);
    setCentralWidget(central);

    auto* bar = new QStatusBar(this);
    bar->setObjectName("StatusBar");
    bar->setFixedHeight(22);
    bar->setSizeGripEnabled(true);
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
    bar->addPermanentWidget(LAlarms);
    setStatusBar(bar);

    Translator = new TKelTranslator(this);
    Translator->setObjectName("Translator");
    Translator->setSettings({";Hint;0;", ";Caption;0;", ";Items;0;", ";Descriptions;0;", ";DisplayLabel;0;",
                             "QAbstractSeries;Title;0;", "QChart;Caption;0;", "QTableView;Columns;0;"});
    ApplyTheme();
    if (station_) {
        Translator->setDictionary(&station_->MainDictionary);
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
                                quint64 serial) {
                if (serial > *historyUpTo)
                    appendMessage(kind, time, text, alarmId);
            });
    for (const MessageLog::Entry& entry : MessageLog::instance().history()) {
        TableMessages->append(entry.kind, entry.time, entry.text, entry.alarmId);
        *historyUpTo = entry.serial;
    }
    ShowDatabaseState(false);
    ShowTransceiverState(false);
    UpdateTransceiverPage(false);
    PC_MainChange();
}

void TMainFRM::buildMenu() {
    ControlBarMenu = new QWidget(this);
    ControlBarMenu->setObjectName("ControlBarMenu");
    ControlBarMenu->setFixedHeight(28);
    auto* layout = new QHBoxLayout(ControlBarMenu);
    layout->setContentsMargins(0, 0, 0, 0);
    ToolBarMenu = new QToolBar(TranslatableText("Main Menu"), ControlBarMenu);
    ToolBarMenu->setObjectName("ToolBarMenu");
    ToolBarMenu->setMovable(false);
    ToolBarMenu->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(ToolBarMenu);

    auto addMenu = [this](const char* name, const char* caption, const char* icon) {
        auto* menu = new QMenu(caption, this);
        menu->setObjectName(name);
        auto* button = new QToolButton(ToolBarMenu);
        button->setObjectName(QString(name) + "Button");
        button->setText(caption);
        button->setIcon(QIcon(StateIcon(icon)));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setMinimumWidth(65);
        ToolBarMenu->addWidget(button);
        return menu;
    };
    auto addAction = [this](QMenu* menu, const char* name, const char* caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        return action;
    };
    // Windows that are not part of this station yet are listed, but cannot be chosen.
    auto notYet = [](QAction* action) { action->setEnabled(false); };

    QMenu* file = addMenu("File1", TranslatableText("File"), "menu-file");
    connect(addAction(file, "ActMain", TranslatableText("Main")), &QAction::triggered, this,
            [this] { ShowPage(MainPage::Main); });
    connect(addAction(file, "ActTransceiver", TranslatableText("Transceiver")), &QAction::triggered, this,
            [this] { ShowPage(MainPage::Transceiver); });
    connect(addAction(file, "ActSensors", TranslatableText("Sensors")), &QAction::triggered, this,
            [this] { ShowPage(MainPage::Sensors); });
    connect(addAction(file, "ActAreas", TranslatableText("Areas")), &QAction::triggered, this,
            [this] { ShowPage(MainPage::Areas); });
    file->addSeparator();
    connect(addAction(file, "Exit1", TranslatableText("Exit")), &QAction::triggered, this, &QWidget::close);

    QMenu* reports = addMenu("Reports1", TranslatableText("Reports"), "menu-reports");
    connect(addAction(reports, "RepSensorsLog", TranslatableText("Sensors Log")), &QAction::triggered, this,
            &TMainFRM::RepSensorsLogClick);
    connect(addAction(reports, "RepSensorsValues", TranslatableText("Sensors Values")), &QAction::triggered,
            this, &TMainFRM::RepSensorsValuesClick);
    connect(addAction(reports, "RepSensorsGraph", TranslatableText("Sensors Graph")), &QAction::triggered,
            this, &TMainFRM::RepSensorsGraphClick);
    reports->addSeparator();
    connect(addAction(reports, "RepAuditTrail", TranslatableText("Audit Trail")), &QAction::triggered, this,
            &TMainFRM::repAuditTrailClick);
    QMenu* tools = addMenu("Tools1", TranslatableText("Tools"), "menu-tools");
    connect(addAction(tools, "Exportsensorsdata1", TranslatableText("Export sensors data")),
            &QAction::triggered, this, &TMainFRM::Exportsensorsdata1Click);
    QMenu* definitions = addMenu("Definitions1", TranslatableText("Definitions"), "menu-definitions");
    connect(addAction(definitions, "Configurations1", TranslatableText("Configurations")),
            &QAction::triggered, this, &TMainFRM::Configurations1Click);
    definitions->addSeparator();
    connect(addAction(definitions, "Lingua1", TranslatableText("Language")), &QAction::triggered, this,
            &TMainFRM::Lingua1Click);
    QMenu* help = addMenu("Help1", TranslatableText("Help"), "menu-help");
    connect(addAction(help, "About1", TranslatableText("About...")), &QAction::triggered, this, [this] {
        TAboutFRM about(this, station_ ? &station_->MainDictionary : nullptr);
        about.exec();
    });
    connect(addAction(help, "Indice1", TranslatableText("Index")), &QAction::triggered, this,
            [] { ShowHelp(); });
}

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

void TMainFRM::buildMainPage() {
    TS_Main = new QWidget(PC_Main);
    TS_Main->setObjectName("TS_Main");
    auto* layout = new QVBoxLayout(TS_Main);
    layout->setContentsMargins(4, 4, 4, 4);
    SplitterTop = new QSplitter(Qt::Vertical, TS_Main);
    SplitterTop->setObjectName("SplitterTop");
    SplitterTop->setHandleWidth(5);
    SplitterTop->setChildrenCollapsible(false);
    layout->addWidget(SplitterTop);

    PInfo = new QWidget(SplitterTop);
    PInfo->setObjectName("PInfo");
    auto* infoLayout = new QHBoxLayout(PInfo);
    infoLayout->setContentsMargins(0, 5, 0, 0);  // the 5-pixel spacer above the grid
    infoLayout->setSpacing(4);
    TableMessages = new MessagesModel(this);
    TableMessages->open();
    GridMessages = new QTableView(PInfo);
    GridMessages->setObjectName("GridMessages");
    GridMessages->setToolTip(TranslatableText("Messages log"));
    GridMessages->setModel(TableMessages);
    for (int column : {int(MessagesModel::IDX), int(MessagesModel::MSGTYPE)})
        GridMessages->hideColumn(column);
    GridMessages->setColumnWidth(MessagesModel::MSGTIME, 70);
    GridMessages->setColumnWidth(MessagesModel::MSGTYPEDESC, 100);
    GridMessages->setColumnWidth(MessagesModel::MSGDESC, 500);
    GridMessages->horizontalHeader()->setStretchLastSection(true);
    GridMessages->horizontalHeader()->setSectionsMovable(false);
    GridMessages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridMessages->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridMessages->verticalHeader()->hide();
    GridMessages->verticalHeader()->setDefaultSectionSize(20);
    connect(GridMessages, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { acknowledgeAlarmAt(index.row()); });
    GridMessages->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(GridMessages, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int row = GridMessages->indexAt(at).row();
        if (TableMessages->unacknowledgedAlarmAt(row) == 0)
            return;
        QMenu menu(this);
        connect(menu.addAction(TranslateText("Acknowledge alarm...")), &QAction::triggered, this,
                [this, row] { acknowledgeAlarmAt(row); });
        menu.exec(GridMessages->viewport()->mapToGlobal(at));
    });
    infoLayout->addWidget(GridMessages, 1);

    auto* panel3 = new QWidget(PInfo);
    panel3->setObjectName("Panel3");
    panel3->setFixedWidth(149);
    auto* states = new QGridLayout(panel3);
    states->setContentsMargins(2, 0, 2, 0);
    states->setVerticalSpacing(2);
    IDatabase = StateIndicator(panel3, "IDatabase", TranslatableText("Database State"));
    LDBOnOff = StateLabel(panel3, "LDBOnOff", TranslatableText("Database Off"));
    ITransceiver = StateIndicator(panel3, "ITransceiver", TranslatableText("Transceiver State"));
    LTransOnOff = StateLabel(panel3, "LTransOnOff", TranslatableText("Transceiver Off"));
    ITransceiver->installEventFilter(this);
    states->addWidget(IDatabase, 0, 0, Qt::AlignHCenter | Qt::AlignBottom);
    states->addWidget(LDBOnOff, 1, 0);
    states->addWidget(ITransceiver, 0, 1, Qt::AlignHCenter | Qt::AlignBottom);
    states->addWidget(LTransOnOff, 1, 1);
    states->setRowStretch(1, 1);
    infoLayout->addWidget(panel3);

    SplitterMiddle = new QSplitter(Qt::Horizontal, SplitterTop);
    SplitterMiddle->setObjectName("SplitterMiddle");
    SplitterMiddle->setHandleWidth(5);
    SplitterMiddle->setChildrenCollapsible(false);
    if (station_) {
        PHistory = new QFrame(SplitterMiddle);
        PHistory->setObjectName("PHistory");
        auto* historyLayout = new QVBoxLayout(PHistory);
        historyLayout->setContentsMargins(0, 0, 0, 0);
        History = new HistoryView(station_->dataModule(), PHistory);
        historyLayout->addWidget(History);
        // The user narrows the panel as far as wanted; its controls scroll out of sight rather than
        // holding the splitter.
        PHistory->setMinimumWidth(200);
    } else {
        PHistory = TitledPanel(SplitterMiddle, "PHistory", TranslatableText("History"));
    }
    if (station_) {
        POnline = new QFrame(SplitterMiddle);
        POnline->setObjectName("POnline");
        auto* onlineLayout = new QVBoxLayout(POnline);
        onlineLayout->setContentsMargins(0, 0, 0, 0);
        Online = new LiveView(station_->dataModule().TableSensorsOnline, POnline);
        onlineLayout->addWidget(Online);
        connect(&station_->intake(), &PacketIntake::chartPointAdded, Online, &LiveView::AddChartPoint);
        connect(&station_->intake(), &PacketIntake::chartWatchToggled, Online, &LiveView::WatchChartToggle);
    } else {
        POnline = TitledPanel(SplitterMiddle, "POnline", TranslatableText("Live readings"));
    }
    SplitterMiddle->setStretchFactor(1, 1);
    SplitterTop->setStretchFactor(1, 1);
}

void TMainFRM::buildTransceiverPage() {
    TS_Transceiver = new QWidget(PC_Main);
    TS_Transceiver->setObjectName("TS_Transceiver");
    auto* page = new QVBoxLayout(TS_Transceiver);
    page->setContentsMargins(16, 16, 16, 16);
    auto* box = new QGroupBox(TS_Transceiver);
    box->setObjectName("GBTransceiver");
    box->setMaximumWidth(640);
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);

    auto label = [box](const char* name, const char* text) {
        auto* l = new QLabel(text, box);
        l->setObjectName(name);
        return l;
    };
    CBPort = new QComboBox(box);
    CBPort->setObjectName("CBPort");
    CBPort->setEditable(true);
    CBPort->setMinimumWidth(120);
    CBBaudRate = new QComboBox(box);
    CBBaudRate->setObjectName("CBBaudRate");
    CBBaudRate->setEditable(true);
    CBBaudRate->setMinimumWidth(120);
    for (const char* rate : kBaudRates)
        CBBaudRate->addItem(rate);
    CBBaudRate->setCurrentText("115200");
    DE_Firmwarepath = new QLineEdit(box);
    DE_Firmwarepath->setObjectName("DE_Firmwarepath");
    DE_FirmwareBrowse = new QToolButton(box);
    DE_FirmwareBrowse->setObjectName("DE_FirmwareBrowse");
    DE_FirmwareBrowse->setText("...");
    DE_FirmwareBrowse->setToolTip(TranslatableText("Choose the Transceiver firmware file"));
    connect(DE_FirmwareBrowse, &QToolButton::clicked, this, &TMainFRM::chooseFirmwareFile);
    auto* firmware = new QHBoxLayout;
    firmware->setSpacing(2);
    firmware->addWidget(DE_Firmwarepath, 1);
    firmware->addWidget(DE_FirmwareBrowse);

    grid->addWidget(label("Label2", TranslatableText("Port:")), 0, 0);
    grid->addWidget(CBPort, 0, 1, Qt::AlignLeft);
    grid->addWidget(label("Label3", TranslatableText("BaudRate:")), 1, 0);
    grid->addWidget(CBBaudRate, 1, 1, Qt::AlignLeft);
    grid->addWidget(label("Label7", TranslatableText("Firmware:")), 2, 0);
    grid->addLayout(firmware, 2, 1);

    auto button = [box](const char* name, const char* caption) {
        auto* b = new QPushButton(caption, box);
        b->setObjectName(name);
        b->setMinimumWidth(150);
        return b;
    };
    BTN_TransOnOff = button("BTN_TransOnOff", TranslatableText("Connect"));
    BTN_TestComs = button("BTN_TestComs", TranslatableText("Test Communications"));
    BTN_UpdateSensors = button("BTN_UpdateSensors", TranslatableText("Update Sensors"));
    BTN_UpdateFirmware = button("BTN_UpdateFirmware", TranslatableText("Update Firmware"));
    auto* buttons = new QGridLayout;
    buttons->addWidget(BTN_TransOnOff, 0, 0);
    buttons->addWidget(BTN_TestComs, 0, 1);
    buttons->addWidget(BTN_UpdateSensors, 1, 0);
    buttons->addWidget(BTN_UpdateFirmware, 1, 1);
    grid->addLayout(buttons, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    page->addWidget(box);
    page->addStretch(1);

    connect(BTN_TransOnOff, &QPushButton::clicked, this,
            [this] { BTN_TransOnOffClick(CBPort->currentText(), CBBaudRate->currentText()); });
    connect(BTN_TestComs, &QPushButton::clicked, this, [] { BTN_TestComsClick(); });
    connect(BTN_UpdateSensors, &QPushButton::clicked, this, [] { BTN_UpdateSensorsClick(); });
    connect(BTN_UpdateFirmware, &QPushButton::clicked, this,
            [this] { BTN_UpdateFirmwareClick(DE_Firmwarepath->text()); });
}

void TMainFRM::Exportsensorsdata1Click() {
    TExportFRM dialog(ReportInputsOf(station_).databaseFile(), Translator->Dictionary(), this);
    dialog.exec();
}

int TMainFRM::showMessageBox(const QString& text, const QString& caption, int flags) {
    return ShowQtMessageBox(this, text, caption, flags);
}

MainPage TMainFRM::activePage() const {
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

void TMainFRM::appendMessage(int kind, const QDateTime& time, const QString& text, qint64 alarmId) {
    TableMessages->append(kind, time, text, alarmId);
    GridMessages->scrollToBottom();
}

void TMainFRM::acknowledgeAlarmAt(int row) {
    const qint64 alarmId = TableMessages->unacknowledgedAlarmAt(row);
    if (alarmId == 0 || !station_)
        return;
    const QString text = TableMessages->entries()[size_t(row)].text;
    AcknowledgeDialog form(text, Translator->Dictionary(), this);
    if (form.exec() != QDialog::Accepted)
        return;
    if (!station_->alarmEvents().Acknowledge(alarmId, form.user(), form.comment())) {
        ShowMessageBox(TranslateText("The alarm could not be acknowledged: the database cannot take it."),
                       TranslateText("Acknowledge alarm"), MessageBox::IconWarning, 0);
    }
}

void TMainFRM::showUnacknowledgedCount(int count) {
    LAlarms->setText(TranslateText("Unacknowledged alarms: %1").arg(count));
    LAlarms->setStyleSheet(count > 0 ? QStringLiteral("color: #C00000; font-weight: bold;") : QString());
    LAlarms->setToolTip(count > 0
                            ? TranslateText("Double-click an alarm in the messages log to acknowledge it.")
                            : QString());
}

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
        if (id != 0 && !pending.contains(id) && station_->dataModule().isDatabaseConnected())
            TableMessages->markAcknowledged(id, QString());
    }
    GridMessages->scrollToBottom();
    showUnacknowledgedCount(alarms.unacknowledgedCount());
}

void TMainFRM::ShowPage(MainPage page) {
    const int index = int(page);
    if (PC_Main->currentIndex() == index)
        PC_MainChange();
    else
        PC_Main->setCurrentIndex(index);  // the page change follows
}

void TMainFRM::PC_MainChange() {
    const MainPage page = activePage();
    PHeader->setVisible(page != MainPage::Main);
    const bool records = page == MainPage::Sensors || page == MainPage::Areas;
    for (QToolButton* button : {BTN_Insert, BTN_Delete, BTN_Edit, BTN_Refresh})
        button->setVisible(records);
    TransceiverLink* link = station_ ? &station_->link() : nullptr;
    if (page == MainPage::Main && History)
        History->refreshHistorySensors();
    if (page == MainPage::Main && station_) {
        TDM& dm = station_->dataModule();
        if (dm.QOnlineSensors.isOpen() && dm.isDatabaseConnected()) {
            try {
                dm.QOnlineSensors.open(dm.Database);
            } catch (const std::exception& e) {
                AddMessage(mkDebug, QStringLiteral("Sensor snapshot: ") + QString::fromUtf8(e.what()));
            }
        }
    }
    if (page == MainPage::Transceiver && link)
        UpdateTransceiverPage(link->linkState() == kLinkOpen);
    if ((page == MainPage::Main || page == MainPage::Transceiver) && link && link->SensorListPending)
        link->UpdateSensorsList(true);
    LDescHader->setText(TranslateText(PC_Main->tabText(PC_Main->currentIndex())));
    BTN_RefreshClick();
}

void TMainFRM::ApplyTheme() {
    const ThemeColours theme = themeOf(ReadSetting(kVisualTheme).toInt());
    for (QWidget* w : {static_cast<QWidget*>(PC_Main), PSidePanel}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, theme.gradientStart);
        w->setPalette(p);
        w->setAutoFillBackground(true);
    }
    const QString gradient = QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)")
                                 .arg(theme.gradientStart.name(), theme.gradientEnd.name());
    ControlBarMenu->setStyleSheet(
        QStringLiteral("#ControlBarMenu { background: %1; border-bottom: 1px solid %2; }"
                       "#ToolBarMenu { background: transparent; border: none; spacing: 2px; }"
                       "#ToolBarMenu QToolButton { color: %3; padding: 3px 10px; }"
                       "#ToolBarMenu QToolButton:hover { background: %4; color: %5; }"
                       "#ToolBarMenu QToolButton::menu-indicator { image: none; }")
            .arg(gradient, theme.outline.name(), theme.toolbarText.name(),
                 Lighten(theme.gradientStart, 10).name(),
                 QGuiApplication::palette().color(QPalette::WindowText).name()));
    KELShape->setOutlineColour(theme.outline);
}

void TMainFRM::Configurations1Click() {
    TConfigFRM form(Translator->Dictionary(), this);
    if (form.exec() != QDialog::Accepted)
        return;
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
        SaveSettingsAudited([&language] {
            WriteSetting(kLanguageIndex, language);
            WriteSetting(kLanguageChanged, QStringLiteral("1"));
            WriteSetting(kLanguageCode, language);
        });
    } catch (const std::exception& e) {
        ReportGeneralError(QString::fromUtf8(e.what()));
    }
}

void TMainFRM::ShowDatabaseState(bool connected) {
    IDatabase->setPixmap(StatePixmap(connected ? "state-database-on" : "state-database-off"));
    IDatabase->setProperty("stateIcon", connected ? 1 : 0);
    LDBOnOff->setText(connected ? TranslateText("Database On") : TranslateText("Database Off"));
}

void TMainFRM::ShowTransceiverState(bool open) {
    ITransceiver->setPixmap(StatePixmap(open ? "state-transceiver-on" : "state-transceiver-off"));
    ITransceiver->setProperty("stateIcon", open ? 3 : 2);
    LTransOnOff->setText(open ? TranslateText("Transceiver On") : TranslateText("Transceiver Off"));
}

void TMainFRM::UpdateTransceiverPage(bool open) {
    BTN_TransOnOff->setText(open ? TranslateText("Disconnect") : TranslateText("Connect"));
    CBPort->setEnabled(!open);
    CBBaudRate->setEnabled(!open);
    for (QWidget* w : std::initializer_list<QWidget*>{BTN_TestComs, BTN_UpdateSensors, BTN_UpdateFirmware,
                                                      DE_Firmwarepath, DE_FirmwareBrowse})
        w->setEnabled(open);
}

void TMainFRM::DatabaseAfterConnect() {
    bindDataTables();
    ShowDatabaseState(true);
    AddMessage(mkInformation, TranslateText("Database connected!"));
    if (History)
        History->openHistorySensors();
}

void TMainFRM::DatabaseAfterDisconnect() {
    DatabaseBeforeDisconnect();  // the store announces the close afterwards; the history lets go now
    ShowDatabaseState(false);
    AddMessage(mkWarning, TranslateText("Database disconnected!"));
}

void TMainFRM::DatabaseBeforeDisconnect() {
    unbindDataTables();
    if (History) {
        History->closeHistory();
        History->closeHistorySensors();
    }
}

QString TMainFRM::defaultFirmwarePath() const {
    return ProgramDir() + kFirmwareFile;
}

void TMainFRM::chooseFirmwareFile() {
    const QString start = QFileInfo(DE_Firmwarepath->text()).absolutePath();
    const QString path = QFileDialog::getOpenFileName(
        this, TranslateText("Choose the Transceiver firmware file"), start, QStringLiteral("*.hlv"));
    if (!path.isEmpty() && QFileInfo::exists(path))
        DE_Firmwarepath->setText(path);
}

void TMainFRM::RestoreLayout() {
    RestoreFormPosition(this, "MAIN");
    // The history and sensor grids join as their views arrive.
    RestoreGridLayout(GridMessages, "GRIDMESSAGES");
    RestoreGridLayout(GridSensors, "GRIDSENSORS");
    if (Online) {
        const int designed = Online->GridOnline->height();
        RestoreGridLayout(Online->GridOnline, "GRIDONLINE");
        // The splitter, not the grid, decides the grid's height: hand it a restored one.
        const int gridHeight = Online->GridOnline->height();
        if (gridHeight != designed)
            Online->SplitterOnlineHor->setSizes({gridHeight, qMax(Online->height() - gridHeight, 100)});
    }
    const int info = ReadSetting(kInfoPanelHeight).toInt();
    const int history = ReadSetting(kHistoryPanelWidth).toInt();
    SplitterTop->setSizes({info, qMax(height() - info, 200)});
    SplitterMiddle->setSizes({history, qMax(width() - history, 200)});
    const QString today = QString::number(Today());
    HistorySensorId = ReadSetting(kHistorySensorId).toInt();
    HistoryMeasure = ReadSetting(kHistoryMeasure).toInt();
    HistoryStart = ReadSetting(kHistoryStart, today).toInt();
    HistoryEnd = ReadSetting(kHistoryEnd, today).toInt();
    if (History) {
        History->setSelectedSensorId(HistorySensorId);
        History->setMeasureIndex(HistoryMeasure - 1);
        History->setStartDay(HistoryStart);
        History->setEndDay(HistoryEnd);
        RestoreGridLayout(History->GridHistory, "GRIDHISTORY");
    }
    CBPort->clear();
    for (int port : FillPortList())
        CBPort->addItem(QString::number(port));
    CBPort->setCurrentText(QString::number(ReadSetting(kTransceiverPort).toInt()));
    CBBaudRate->setCurrentText(QString::number(ReadSetting(kTransceiverBaudRate).toInt()));
    const QString firmware = ReadSetting(kTransceiverFirmware).toString();
    DE_Firmwarepath->setText(firmware.trimmed().isEmpty() ? defaultFirmwarePath() : firmware);
}

void TMainFRM::SaveLayout() {
    SaveFormPosition(this, "MAIN");
    if (TableMessages->isOpen())
        SaveGridLayout(GridMessages, "GRIDMESSAGES");
    if (sensorTable() && sensorTable()->isOpen())
        SaveGridLayout(GridSensors, "GRIDSENSORS");
    if (Online && station_->dataModule().TableSensorsOnline.isOpen())
        SaveGridLayout(Online->GridOnline, "GRIDONLINE");
    if (History) {
        if (History->isHistoryOpen())
            SaveGridLayout(History->GridHistory, "GRIDHISTORY");
        HistorySensorId = History->selectedSensorId();
        HistoryMeasure = History->measureIndex() + 1;
        HistoryStart = History->startDay();
        HistoryEnd = History->endDay();
    }
    WriteSetting(kInfoPanelHeight, SplitterTop->sizes().value(0, PInfo->height()));
    WriteSetting(kHistoryPanelWidth, SplitterMiddle->sizes().value(0, PHistory->width()));
    WriteSetting(kHistorySensorId, HistorySensorId);
    WriteSetting(kHistoryMeasure, HistoryMeasure);
    WriteSetting(kHistoryStart, HistoryStart);
    WriteSetting(kHistoryEnd, HistoryEnd);
    // Machine-wide: a user outside the store's group can still close the window without an error. The
    // port the station listens on is an operational setting: a change of it is on record.
    SaveSettingsAudited([this] {
        WriteSettingBack(kTransceiverPort,
                         wholeNumberOr(CBPort->currentText(), IntegerDefault(kTransceiverPort)));
        WriteSettingBack(kTransceiverBaudRate,
                         wholeNumberOr(CBBaudRate->currentText(), IntegerDefault(kTransceiverBaudRate)));
    });
    WriteSetting(kTransceiverFirmware, DE_Firmwarepath->text());
}

void TMainFRM::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TMainFRM::FormShow() {
    StatusPanels[1]->clear();
    StatusPanels[0]->setText(QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
    if (!TableMessages->isOpen())
        TableMessages->open();
    if (station_)
        Translator->TranslateForm(this);
    fitRecordButtons();
    // A translated caption may be longer than the column was drawn for.
    FitColumnsToCaptions(GridMessages);
    if (Online)
        FitColumnsToCaptions(Online->GridOnline);
    if (History)
        FitColumnsToCaptions(History->GridHistory);
    PC_MainChange();
    if (station_)
        station_->link().SensorListPending = false;
    RestoreLayout();
    if (!station_)
        return;
    AlarmEvents& alarms = station_->alarmEvents();
    connect(&alarms, &AlarmEvents::unacknowledgedCountChanged, this, &TMainFRM::showUnacknowledgedCount);
    connect(&alarms, &AlarmEvents::alarmAcknowledged, this,
            [this](qint64 id, const QString& user, const QString& comment) {
                QString hint = TranslateText("Acknowledged by %1 at %2.")
                                   .arg(user, QLocale().toString(Now(), QLocale::ShortFormat));
                if (!comment.isEmpty())
                    hint += " " + comment;
                TableMessages->markAcknowledged(id, hint);
            });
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
    link.StartTransceiver();
}

void TMainFRM::TimerCleanTimer() {
    ::TimerCleanTimer(*TableMessages, [this] {
        if (Online)
            Online->PurgeChartPoints();
    });
}

void TMainFRM::FormClose() {
    try {
        SaveLayout();
        if (Online)
            Online->WatchChartToggle(false);
    } catch (const std::exception& e) {
        // A settings file that cannot be written must not keep the window from closing.
        ReportGeneralError(QString::fromUtf8(e.what()));
    }
    DatabaseBeforeDisconnect();
    for (const auto& handler : databaseHandlers_)
        disconnect(handler);
    databaseHandlers_.clear();
    UnregisterMainWindow(this);
    disconnect(&MessageLog::instance(), nullptr, this, nullptr);
    TimerClean.stop();
    TableMessages->close();
}

void TMainFRM::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

bool TMainFRM::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ITransceiver && event->type() == QEvent::MouseButtonDblClick) {
        ShowPage(MainPage::Transceiver);
        return true;
    }
    if (watched == GridAreas && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        // Down on the last row appends a new area after it.
        DataTable* areas = areaTable();
        if (areas && areas->isOpen() && GridAreas->currentIndex().row() == AreasGrid->rowCount() - 1 &&
            areas->Append()) {
            showCurrentArea();
            GridAreas->edit(AreasGrid->index(areas->currentRow(), AreasGrid->descriptionColumn()));
            return true;
        }
    }
    if (watched == ImgLogo && event->type() == QEvent::MouseButtonDblClick) {
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(kProductWebSite)));
        return true;
    }
    if (event->type() == QEvent::Enter && StatusPanels[2]) {
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == this)
            StatusPanels[2]->setText(widget->toolTip());
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainFRM::fitRecordButtons() {
    // 50 pixels wide as designed, wider where a translated caption needs it.
    for (QToolButton* button : {BTN_Insert, BTN_Delete, BTN_Edit, BTN_Refresh})
        button->setFixedWidth(qMax(50, button->fontMetrics().horizontalAdvance(button->text()) + 12));
}

void TMainFRM::buildSensorsPage() {
    TS_Sensors = new QWidget(PC_Main);
    TS_Sensors->setObjectName("TS_Sensors");
    auto* layout = new QVBoxLayout(TS_Sensors);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    // The group-by area: the column the sensors are grouped under.
    GroupByBox = new QFrame(TS_Sensors);
    GroupByBox->setObjectName("GroupByBox");
    GroupByBox->setStyleSheet("#GroupByBox { background: #F4F2E8; border: 1px solid #C9C5A8; }");
    auto* groupLayout = new QHBoxLayout(GroupByBox);
    groupLayout->setContentsMargins(8, 3, 8, 3);
    auto* groupLabel = new QLabel(TranslatableText("Group by:"), GroupByBox);
    groupLabel->setObjectName("LGroupBy");
    CBGroupBy = new QComboBox(GroupByBox);
    CBGroupBy->setObjectName("CBGroupBy");
    CBGroupBy->setToolTip(TranslatableText("Group the sensors by a column"));
    CBGroupBy->setMinimumWidth(160);
    groupLayout->addWidget(groupLabel);
    groupLayout->addWidget(CBGroupBy);
    groupLayout->addStretch(1);
    layout->addWidget(GroupByBox);

    SensorsGrid = new SensorsGridModel(this);
    GridSensors = new QTableView(TS_Sensors);
    GridSensors->setObjectName("GridSensors");
    GridSensors->setToolTip(TranslatableText("Sensors list"));
    GridSensors->setModel(SensorsGrid);
    GridSensors->setItemDelegate(new CheckBoxDelegate(GridSensors));
    GridSensors->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridSensors->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridSensors->setSelectionMode(QAbstractItemView::SingleSelection);
    GridSensors->setFocusPolicy(Qt::StrongFocus);
    GridSensors->setSortingEnabled(true);
    GridSensors->sortByColumn(-1, Qt::AscendingOrder);
    GridSensors->setWordWrap(false);
    GridSensors->verticalHeader()->hide();
    GridSensors->verticalHeader()->setDefaultSectionSize(21);
    QHeaderView* header = GridSensors->horizontalHeader();
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    const std::pair<int, int> widths[] = {
        {SensorsGridModel::SENSORID, 80},        {SensorsGridModel::SERIAL, 80},
        {SensorsGridModel::DESCRIPTION, 200},    {SensorsGridModel::AREACODE, 120},
        {SensorsGridModel::FREQUENCY, 85},       {SensorsGridModel::TEMPERATURE, 100},
        {SensorsGridModel::LIGHT, 100},          {SensorsGridModel::HUMIDITY, 100},
        {SensorsGridModel::TEMPERATURE_MIN, 80}, {SensorsGridModel::TEMPERATURE_MAX, 80},
        {SensorsGridModel::LIGHT_MIN, 80},       {SensorsGridModel::LIGHT_MAX, 80},
        {SensorsGridModel::HUMIDITY_MIN, 80},    {SensorsGridModel::HUMIDITY_MAX, 80},
        {SensorsGridModel::DELETED, 70}};
    for (const auto& [column, width] : widths)
        GridSensors->setColumnWidth(column, width);
    GridSensors->hideColumn(SensorsGridModel::CODE);
    GridSensors->hideColumn(SensorsGridModel::DELETE_DATE);
    // Group headings span the row from the hidden first column, which therefore stays first.
    connect(header, &QHeaderView::sectionMoved, this, [header] {
        if (header->visualIndex(SensorsGridModel::CODE) != 0)
            header->moveSection(header->visualIndex(SensorsGridModel::CODE), 0);
    });
    layout->addWidget(GridSensors, 1);

    connect(SensorsGrid, &QAbstractItemModel::modelReset, this, [this] {
        applyGroupRowSpans();
        showCurrentSensor();
    });
    connect(GridSensors->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { gridSensorsCurrentChanged(current); });
    connect(GridSensors, &QTableView::doubleClicked, this, &TMainFRM::GridSensorsCellDblClick);
    // GridSensorsKeyDown: F2 edits the sensor.
    auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), GridSensors, nullptr, nullptr, Qt::WidgetShortcut);
    connect(f2, &QShortcut::activated, this, [this] {
        if (gridSensorsCurrentRow() >= 0)
            BTN_EditClick();
    });

    CBGroupBy->addItem(TranslatableText("(none)"), QString());
    for (int column : {int(SensorsGridModel::AREACODE), int(SensorsGridModel::FREQUENCY),
                       int(SensorsGridModel::TEMPERATURE), int(SensorsGridModel::LIGHT),
                       int(SensorsGridModel::HUMIDITY), int(SensorsGridModel::DELETED)}) {
        CBGroupBy->addItem(SensorsGrid->headerData(column, Qt::Horizontal).toString(),
                           QString::fromLatin1(SensorsGridModel::fieldName(column)));
    }
    connect(CBGroupBy, &QComboBox::activated, this, [this](int index) {
        setSensorsGrouping(SensorsGridModel::columnOfField(CBGroupBy->itemData(index).toString()));
    });
    const int grouped = SensorsGridModel::columnOfField(ReadSetting(kSensorsGroupBy).toString());
    CBGroupBy->setCurrentIndex(
        qMax(0, CBGroupBy->findData(QString::fromLatin1(SensorsGridModel::fieldName(grouped)))));
    SensorsGrid->setGroupColumn(grouped);
}

void TMainFRM::buildAreasPage() {
    TS_Areas = new QWidget(PC_Main);
    TS_Areas->setObjectName("TS_Areas");
    auto* layout = new QVBoxLayout(TS_Areas);
    layout->setContentsMargins(4, 4, 4, 4);
    AreasGrid = new AreasGridModel(this);
    GridAreas = new QTableView(TS_Areas);
    GridAreas->setObjectName("GridAreas");
    GridAreas->setToolTip(TranslatableText("Areas list"));
    GridAreas->setModel(AreasGrid);
    GridAreas->setItemDelegate(new CheckBoxDelegate(GridAreas));
    GridAreas->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    GridAreas->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridAreas->setSelectionMode(QAbstractItemView::SingleSelection);
    GridAreas->setWordWrap(false);
    GridAreas->verticalHeader()->hide();
    GridAreas->verticalHeader()->setDefaultSectionSize(21);
    GridAreas->horizontalHeader()->setSectionsMovable(false);
    GridAreas->horizontalHeader()->setHighlightSections(false);
    layout->addWidget(GridAreas, 1);
    connect(AreasGrid, &QAbstractItemModel::modelReset, this, [this] {
        if (AreasGrid->table()) {
            GridAreas->hideColumn(AreasGrid->codeColumn());
            GridAreas->setColumnWidth(AreasGrid->descriptionColumn(), 658);
            GridAreas->setColumnWidth(AreasGrid->deletedColumn(), 85);
        }
        showCurrentArea();
    });
    connect(GridAreas->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { gridAreasCurrentChanged(current); });
    // The description editor takes at most 40 characters and starts with its whole text selected.
    auto* delegate = static_cast<CheckBoxDelegate*>(GridAreas->itemDelegate());
    delegate->setEditorMaxLength(TDM::kAreaDescriptionLength);
    // GridAreasEditKeyDown: Enter while typing saves the row, once the text is in it.
    connect(
        delegate, &CheckBoxDelegate::editorEnterPressed, this,
        [this] {
            if (DataTable* areas = areaTable(); areas && areas->isEditing())
                areas->Post();
        },
        Qt::QueuedConnection);
    // Enter on a row that is not being typed in saves it as well.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto* enter = new QShortcut(QKeySequence(key), GridAreas, nullptr, nullptr, Qt::WidgetShortcut);
        connect(enter, &QShortcut::activated, this, [this] {
            if (DataTable* areas = areaTable(); areas && areas->isEditing())
                areas->Post();
        });
    }
    // Down on the last row appends a new area after it; Insert adds one.
    auto* insert =
        new QShortcut(QKeySequence(Qt::Key_Insert), GridAreas, nullptr, nullptr, Qt::WidgetShortcut);
    connect(insert, &QShortcut::activated, this, [this] {
        if (DataTable* areas = areaTable(); areas && areas->isOpen() && areas->Insert()) {
            showCurrentArea();
            GridAreas->edit(GridAreas->currentIndex().siblingAtColumn(AreasGrid->descriptionColumn()));
        }
    });
    GridAreas->installEventFilter(this);
}

DataTable* TMainFRM::sensorTable() const {
    return station_ ? station_->dataModule().TableSensor : nullptr;
}

DataTable* TMainFRM::areaTable() const {
    return station_ ? station_->dataModule().TableAreas : nullptr;
}

void TMainFRM::bindDataTables() {
    unbindDataTables();
    DataTable* sensors = sensorTable();
    DataTable* areas = areaTable();
    SensorsGrid->setTables(sensors, areas);
    AreasGrid->setTable(areas);
    if (sensors) {
        tableHandlers_ << connect(sensors, &DataTable::currentRowChanged, this,
                                  [this] { showCurrentSensor(); });
    }
    if (areas) {
        tableHandlers_ << connect(areas, &DataTable::currentRowChanged, this, [this] { showCurrentArea(); });
        // Saves started on the Areas page say why they failed.
        areas->PostError = [this](const QString& error) { showAreaPostError(error); };
    }
    showCurrentSensor();
    showCurrentArea();
}

void TMainFRM::unbindDataTables() {
    for (const auto& c : tableHandlers_)
        disconnect(c);
    tableHandlers_.clear();
    if (station_ && areaTable()) {
        TDM* dm = &station_->dataModule();
        areaTable()->PostError = [dm](const QString& error) { dm->TableAreasPostError(error); };
    }
    SensorsGrid->setTables(nullptr, nullptr);
    AreasGrid->setTable(nullptr);
}

void TMainFRM::applyGroupRowSpans() {
    GridSensors->clearSpans();
    for (int row = 0; row < SensorsGrid->rowCount(); ++row) {
        if (SensorsGrid->isGroupRow(row))
            GridSensors->setSpan(row, 0, 1, SensorsGridModel::ColumnCount);
    }
}

int TMainFRM::gridSensorsCurrentRow() const {
    return SensorsGrid->tableRow(GridSensors->currentIndex().row());
}

void TMainFRM::showCurrentSensor() {
    DataTable* sensors = sensorTable();
    const int row = sensors ? SensorsGrid->gridRow(sensors->currentRow()) : -1;
    if (row < 0 || GridSensors->currentIndex().row() == row)
        return;
    syncingGrids_ = true;
    const int column = qMax(GridSensors->currentIndex().column(), int(SensorsGridModel::SENSORID));
    GridSensors->setCurrentIndex(SensorsGrid->index(row, column));
    syncingGrids_ = false;
}

void TMainFRM::gridSensorsCurrentChanged(const QModelIndex& current) {
    DataTable* sensors = sensorTable();
    if (syncingGrids_ || !sensors || !current.isValid())
        return;
    const int tableRow = SensorsGrid->tableRow(current.row());
    if (tableRow >= 0)
        sensors->setCurrentRow(tableRow);
}

void TMainFRM::showCurrentArea() {
    DataTable* areas = areaTable();
    if (!areas || !AreasGrid->table() || areas->currentRow() < 0 ||
        GridAreas->currentIndex().row() == areas->currentRow())
        return;
    syncingGrids_ = true;
    const int column = GridAreas->currentIndex().isValid() ? GridAreas->currentIndex().column()
                                                           : AreasGrid->descriptionColumn();
    GridAreas->setCurrentIndex(AreasGrid->index(areas->currentRow(), column));
    syncingGrids_ = false;
}

void TMainFRM::gridAreasCurrentChanged(const QModelIndex& current) {
    DataTable* areas = areaTable();
    if (syncingGrids_ || !areas || !current.isValid() || current.row() == areas->currentRow())
        return;
    // Leaving a row saves it; a row that cannot be saved keeps the cursor.
    if (!areas->setCurrentRow(current.row()))
        QTimer::singleShot(0, this, [this] { showCurrentArea(); });
}

void TMainFRM::showAreaPostError(const QString& error) {
    ShowMessageBox(TranslateText("Error saving data to the Areas table:") + "\n\r" + error,
                   TranslateText("Error"), MessageBox::Ok | MessageBox::IconError, MessageBox::ResultOk);
}

void TMainFRM::setSensorsGrouping(int column) {
    SensorsGrid->setGroupColumn(column);
    const QString field = QString::fromLatin1(SensorsGridModel::fieldName(SensorsGrid->groupColumn()));
    CBGroupBy->setCurrentIndex(qMax(0, CBGroupBy->findData(field)));
    WriteSetting(kSensorsGroupBy, field);
}

void TMainFRM::GridSensorsCellDblClick(const QModelIndex& index) {
    if (index.isValid() && !SensorsGrid->isGroupRow(index.row()))
        BTN_EditClick();
}

void TMainFRM::BTN_InsertClick() {
    const MainPage page = activePage();
    if (page == MainPage::Sensors) {
        DataTable* sensors = sensorTable();
        if (sensors && sensors->isOpen() && sensors->Append())
            BTN_EditClick();
    } else if (page == MainPage::Areas) {
        DataTable* areas = areaTable();
        if (areas && areas->isOpen() && areas->Append())
            BTN_EditClick();
    }
}

void TMainFRM::BTN_EditClick() {
    const MainPage page = activePage();
    if (page == MainPage::Sensors) {
        if (!station_ || EditSensorFRM)
            return;
        auto* dialog = new TEditSensorFRM(station_->dataModule(), this);
        EditSensorFRM = dialog;
        dialog->exec();
        delete dialog;
        showCurrentSensor();
    } else if (page == MainPage::Areas) {
        DataTable* areas = areaTable();
        if (!areas || !areas->isOpen() || areas->currentRow() < 0)
            return;
        areas->Edit();
        showCurrentArea();
        GridAreas->setFocus();
        GridAreas->edit(AreasGrid->index(areas->currentRow(), AreasGrid->descriptionColumn()));
    }
}

void TMainFRM::BTN_DeleteClick() {
    const MainPage page = activePage();
    DataTable* table = page == MainPage::Sensors ? sensorTable()
                       : page == MainPage::Areas ? areaTable()
                                                 : nullptr;
    if (!table || !table->isOpen() || table->currentRow() < 0)
        return;
    // Nothing is removed: the row is disabled, at once and without a question.
    table->Edit();
    table->setFieldValue("DELETED", 1);
    table->Post();
}

void TMainFRM::BTN_RefreshClick() {
    const MainPage page = activePage();
    DataTable* table = page == MainPage::Sensors ? sensorTable()
                       : page == MainPage::Areas ? areaTable()
                                                 : nullptr;
    if (table && table->isOpen())
        table->Refresh();
}

bool TMainFRM::captureSensorId(int sensorId) {
    return EditSensorFRM && EditSensorFRM->CaptureSensorId(sensorId);
}
