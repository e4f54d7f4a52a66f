/*
 * HistoryView lets the user pick a sensor, a measure and a day range. The show button runs the
 * query on a BackgroundJob worker with its own database connection, then fills a HistoryModel grid
 * and a chart. request_ numbers the requests: each show and each dropPendingQuery raises it, and
 * historyLoaded ignores any result whose number is no longer current. The chart's line is a path
 * item clipped to the plot area and split into pieces at time gaps. An invisible line series holds
 * every point for the axes and for mapping, and single points go to a scatter series. Changing the
 * measure or a date clears what is shown; choosing a sensor does not.
 */
#include "gui/main_window/history_view.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "core/foundation/background_job.h"
#include "core/foundation/datetime.h"
#include "core/foundation/display_format.h"
#include "core/i18n/translate_text.h"
#include "core/store/data_module.h"
#include "core/store/readings_connection.h"
#include "core/store/sensor_list.h"
#include "gui/common/chart_axes.h"
#include "gui/common/grid_layouts.h"

namespace {

// Only numbers are bound into it; the range on DATAHORA after the equality on SENSORID lets SQLite walk
// the (SENSORID, DATAHORA, TIPO) index.
const char* const kHistoryStatement =
    " Select SL.sensorid, SL.tipo, SL.datahora, SL.rssi, SL.valor, SL.cnt  From sensor_log_values SL  Where "
    "SL.sensorid = ? "
    "   and SL.tipo = ? "
    "   and SL.datahora >= ? "
    "   and SL.datahora < ? ";

// Indexed by HistoryModel's column enum and returned under kGridFieldRole, so it must keep the
// same order as the enum and captions_.
const char* const kFieldNames[HistoryModel::ColumnCount] = {
    "SENSORID", "TIPO", "DATAHORA", "TIMEREAL", "TIMED", "TIMEH", "RSSI", "VALOR", "CNT"};

// Gap in pixels kept between the extreme values and the plot's top and bottom edges.
constexpr int kPlotMarginPx = 20;
// Vertical time labels need about a line of text each.
// Labels run level, date over time, so they never need the height a vertical date-time takes.
constexpr int kTimeLabelPitchPx = 76;
// One value label for each 25 pixels of plot height.
constexpr int kValueLabelPitchPx = 25;

// The rows of one history request, read on the calling thread (a worker); nothing when the database cannot
// be read or the request was superseded meanwhile.
std::optional<QVector<HistoryModel::Row>> QueryHistory(const QString& path, int sensorId, int measure,
                                                       int first, int after, WorkControl& control) {
    // A new connection on each call, opened on the worker thread.
    ReadingsConnection connection;
    QString error;
    if (!connection.open(path, &error))
        return std::nullopt;
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    if (!query.prepare(QString::fromLatin1(kHistoryStatement)))
        return std::nullopt;
    query.addBindValue(sensorId);
    query.addBindValue(measure);
    query.addBindValue(first);
    query.addBindValue(after);
    if (!query.exec())
        return std::nullopt;
    QVector<HistoryModel::Row> rows;
    while (query.next()) {
        // A false return means the request was cancelled; the rows read so far are thrown away.
        if (!control.advance())
            return std::nullopt;
        HistoryModel::Row row;
        row.sensorId = query.value(0).toInt();
        row.tipo = query.value(1).toInt();
        row.dataHora = query.value(2).toDouble();
        row.rssi = query.value(3).toInt();
        row.valor = query.value(4).toDouble();
        row.cnt = query.value(5).toInt();
        // The derived time fields are computed on the worker as well, so the UI thread receives
        // finished rows.
        HistoryModel::QHistoryCalcFields(row);
        rows.push_back(std::move(row));
    }
    // An error part way through gives nothing rather than a partial list.
    if (query.lastError().isValid())
        return std::nullopt;
    return rows;
}

struct MeasureChart {
    const char* labelFormat;
    double desiredStep;
    const char* measureName;
};

// Indexed by the measure index: 0 temperature, 1 light, 2 humidity. This is the order of the
// CBMeasures items and of AxisUnit's cases, and desiredStep is the tick step tried first.
const MeasureChart kMeasureCharts[3] = {
    {"%.1f", 0.5, TranslatableText("Temperature")},
    {"%.0f", 10, TranslatableText("Light")},
    {"%.0f", 5, TranslatableText("Humidity")},
};

QString AxisUnit(int measure) {
    switch (measure) {
        // Index 2 and anything out of range fall to the default.
        case 0:
            return TranslateText("ºC");
        case 1:
            return TranslateText("lux");
        default:
            return TranslateText("%");
    }
}

QLabel* ParamLabel(QWidget* parent, const char* name, const char* caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    return label;
}

}  // namespace

// ---- HistoryModel

HistoryModel::HistoryModel(QObject* parent) : QAbstractTableModel(parent) {
    captions_ = {TranslatableText("Sensor ID"),
                 TranslatableText("Measure"),
                 TranslatableText("Time"),
                 TranslatableText("Time"),
                 TranslatableText("Date"),
                 TranslatableText("Time"),
                 TranslatableText("Signal Strength"),
                 TranslatableText("Value"),
                 TranslatableText("Cnt")};
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no children, in rows or in columns.
    return parent.isValid() ? 0 : int(rows_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    // Only display and edit roles give values. The display role formats the time and value columns
    // as text, and the edit role gives the raw value.
    if (!index.isValid() || index.row() >= rows_.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const Row& r = rows_[index.row()];
    const bool shown = role == Qt::DisplayRole;
    switch (index.column()) {
        case SENSORID:
            return r.sensorId;
        case TIPO:
            return r.tipo;
        case DATAHORA:
            return r.dataHora;
        case TIMEREAL:
            return shown ? QVariant(FormatDateTime("dd-mm-yyyy hh:nn", r.timeReal)) : QVariant(r.timeReal);
        case TIMED:
            return shown ? QVariant(FormatDateTime("dd-mm-yyyy", QDateTime(r.timeD, QTime(0, 0))))
                         : QVariant(r.timeD);
        case TIMEH:
            return shown ? QVariant(FormatDateTime("hh:nn", QDateTime(r.timeD, r.timeH))) : QVariant(r.timeH);
        case RSSI:
            return r.rssi;
        case VALOR:
            return shown ? QVariant(FormatNumber("#,0.00;-#,0.00", r.valor)) : QVariant(r.valor);
        case CNT:
            return r.cnt;
        default:
            return {};
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and out-of-range sections fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == kGridFieldRole)
        return QString::fromLatin1(kFieldNames[section]);
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return captions_[section];
    return {};
}

bool HistoryModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount ||
        (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    // Only horizontal display and edit captions can be changed.
    captions_[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

// Rows come and go by removal and insertion, never by a reset: a reset would give the grid's header back
// its designed widths and hidden columns, losing what the user and the layout store set.
void HistoryModel::open(QVector<Row> rows) {
    // Closing first sends the removal signals before the insertion ones. open_ is set even for an
    // empty result, so isOpen tells "queried, nothing found" apart from "nothing queried".
    close();
    open_ = true;
    if (rows.isEmpty())
        return;
    beginInsertRows(QModelIndex(), 0, int(rows.size()) - 1);
    rows_ = std::move(rows);
    endInsertRows();
}

void HistoryModel::close() {
    open_ = false;
    if (rows_.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, int(rows_.size()) - 1);
    rows_.clear();
    endRemoveRows();
}

// timeD is the whole day and timeH the fraction of the day that remains, in milliseconds. For
// example, a fraction of 0.5 gives 0.5 × 86,400 × 1000 = 43,200,000 ms, which is 12:00:00.
void HistoryModel::QHistoryCalcFields(Row& row) {
    row.timeReal = DateTimeToQt(row.dataHora);
    const int day = WholeDay(row.dataHora);
    row.timeD = DayNumberToDate(day);
    const qint64 ms = std::llround((row.dataHora - day) * kSecondsPerDay * 1000.0);
    // Rounding can reach 86,400,000, which QTime cannot hold, so the value is clamped to
    // 23:59:59.999.
    row.timeH = QTime::fromMSecsSinceStartOfDay(int(std::clamp<qint64>(ms, 0, 86399999)));
}

// ---- HistoryView

HistoryView::HistoryView(TDM& dataModule, QWidget* parent) : QWidget(parent), dm_(dataModule) {
    setObjectName("HistoryView");
    queryJob_ = new BackgroundJob(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PHistoryParams = new QWidget(this);
    PHistoryParams->setObjectName("PHistoryParams");
    // Fixed height for two rows: captions above, controls below.
    PHistoryParams->setFixedHeight(45);
    auto* params = new QGridLayout(PHistoryParams);
    params->setContentsMargins(2, 0, 2, 2);
    params->setVerticalSpacing(1);

    QHistorySensors = new QStandardItemModel(0, 2, this);
    QHistorySensors->setObjectName("QHistorySensors");
    CBSensorHist = new QComboBox(PHistoryParams);
    CBSensorHist->setObjectName("CBSensorHist");
    CBSensorHist->setToolTip(TranslatableText("Sensors"));
    // Sensor names run long: the list takes the room the other choices leave, 157 pixels or more where
    // the panel allows, never so little that a short name is cut.
    CBSensorHist->setMinimumWidth(120);
    // Starting width only; the Expanding policy lets the layout give it more.
    CBSensorHist->resize(157, CBSensorHist->height());
    CBSensorHist->setSizePolicy(QSizePolicy::Expanding, CBSensorHist->sizePolicy().verticalPolicy());
    CBSensorHist->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    CBSensorHist->setMinimumContentsLength(12);
    CBSensorHist->setModel(QHistorySensors);
    // The combo shows the description in column 1, while column 0 keeps the sensor id that
    // CBSensorHistChange reads.
    CBSensorHist->setModelColumn(1);
    // No sensor is selected until one is loaded or chosen.
    CBSensorHist->setCurrentIndex(-1);

    CBMeasures = new QComboBox(PHistoryParams);
    CBMeasures->setObjectName("CBMeasures");
    CBMeasures->setToolTip(TranslatableText("Measures"));
    // Wide enough for the longest measure in the language shown.
    CBMeasures->setMinimumWidth(88);
    CBMeasures->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    CBMeasures->setSizePolicy(QSizePolicy::Fixed, CBMeasures->sizePolicy().verticalPolicy());
    for (const MeasureChart& m : kMeasureCharts)
        CBMeasures->addItem(m.measureName);
    CBMeasures->setCurrentIndex(0);

    const QDate today = DayNumberToDate(Today());
    auto datePicker = [&](const char* name, const char* hint) {
        auto* picker = new QDateEdit(today, PHistoryParams);
        picker->setObjectName(name);
        picker->setToolTip(hint);
        picker->setCalendarPopup(true);
        picker->setDisplayFormat("dd-MM-yyyy");
        return picker;
    };
    DTP_DataIni = datePicker("DTP_DataIni", TranslatableText("Initial date"));
    DTP_DataFim = datePicker("DTP_DataFim", TranslatableText("End date"));

    BTN_HistoryShow = new QToolButton(PHistoryParams);
    BTN_HistoryShow->setObjectName("BTN_HistoryShow");
    BTN_HistoryShow->setToolTip(TranslatableText("Show"));
    BTN_HistoryShow->setIcon(QIcon(QStringLiteral(":/images/glyph-refresh.svg")));
    BTN_HistoryShow->setFixedSize(21, 21);

    params->addWidget(ParamLabel(PHistoryParams, "Label5", TranslatableText("Sensors")), 0, 0);
    params->addWidget(CBSensorHist, 1, 0);
    params->addWidget(ParamLabel(PHistoryParams, "Label6", TranslatableText("Measures")), 0, 1);
    params->addWidget(CBMeasures, 1, 1);
    params->addWidget(ParamLabel(PHistoryParams, "Label1", TranslatableText("Initial date")), 0, 2);
    params->addWidget(DTP_DataIni, 1, 2);
    params->addWidget(ParamLabel(PHistoryParams, "Label4", TranslatableText("End date")), 0, 3);
    params->addWidget(DTP_DataFim, 1, 3);
    params->addWidget(BTN_HistoryShow, 1, 4);
    LLoading = new QLabel(TranslatableText("Loading…"), PHistoryParams);
    LLoading->setObjectName("LLoading");
    LLoading->setVisible(false);
    params->addWidget(LLoading, 1, 5);
    // Column 0, the sensor list, takes whatever width the other controls leave.
    params->setColumnStretch(0, 1);
    layout->addWidget(PHistoryParams);

    SplitterHistoryHor = new QSplitter(Qt::Vertical, this);
    SplitterHistoryHor->setObjectName("SplitterHistoryHor");
    SplitterHistoryHor->setHandleWidth(5);
    SplitterHistoryHor->setChildrenCollapsible(false);
    layout->addWidget(SplitterHistoryHor, 1);

    QHistory = new HistoryModel(this);
    QHistory->setObjectName("QHistory");
    GridHistory = new QTableView(SplitterHistoryHor);
    GridHistory->setObjectName("GridHistory");
    GridHistory->setToolTip(TranslatableText("Query result"));
    GridHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridHistory->verticalHeader()->hide();
    GridHistory->setModel(QHistory);
    // The raw and combined time columns stay in the model for the layout store but are hidden;
    // date, time, signal, value and count are shown.
    for (int c : {HistoryModel::SENSORID, HistoryModel::TIPO, HistoryModel::DATAHORA, HistoryModel::TIMEREAL})
        GridHistory->setColumnHidden(c, true);
    GridHistory->setColumnWidth(HistoryModel::TIMED, 77);
    GridHistory->setColumnWidth(HistoryModel::RSSI, 102);

    chart_ = new QChart();
    chart_->setObjectName("HistoryChartChart");
    chart_->setTitle(TranslateText("Sensors History"));
    chart_->setBackgroundBrush(palette().window());
    chart_->legend()->hide();
    QMargins margins = chart_->margins();
    margins.setLeft(6);
    margins.setRight(6);
    chart_->setMargins(margins);
    timeAxis_ = new QDateTimeAxis(chart_);
    timeAxis_->setTitleText(TranslateText("Time"));
    timeAxis_->setFormat("dd-MM-yyyy<br>hh:mm");
    timeAxis_->setLabelsAngle(0);
    valueAxis_ = new QValueAxis(chart_);
    valueAxis_->setTitleText(TranslateText("Value"));
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(valueAxis_, Qt::AlignLeft);
    // The series has no pen, so it draws nothing: it sets the axes' ranges and gives
    // redrawHistoryLine its mapping from values to positions.
    SensorsHistoryValues = new QLineSeries();
    SensorsHistoryValues->setObjectName("SensorsHistoryValues");
    SensorsHistoryValues->setName(TranslateText("Sensors History"));
    SensorsHistoryValues->setPen(Qt::NoPen);
    chart_->addSeries(SensorsHistoryValues);
    SensorsHistoryValues->attachAxis(timeAxis_);
    SensorsHistoryValues->attachAxis(valueAxis_);
    // Its rectangle follows the plot area, so the path, its child, is cut at the plot edges. The Z
    // value puts it above the series.
    plotClip_ = new QGraphicsRectItem(chart_);
    plotClip_->setPen(Qt::NoPen);
    plotClip_->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    plotClip_->setZValue(10);
    HistoryLinePath = new QGraphicsPathItem(plotClip_);
    QPen linePen(QColor(0xFF, 0x00, 0x00));
    // A cosmetic pen stays one pixel wide however the view is scaled.
    linePen.setCosmetic(true);
    HistoryLinePath->setPen(linePen);
    HistoryLonePoints = new QScatterSeries();
    HistoryLonePoints->setObjectName("HistoryLonePoints");
    HistoryLonePoints->setName(TranslateText("Sensors History"));
    HistoryLonePoints->setColor(QColor(0xFF, 0x00, 0x00));
    HistoryLonePoints->setBorderColor(QColor(0xFF, 0x00, 0x00));
    HistoryLonePoints->setMarkerSize(5);
    chart_->addSeries(HistoryLonePoints);
    HistoryLonePoints->attachAxis(timeAxis_);
    HistoryLonePoints->attachAxis(valueAxis_);
    HistoryChart = new QChartView(chart_, SplitterHistoryHor);
    HistoryChart->setObjectName("HistoryChart");
    HistoryChart->setRenderHint(QPainter::Antialiasing, false);
    // Nothing to point at before the first drawing.
    HistoryChart->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    HistoryChart->setInteractive(false);

    SplitterHistoryHor->addWidget(GridHistory);
    SplitterHistoryHor->addWidget(HistoryChart);
    SplitterHistoryHor->setStretchFactor(1, 1);
    // The grid starts at 196 pixels and the chart at 300; stretch factor 1 gives the chart any
    // extra room.
    SplitterHistoryHor->setSizes({196, 300});

    // The path follows the plot: its size, and the axes' ranges when the user zooms.
    connect(chart_, &QChart::plotAreaChanged, this, &HistoryView::redrawHistoryLine);
    connect(timeAxis_, &QDateTimeAxis::rangeChanged, this, &HistoryView::redrawHistoryLine);
    connect(valueAxis_, &QValueAxis::rangeChanged, this, &HistoryView::redrawHistoryLine);
    // activated is emitted only for the user's choices, not for setCurrentIndex calls.
    connect(CBSensorHist, &QComboBox::activated, this, &HistoryView::CBSensorHistChange);
    connect(CBMeasures, &QComboBox::currentIndexChanged, this, &HistoryView::CBMeasuresChange);
    connect(DTP_DataIni, &QDateEdit::dateChanged, this, &HistoryView::DTP_DataIniChange);
    connect(DTP_DataFim, &QDateEdit::dateChanged, this, &HistoryView::DTP_DataFimChange);
    connect(BTN_HistoryShow, &QToolButton::clicked, this, &HistoryView::BTN_HistoryShowClick);
    // The empty chart starts on the days the pickers show, today to today.
    showDaysAsked();
}

HistoryView::~HistoryView() {
    // A query still running is left to end on its own; nobody waits for it.
    queryJob_->abandon();
}

void HistoryView::openHistorySensors() {
    if (!dm_.isDatabaseConnected())
        return;
    // The model is rebuilt with the guard set. sensorId_ is left as it is, and the matching row is
    // selected again at the end.
    showingSensor_ = true;
    QHistorySensors->setRowCount(0);
    const auto sensors = ListSensors(dm_.Database, SensorListOrder::ByDeletedThenDescription);
    for (const SensorListRow& sensor : sensors ? *sensors : std::vector<SensorListRow>()) {
        // Disabled sensors stay choosable for their history, marked.
        const QString text = sensor.deleted == 0 || sensor.description.isNull()
                                 ? sensor.description
                                 : sensor.description + "  (*)";
        auto* id = new QStandardItem;
        id->setData(sensor.sensorId, Qt::DisplayRole);
        QHistorySensors->appendRow({id, new QStandardItem(text)});
    }
    // False when the sensor list could not be read, so refreshHistorySensors does nothing until a
    // list has loaded.
    sensorsOpen_ = sensors.has_value();
    showingSensor_ = false;
    showSelectedSensor();
}

void HistoryView::refreshHistorySensors() {
    if (sensorsOpen_)
        openHistorySensors();
}

void HistoryView::closeHistorySensors() {
    // The database is going: a query still running has nothing left to show.
    dropPendingQuery();
    showingSensor_ = true;
    QHistorySensors->setRowCount(0);
    sensorsOpen_ = false;
    CBSensorHist->setCurrentIndex(-1);
    showingSensor_ = false;
}

bool HistoryView::isHistorySensorsOpen() const {
    return sensorsOpen_;
}

void HistoryView::closeHistory() {
    QHistory->close();
    clearChartSeries();
}

bool HistoryView::isHistoryOpen() const {
    return QHistory->isOpen();
}

int HistoryView::selectedSensorId() const {
    return sensorId_;
}

void HistoryView::setSelectedSensorId(int sensorId) {
    // Any negative id becomes −1, meaning no sensor.
    sensorId_ = sensorId < 0 ? -1 : sensorId;
    showSelectedSensor();
}

void HistoryView::showSelectedSensor() {
    int row = -1;
    // Linear search on the id column. If the sensor is not in the list, the combo shows nothing,
    // but sensorId_ keeps its value.
    for (int r = 0; sensorId_ >= 0 && r < QHistorySensors->rowCount(); ++r) {
        if (QHistorySensors->item(r, 0)->data(Qt::DisplayRole).toInt() == sensorId_) {
            row = r;
            break;
        }
    }
    showingSensor_ = true;
    CBSensorHist->setCurrentIndex(row);
    showingSensor_ = false;
}

void HistoryView::CBSensorHistChange() {
    // Only the value changes: the rows on screen stay until the show button asks again.
    if (showingSensor_)
        return;
    const int row = CBSensorHist->currentIndex();
    // −1 when the combo has nothing selected.
    sensorId_ = row < 0 ? -1 : QHistorySensors->item(row, 0)->data(Qt::DisplayRole).toInt();
}

int HistoryView::measureIndex() const {
    return CBMeasures->currentIndex();
}

void HistoryView::setMeasureIndex(int index) {
    // An index outside the list clears the selection, and DrawHistoryChart later draws nothing for
    // −1.
    CBMeasures->setCurrentIndex(index >= 0 && index < CBMeasures->count() ? index : -1);
}

int HistoryView::startDay() const {
    // The picker's date becomes a day number through DateFromQt and WholeDay.
    return WholeDay(DateFromQt(DTP_DataIni->date()));
}

void HistoryView::setStartDay(int dayNumber) {
    DTP_DataIni->setDate(DayNumberToDate(dayNumber));
}

int HistoryView::endDay() const {
    return WholeDay(DateFromQt(DTP_DataFim->date()));
}

void HistoryView::setEndDay(int dayNumber) {
    DTP_DataFim->setDate(DayNumberToDate(dayNumber));
}

void HistoryView::CBMeasuresChange() {
    // Rows and chart for the previous measure no longer match the choice, so they go, together
    // with any query still pending.
    dropPendingQuery();
    closeHistory();
}

void HistoryView::DTP_DataIniChange() {
    dropPendingQuery();
    closeHistory();
    // After the clear, the time axis moves to the new days.
    if (SensorsHistoryValues->count() == 0 && HistoryLonePoints->count() == 0)
        showDaysAsked();
}

void HistoryView::DTP_DataFimChange() {
    dropPendingQuery();
    closeHistory();
    if (SensorsHistoryValues->count() == 0 && HistoryLonePoints->count() == 0)
        showDaysAsked();
}

// An empty chart still shows the days asked for, not the epoch its axis starts at.
void HistoryView::showDaysAsked() {
    const QDate first = DTP_DataIni->date();
    // An end before the start counts as the start day. The range runs from the first midnight to
    // the midnight after the last day: 1 to 3 March gives 1 March 00:00 to 4 March 00:00.
    const QDate last = std::max(first, DTP_DataFim->date());
    const double startMs = double(QDateTime(first, QTime(0, 0)).toMSecsSinceEpoch());
    const double endMs = double(QDateTime(last.addDays(1), QTime(0, 0)).toMSecsSinceEpoch());
    // Before the chart is laid out the plot area can be tiny, so the view's width is used once it
    // reaches 50 pixels or less. The label count is width / 76: 760 pixels gives 10.
    const double plotWidth =
        chart_->plotArea().width() > 50 ? chart_->plotArea().width() : HistoryChart->width();
    const TimeTicks ticks = ExactTimeTicks(startMs, endMs, int(plotWidth) / kTimeLabelPitchPx, 60);
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(ticks.startMs),
                        QDateTime::fromMSecsSinceEpoch(ticks.endMs));
    timeAxis_->setTickCount(ticks.count);
}

void HistoryView::BTN_HistoryShowClick() {
    // Nothing is asked without a database connection or a chosen sensor.
    if (!dm_.isDatabaseConnected() || sensorId_ < 0)
        return;
    const int measure = measureIndex();
    // The end bound is exclusive: endDay() + 1 means readings before the next day's start, so all
    // of the end day is included.
    const quint64 request = ++request_;
    // The shared result lives on between the worker's function and the completion function on the
    // UI thread.
    auto rows = std::make_shared<std::optional<QVector<HistoryModel::Row>>>();
    // The worker gets copies only, and reads on a connection of its own beside the station's saves.
    queryJob_->start(
        [rows, path = dm_.Database.databaseName(), sensor = sensorId_, measure, first = startDay(),
         after = endDay() + 1](WorkControl& control) {
            *rows = QueryHistory(path, sensor, measure, first, after, control);
        },
        [this, rows, request, measure] {
            // The indicator goes off for every finished job. A failed read leaves the rows that
            // were already shown.
            LLoading->setVisible(false);
            if (*rows)
                historyLoaded(request, measure, std::move(**rows));
        });
    LLoading->setVisible(true);
}

bool HistoryView::isHistoryLoading() const {
    return queryJob_->running();
}

void HistoryView::dropPendingQuery() {
    // Raising the number makes historyLoaded ignore a result that finishes before the cancel takes
    // effect.
    ++request_;
    queryJob_->cancel();
}

void HistoryView::historyLoaded(quint64 request, int measure, QVector<HistoryModel::Row> rows) {
    // A result from a superseded request is dropped.
    if (request != request_)
        return;
    // Repaints are held while the whole result is removed and reinserted.
    GridHistory->setUpdatesEnabled(false);
    QHistory->close();
    clearChartSeries();
    QHistory->open(std::move(rows));
    GridHistory->setUpdatesEnabled(true);
    DrawHistoryChart(measure);
}

QString HistoryView::historyStatement() {
    return QString::fromLatin1(kHistoryStatement);
}

QList<QVector<QPointF>> HistoryView::historyLine(QVector<HistoryModel::Row> rows) {
    // Stable sort by stored time, then the rows are split wherever two neighbours lie more than
    // kHistoryGapDays apart. A reading with no neighbour within that distance becomes a piece of
    // one point.
    std::stable_sort(rows.begin(), rows.end(), [](const HistoryModel::Row& a, const HistoryModel::Row& b) {
        return a.dataHora < b.dataHora;
    });
    QList<QVector<QPointF>> pieces;
    double previous = 0;
    for (const HistoryModel::Row& r : rows) {
        // Measured on the stored day numbers, not on the axis' milliseconds, so a clock change of the
        // local time neither opens nor hides a gap.
        if (pieces.isEmpty() || r.dataHora - previous > kHistoryGapDays)
            pieces.append(QVector<QPointF>());
        pieces.last().append(QPointF(double(r.timeReal.toMSecsSinceEpoch()), r.valor));
        previous = r.dataHora;
    }
    return pieces;
}

void HistoryView::clearChartSeries() {
    // Clears every chart part: the mapping series, the stored pieces, the drawn path and the lone
    // points.
    SensorsHistoryValues->clear();
    HistoryPieces.clear();
    HistoryLinePath->setPath(QPainterPath());
    HistoryLonePoints->clear();
}

void HistoryView::redrawHistoryLine() {
    // Skipped while DrawHistoryChart changes the axes; it redraws once at the end.
    if (drawing_)
        return;
    // The clip follows the plot area after every resize or zoom.
    plotClip_->setRect(chart_->plotArea());
    QPainterPath path;
    for (const QVector<QPointF>& piece : HistoryPieces) {
        // Positions are mapped through SensorsHistoryValues so they follow the axes attached to
        // it. Every stored piece has at least two points, because single points go to the scatter
        // series.
        path.moveTo(chart_->mapToPosition(piece.first(), SensorsHistoryValues));
        for (qsizetype i = 1; i < piece.size(); ++i)
            path.lineTo(chart_->mapToPosition(piece[i], SensorsHistoryValues));
    }
    HistoryLinePath->setPath(path);
}

void HistoryView::DrawHistoryChart(int measure) {
    // Measures outside 0 to 2 have no chart settings, so nothing is drawn.
    if (measure < 0 || measure >= 3)
        return;
    const MeasureChart& m = kMeasureCharts[measure];
    // The chart takes mouse input once it has data on it.
    HistoryChart->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    HistoryChart->setInteractive(true);
    chart_->setTitle(TranslateText("Sensors") + " - " + TranslateText(m.measureName));
    clearChartSeries();

    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool any = false;
    QVector<QPointF> allPoints, lonePoints;
    allPoints.reserve(QHistory->rowCount());
    // allPoints gets every reading, lone ones included, so the axis ranges cover them. A path
    // through a single point would draw nothing, so those points go to the scatter series.
    for (QVector<QPointF>& piece : historyLine(QHistory->rows())) {
        allPoints += piece;
        if (piece.size() == 1)
            lonePoints.append(piece.first());
        else
            HistoryPieces.append(std::move(piece));
    }
    for (const QPointF& p : allPoints) {
        // The first point seeds all four bounds; later points widen them.
        minX = any ? std::min(minX, p.x()) : p.x();
        maxX = any ? std::max(maxX, p.x()) : p.x();
        minY = any ? std::min(minY, p.y()) : p.y();
        maxY = any ? std::max(maxY, p.y()) : p.y();
        any = true;
    }
    // One path at the end, not one for each axis change on the way.
    drawing_ = true;
    SensorsHistoryValues->replace(allPoints);
    HistoryLonePoints->replace(lonePoints);

    valueAxis_->setTitleText(AxisUnit(measure));
    valueAxis_->setLabelFormat(m.labelFormat);
    timeAxis_->setTitleText(TranslateText("Time"));
    // With no rows, the axis goes back to the days asked for and the path is cleared.
    if (!any) {
        showDaysAsked();
        drawing_ = false;
        redrawHistoryLine();
        return;
    }

    // Uses the plot height once it is larger than the two margins plus 10 pixels; otherwise 60% of
    // the view's height, and at least 100.
    const double plotHeight = chart_->plotArea().height() > 2 * kPlotMarginPx + 10
                                  ? chart_->plotArea().height()
                                  : std::max(HistoryChart->height() * 0.6, 100.0);
    double spanY = maxY - minY;
    // The padding puts the extremes kPlotMarginPx pixels inside the plot. For values 10 to 20 on
    // 240 pixels, pad = 10 × 20 / 200 = 1, giving 9 to 21, where 1 unit is 20 pixels. With a flat
    // line, pad is 5% of the largest absolute value and at least 1: all values at 50 give 47.5 to
    // 52.5.
    const double pad = spanY > 0 ? spanY * kPlotMarginPx / (plotHeight - 2 * kPlotMarginPx)
                                 : std::max(std::abs(maxY) * 0.05, 1.0);
    valueAxis_->setRange(minY - pad, maxY + pad);
    spanY = maxY - minY + 2 * pad;
    valueAxis_->setTickType(QValueAxis::TicksDynamic);
    // Room for plotHeight / 25 labels, and at least one. The anchor is the multiple of the step at
    // or below the axis bottom, so ticks fall on round values: a bottom of 9 with a step of 5
    // anchors at 5.
    const double step = WidenedStep(m.desiredStep, spanY, std::max(1, int(plotHeight) / kValueLabelPitchPx));
    valueAxis_->setTickAnchor(std::floor((minY - pad) / step) * step);
    valueAxis_->setTickInterval(step);

    constexpr double kMinuteMs = 60 * 1000.0;
    // A span under one minute, one lone reading for example, is widened by 30 minutes on each side
    // so the time axis has width.
    if (maxX - minX < kMinuteMs) {
        minX -= 30 * kMinuteMs;
        maxX += 30 * kMinuteMs;
    }
    const double plotWidth =
        chart_->plotArea().width() > 50 ? chart_->plotArea().width() : HistoryChart->width();
    const TimeTicks ticks = ExactTimeTicks(minX, maxX, int(plotWidth) / kTimeLabelPitchPx, 60);
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(ticks.startMs),
                        QDateTime::fromMSecsSinceEpoch(ticks.endMs));
    timeAxis_->setTickCount(ticks.count);
    // Axis changes are done, so the path is built once from the final ranges.
    drawing_ = false;
    redrawHistoryLine();
    chart_->update();
}
