/*
 * Builds the Main page: a status band on top, then the message log beside the database and
 * transceiver indicators, then the history page beside the live readings, all held in two nested
 * splitters. The hosting window calls into it when the database connects or closes, when the page
 * is shown, and when layouts are restored or saved, and it passes these on to the history page and
 * the live view. The message grid follows the newest message while scrolled to the bottom.
 * Otherwise it holds the row being read while old rows are trimmed, using followNewest_,
 * anchorPending_ and anchorRow_. Without a station the live panel is only a titled placeholder and
 * the band gets no states.
 */
#include "gui/main_window/live_page.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "core/alerts/sensor_states.h"
#include "core/foundation/add_message.h"
#include "core/foundation/messages_model.h"
#include "core/foundation/settings_keys.h"
#include "core/i18n/translate_text.h"
#include "core/station/station.h"
#include "core/store/data_module.h"
#include "core/transceiver/packet_intake.h"
#include "gui/common/grid_layouts.h"
#include "gui/main_window/history_page.h"
#include "gui/main_window/live_view.h"
#include "gui/main_window/status_band.h"
#include "gui/main_window/titled_panel.h"

namespace {

QPixmap StatePixmap(const char* name) {
    // Icons are read from the resource SVGs and rendered at 48×48 to match the fixed size of the
    // indicator labels.
    return QIcon(QStringLiteral(":/images/%1.svg").arg(QLatin1String(name))).pixmap(48, 48);
}

// The indicator starts without a picture; ShowDatabaseState and ShowTransceiverState set it.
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

}  // namespace

LivePage::LivePage(Station* station, MessagesModel* messages, QWidget* parent)
    : QWidget(parent), station_(station), TableMessages(messages) {
    setObjectName("TS_Main");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    // The band gets the station's sensor states when there is a station, and nullptr otherwise.
    Band = new StatusBand(station_ ? &station_->sensorStates() : nullptr, this);
    layout->addWidget(Band);
    SplitterTop = new QSplitter(Qt::Vertical, this);
    SplitterTop->setObjectName("SplitterTop");
    SplitterTop->setHandleWidth(5);
    SplitterTop->setChildrenCollapsible(false);
    layout->addWidget(SplitterTop);

    // PInfo is the first child of SplitterTop and SplitterMiddle the second, so size index 0 of
    // SplitterTop is the info panel's height.
    PInfo = new QWidget(SplitterTop);
    PInfo->setObjectName("PInfo");
    auto* infoLayout = new QHBoxLayout(PInfo);
    infoLayout->setContentsMargins(0, 5, 0, 0);  // the 5-pixel spacer above the grid
    infoLayout->setSpacing(4);
    buildMessageGrid(PInfo);
    infoLayout->addWidget(GridMessages, 1);
    infoLayout->addWidget(buildStatePanel(PInfo));

    SplitterMiddle = new QSplitter(Qt::Horizontal, SplitterTop);
    SplitterMiddle->setObjectName("SplitterMiddle");
    SplitterMiddle->setHandleWidth(5);
    SplitterMiddle->setChildrenCollapsible(false);
    // PHistory is the first child of SplitterMiddle, so index 0 of its sizes is the history width
    // that restoreLayout and saveLayout use.
    PHistory = new HistoryPage(station_ ? &station_->dataModule() : nullptr, SplitterMiddle);
    buildLivePanel(SplitterMiddle);
    // Extra space on resize goes to the second child: the live panel in the middle row, and the
    // middle row within the page.
    SplitterMiddle->setStretchFactor(1, 1);
    SplitterTop->setStretchFactor(1, 1);
}

void LivePage::buildMessageGrid(QWidget* parent) {
    GridMessages = new QTableView(parent);
    GridMessages->setObjectName("GridMessages");
    GridMessages->setToolTip(TranslatableText("Messages log"));
    GridMessages->setModel(TableMessages);
    for (int column : {int(MessagesModel::IDX), int(MessagesModel::MSGTYPE)})
        GridMessages->hideColumn(column);
    GridMessages->setColumnWidth(MessagesModel::MSGTIME, 70);
    GridMessages->setColumnWidth(MessagesModel::MSGTYPEDESC, 100);
    GridMessages->setColumnWidth(MessagesModel::READINGS, 70);
    GridMessages->setColumnWidth(MessagesModel::LATEST, 80);
    GridMessages->setColumnWidth(MessagesModel::PEAK, 80);
    GridMessages->setColumnWidth(MessagesModel::ACKBY, 110);
    GridMessages->setColumnWidth(MessagesModel::MSGDESC, 500);
    GridMessages->horizontalHeader()->setStretchLastSection(true);
    GridMessages->horizontalHeader()->setSectionsMovable(false);
    GridMessages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridMessages->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridMessages->verticalHeader()->hide();
    GridMessages->verticalHeader()->setDefaultSectionSize(20);
    // A double-clicked row is passed up as alarmRowActivated with its model row, just as the
    // context menu's action is.
    connect(GridMessages, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { emit alarmRowActivated(index.row()); });
    GridMessages->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(GridMessages, &QWidget::customContextMenuRequested, this, &LivePage::showMessageMenu);
    // followNewMessages needs GridMessages built with its model set, so it runs last.
    followNewMessages();
}

void LivePage::followNewMessages() {
    QScrollBar* bar = GridMessages->verticalScrollBar();
    // A row added below never moves the bar, so where the user left it tells whether they read the newest.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        // While an anchor restore is pending, the bar moves because rows are being removed, not
        // because the user scrolled, so those moves do not change whether the grid follows.
        if (!anchorPending_)
            followNewest_ = value == bar->maximum();
    });
    // Inserted rows are scrolled into view only while the grid is following.
    connect(TableMessages, &QAbstractItemModel::rowsInserted, this, [this] {
        if (followNewest_)
            GridMessages->scrollToBottom();
    });
    connect(TableMessages, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { messagesAboutToGo(first, last); });
    // After a reset there is no row left to hold, so the grid goes back to following the newest.
    connect(TableMessages, &QAbstractItemModel::modelReset, this, [this] {
        followNewest_ = true;
        anchorPending_ = false;
    });
}

void LivePage::messagesAboutToGo(int first, int last) {
    // While following, the bar stays at the bottom, so there is nothing to hold.
    if (followNewest_)
        return;
    // The trim removes rows one by one: the anchor is moved along and put back once, after the last.
    if (!anchorPending_) {
        anchorPending_ = true;
        // The first visible row is taken as the one the user is reading.
        anchorRow_ = GridMessages->rowAt(0);
        // The restore runs on a later pass of the event loop, once every removal of this trim has
        // been signalled.
        QTimer::singleShot(0, this, &LivePage::restoreMessagesAnchor);
    }
    // Worked example: with anchor 10, removing rows 2..4 gives 10 - 3 = 7. With anchor 10,
    // removing rows 9..12 gives 9, the first row after the removed block.
    if (anchorRow_ > last)
        anchorRow_ -= last - first + 1;
    else if (anchorRow_ >= first)
        anchorRow_ = first;  // the row read went too: the next one left takes its place
}

void LivePage::restoreMessagesAnchor() {
    if (!anchorPending_)
        return;
    // The layout is brought up to date so scrollTo works with the rows that are left after the
    // trim.
    GridMessages->doItemsLayout();
    // The anchor is clamped to the last row. An empty table gives -1, and then nothing is
    // scrolled.
    const int row = qMin(anchorRow_, TableMessages->rowCount() - 1);
    if (row >= 0)
        GridMessages->scrollTo(TableMessages->index(row, MessagesModel::MSGDESC),
                               QAbstractItemView::PositionAtTop);
    anchorPending_ = false;
    QScrollBar* bar = GridMessages->verticalScrollBar();
    // Following resumes only if the restored position lands at the bottom.
    followNewest_ = bar->value() == bar->maximum();
}

void LivePage::showMessageMenu(const QPoint& at) {
    // A click outside any row gives row -1.
    const int row = GridMessages->indexAt(at).row();
    // The menu appears only when unacknowledgedAlarmAt gives a non-zero value for the clicked row.
    if (TableMessages->unacknowledgedAlarmAt(row) == 0)
        return;
    QMenu menu(this);
    connect(menu.addAction(TranslateText("Acknowledge alarm...")), &QAction::triggered, this,
            [this, row] { emit alarmRowActivated(row); });
    // exec runs the menu modally and returns when it closes, so the stack-held menu lives long
    // enough for its action.
    menu.exec(GridMessages->viewport()->mapToGlobal(at));
}

QWidget* LivePage::buildStatePanel(QWidget* parent) {
    auto* panel3 = new QWidget(parent);
    panel3->setObjectName("Panel3");
    // The fixed width keeps the two state columns narrow, so the stretched message grid takes the
    // rest of the row.
    panel3->setFixedWidth(149);
    auto* states = new QGridLayout(panel3);
    states->setContentsMargins(2, 0, 2, 0);
    states->setVerticalSpacing(2);
    IDatabase = StateIndicator(panel3, "IDatabase", TranslatableText("Database State"));
    LDBOnOff = StateLabel(panel3, "LDBOnOff", TranslatableText("Database Off"));
    ITransceiver = StateIndicator(panel3, "ITransceiver", TranslatableText("Transceiver State"));
    LTransOnOff = StateLabel(panel3, "LTransOnOff", TranslatableText("Transceiver Off"));
    // The filter lets eventFilter turn a double click on the transceiver icon into
    // transceiverStateActivated.
    ITransceiver->installEventFilter(this);
    states->addWidget(IDatabase, 0, 0, Qt::AlignHCenter | Qt::AlignBottom);
    states->addWidget(LDBOnOff, 1, 0);
    states->addWidget(ITransceiver, 0, 1, Qt::AlignHCenter | Qt::AlignBottom);
    states->addWidget(LTransOnOff, 1, 1);
    // The label row takes the spare height, which keeps the bottom-aligned icons near the top of
    // the panel.
    states->setRowStretch(1, 1);
    return panel3;
}

void LivePage::buildLivePanel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName("POnline");
    // Without a station there is no live table: the panel shows only its title, and Online stays
    // null. Every method below that uses Online checks it first.
    if (!station_) {
        MakeTitledPanel(panel, TranslatableText("Live readings"));
        return;
    }
    auto* onlineLayout = new QVBoxLayout(panel);
    onlineLayout->setContentsMargins(0, 0, 0, 0);
    Online = new LiveView(station_->dataModule().TableSensorsOnline, &station_->sensorStates(), panel);
    onlineLayout->addWidget(Online);
    // The band's filter choice narrows the live grid. Station saves update the band, and intake
    // chart events reach the live view's chart.
    connect(Band, &StatusBand::filterChosen, Online, &LiveView::setSensorFilter);
    connect(&station_->dataModule(), &TDM::dataSaved, Band, &StatusBand::showSave);
    connect(&station_->intake(), &PacketIntake::chartPointAdded, Online, &LiveView::AddChartPoint);
    connect(&station_->intake(), &PacketIntake::chartWatchToggled, Online, &LiveView::WatchChartToggle);
}

bool LivePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ITransceiver && event->type() == QEvent::MouseButtonDblClick) {
        emit transceiverStateActivated();
        // The double click is consumed here and goes no further.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void LivePage::ShowDatabaseState(bool connected) {
    IDatabase->setPixmap(StatePixmap(connected ? "state-database-on" : "state-database-off"));
    // The stateIcon property records as a number which picture is shown: 1 or 0 here, and 3 or 2
    // for the transceiver.
    IDatabase->setProperty("stateIcon", connected ? 1 : 0);
    LDBOnOff->setText(connected ? TranslateText("Database On") : TranslateText("Database Off"));
    Band->showDatabaseState(connected);
}

void LivePage::ShowTransceiverState(bool open) {
    ITransceiver->setPixmap(StatePixmap(open ? "state-transceiver-on" : "state-transceiver-off"));
    ITransceiver->setProperty("stateIcon", open ? 3 : 2);
    LTransOnOff->setText(open ? TranslateText("Transceiver On") : TranslateText("Transceiver Off"));
    Band->showTransceiverState(open);
}

void LivePage::scrollMessagesToBottom() {
    // Only a grid that is following is scrolled, so a reader's place is kept.
    if (followNewest_)
        GridMessages->scrollToBottom();
}

void LivePage::pageShown() {
    // The history page refreshes its sensor list even without a station.
    PHistory->refreshSensors();
    if (!station_)
        return;
    TDM& dm = station_->dataModule();
    // The snapshot is refreshed only when its query is open and the database is connected. A
    // std::exception from the refresh is logged as a debug message instead of escaping from
    // showing the page.
    if (dm.QOnlineSensors.isOpen() && dm.isDatabaseConnected()) {
        try {
            dm.refreshOnlineSensors();
        } catch (const std::exception& e) {
            AddMessage(mkDebug, QStringLiteral("Sensor snapshot: ") + QString::fromUtf8(e.what()));
        }
    }
}

void LivePage::databaseConnected() {
    // The history page's sensor list opens only once the database is connected.
    PHistory->openSensors();
}

void LivePage::databaseClosing() {
    // The history page's queries and sensor list are closed before the database goes away.
    PHistory->closeQueries();
}

void LivePage::fitColumnsToCaptions() {
    FitColumnsToCaptions(GridMessages);
    if (Online)
        FitColumnsToCaptions(Online->GridOnline);
    PHistory->fitColumnsToCaptions();
}

void LivePage::restoreLayout(const QSize& window) {
    RestoreGridLayout(GridMessages, "GRIDMESSAGES");
    if (Online) {
        // The designed height is kept so the code can tell afterwards whether the restore changed
        // it.
        const int designed = Online->GridOnline->height();
        RestoreGridLayout(Online->GridOnline, "GRIDONLINE");
        // Names may have grown since the layout was saved.
        Online->fitSensorColumn();
        // The splitter, not the grid, decides the grid's height: hand it a restored one.
        const int gridHeight = Online->GridOnline->height();
        if (gridHeight != designed)
            Online->SplitterOnlineHor->setSizes({gridHeight, qMax(Online->height() - gridHeight, 100)});
    }
    const int info = ReadSetting(kInfoPanelHeight).toInt();
    const int history = ReadSetting(kHistoryPanelWidth).toInt();
    // Each splitter gets its saved first size and gives the rest of the window, at least 200
    // pixels, to the second child. For example, info 300 in an 800-high window gives 300 and 500.
    // A missing setting reads as 0.
    SplitterTop->setSizes({info, qMax(window.height() - info, 200)});
    SplitterMiddle->setSizes({history, qMax(window.width() - history, 200)});
    PHistory->restoreLayout();
}

void LivePage::saveLayout() {
    // Grid layouts are saved only from open tables, so a closed table's columns don't replace a
    // saved layout.
    if (TableMessages->isOpen())
        SaveGridLayout(GridMessages, "GRIDMESSAGES");
    // Online exists only with a station, so station_ is not null here.
    if (Online && station_->dataModule().TableSensorsOnline.isOpen())
        SaveGridLayout(Online->GridOnline, "GRIDONLINE");
    // If sizes() has no first entry, value(0, …) falls back to the panel's current size.
    WriteSetting(kInfoPanelHeight, SplitterTop->sizes().value(0, PInfo->height()));
    WriteSetting(kHistoryPanelWidth, SplitterMiddle->sizes().value(0, PHistory->width()));
    PHistory->saveLayout();
}

void LivePage::PurgeChartPoints() {
    // Both chart calls do nothing when there is no live view.
    if (Online)
        Online->PurgeChartPoints();
}

void LivePage::stopChartWatch() {
    if (Online)
        Online->WatchChartToggle(false);
}
