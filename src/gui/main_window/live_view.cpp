/*
 * Shows the live table as a grid of current readings above a chart of one measure's recent
 * history. Readings come in through AddChartPoint and go into per-slot point tables, where the
 * slot is the table row plus one. DrawOnlineChart rebuilds every curve for the rows whose Chart
 * box is checked. Between rebuilds, a single-shot timer groups later points so that
 * flushChartPoints appends them to the drawn curves. Each curve is cut into pieces wherever the
 * sensor fell silent, and updateAxes fits both axes to the drawn points after every drawing.
 * CaptionedColumns sits between the grid and its LiveGridModel and supplies the captions that can
 * be translated.
 */
#include "gui/main_window/live_view.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

#include "core/foundation/clock.h"
#include "core/i18n/translate_text.h"
#include "core/store/sensors_online_model.h"
#include "gui/common/chart_axes.h"
#include "gui/main_window/live_grid_model.h"

namespace {

using Column = SensorsOnlineModel::Column;

// Both splitter panes start at this height; the chart pane then takes any extra height through its
// stretch factor.
constexpr int kGridHeight = 241;
constexpr int kSplitterWidth = 5;
constexpr double kPurgeAgeDays = 0.020833333;  // 30 minutes
// The air kept above and below the value range. A plot area shorter than four times this counts as
// not laid out yet.
constexpr int kAxisPaddingPixels = 20;
// Room a label needs along its axis: value labels are one text line high; time labels are written
// vertically, so they take a line height each plus the chart's padding on both sides, below which the
// chart cuts them down to an ellipsis.
constexpr int kValueLabelPixels = 24;
constexpr int kTimeLabelPixels = 26;

// One entry ties a model column to its caption and first width. The same list drives the captions
// and the header's show/hide menu.
struct GridColumn {
    Column column;
    const char* caption;
    int width;  // 0: the default width
};

// Columns missing here, such as DESCANSI, keep the table's own field name as caption and get no
// menu entry.
const GridColumn kGridColumns[] = {
    {SensorsOnlineModel::SENSORID, TranslatableText("Sensor ID"), 69},
    {SensorsOnlineModel::SENSOR, TranslatableText("Sensor"), 70},
    {SensorsOnlineModel::RSSI, TranslatableText("Signal Strength"), 51},
    {SensorsOnlineModel::TIME, TranslatableText("Time"), 0},
    {SensorsOnlineModel::DRAWCHART, TranslatableText("Chart"), 50},
    {SensorsOnlineModel::TEMP, TranslatableText("Temperature"), 88},
    {SensorsOnlineModel::LIGHT, TranslatableText("Light"), 68},
    {SensorsOnlineModel::HUM, TranslatableText("Humidity"), 72},
    {SensorsOnlineModel::BAT, TranslatableText("Battery"), 0},
    {SensorsOnlineModel::STATE, TranslatableText("State"), 0},
    {SensorsOnlineModel::STAT_COUNT, TranslatableText("Stat. Count"), 0},
    {SensorsOnlineModel::STAT_NORMAL, TranslatableText("Stat. Normal"), 0},
    {SensorsOnlineModel::STAT_TEST, TranslatableText("Stat. Test"), 0},
    {SensorsOnlineModel::STAT_HIGH, TranslatableText("Stat. High"), 0},
    {SensorsOnlineModel::STAT_HIGHTEST, TranslatableText("Stat. High Test"), 0},
};

struct MeasureLook {
    const char* axisTitle;
    int decimals;  // "#,##0.#" shows up to one decimal, "#,##0" none
    // The finest tick spacing of the measure, the least value span the axis shows, and a tenth of
    // the empty chart's range.
    double step;
    const char* name;
};

// Indexed by measure number, in the order columnTag returns: 0 temperature, 1 light, 2 humidity.
const MeasureLook kMeasureLooks[] = {
    {TranslatableText("ºC"), 1, 0.1, TranslatableText("Temperature")},
    {TranslatableText("lux"), 0, 100, TranslatableText("Light")},
    {TranslatableText("%"), 0, 1, TranslatableText("Humidity")},
};
// Bounds the measure accepted by AddChartPoint and DrawOnlineChart.
constexpr int kChartedMeasures = int(std::size(kMeasureLooks));

// The table's captions are its field names; the grid shows its own, which the window translator may
// replace through setHeaderData. The field names stay reachable for saved layouts.
class CaptionedColumns : public QIdentityProxyModel {
  public:
    // The captions are translated once here; any later language change arrives through
    // setHeaderData.
    explicit CaptionedColumns(QObject* parent) : QIdentityProxyModel(parent) {
        for (const GridColumn& c : kGridColumns)
            captions_[c.column] = TranslateText(c.caption);
    }
    // Only horizontal display and edit captions of listed columns are replaced; every other
    // request reaches the source, so the field names stay reachable.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole)) {
            const auto it = captions_.find(section);
            if (it != captions_.end())
                return it->second;
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
    // Any in-range horizontal section may get a caption, listed or not; headerDataChanged makes
    // the header redraw it.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override {
        if (orientation != Qt::Horizontal || role != Qt::EditRole || section < 0 || section >= columnCount())
            return QIdentityProxyModel::setHeaderData(section, orientation, value, role);
        captions_[section] = value.toString();
        emit headerDataChanged(orientation, section, section);
        return true;
    }

  private:
    std::map<int, QString> captions_;
};

// The sensor's usual spacing between readings: the lower median of the spacings, so one long silence
// does not stretch the interval it is measured against.
double UsualInterval(const ChartPointTable& table, int measure) {
    // Example: readings at 0, 10, 20 and 50 give spacings 10, 10 and 30, and the result is 10.
    // With fewer than two rising times the result is 0, which IsSilence treats as never silent.
    std::vector<double> spacings;
    double previous = 0;
    bool first = true;
    for (const ChartPoint& p : table) {
        if (p.TIPO != measure)
            continue;
        // An equal or earlier time adds no spacing but still becomes the time the next spacing is
        // taken from.
        if (!first && p.TIME > previous)
            spacings.push_back(p.TIME - previous);
        previous = p.TIME;
        first = false;
    }
    if (spacings.empty())
        return 0;
    // For four spacings 10, 10, 30, 40 the index is (4-1)/2 = 1, so the lower of the two middle
    // values, 10, is taken.
    const auto middle = spacings.begin() + std::ptrdiff_t((spacings.size() - 1) / 2);
    std::nth_element(spacings.begin(), middle, spacings.end());
    return *middle;
}

// A spacing splits a curve only if it exceeds kGapIntervals usual intervals; with no usual
// interval known, nothing ever splits.
bool IsSilence(double spacing, double interval) {
    return interval > 0 && spacing > LiveView::kGapIntervals * interval;
}

// The time axis works in milliseconds since the epoch.
qreal AxisX(DateTimeReal time) {
    return qreal(DateTimeToQt(time).toMSecsSinceEpoch());
}

}  // namespace

// The colour follows the chart slot, so a sensor keeps its colour across redraws. The table is
// built once, on the first call, and a slot out of range gets slot 0's colour.
QColor SeriesPalette(int row) {
    static const std::array<QColor, kChartSlotCount> palette = [] {
        std::array<QColor, kChartSlotCount> p;
        p[0] = QColor(QRgb(0x000000));
        p[1] = QColor(QRgb(0xFF0000));
        p[2] = QColor(QRgb(0x008000));
        p[3] = QColor(QRgb(0x0000FF));
        p[4] = QColor(QRgb(0xC14DC3));
        p[5] = QColor(QRgb(0xC08B1F));
        p[6] = QColor(QRgb(0x12D92A));
        // Hues a golden angle apart never repeat, and three saturation/brightness levels keep
        // neighbouring hues apart; all stay dark enough to read on the window background.
        static const double kSaturation[] = {0.95, 0.70, 0.90};
        static const double kValue[] = {0.80, 0.60, 0.45};
        for (int i = 7; i < kChartSlotCount; ++i) {
            // Example for i = 7: 20 + 7 × 137.50776 = 982.55, mod 360 gives 262.55°, with
            // saturation index 7 % 3 = 1 (0.70) and value index (7 / 3) % 3 = 2 (0.45).
            const double hue = std::fmod(20.0 + i * 137.50776, 360.0) / 360.0;
            p[size_t(i)] =
                QColor::fromHsvF(float(hue), float(kSaturation[i % 3]), float(kValue[(i / 3) % 3]));
        }
        return p;
    }();
    return row >= 0 && row < kChartSlotCount ? palette[size_t(row)] : palette[0];
}

LiveView::LiveView(SensorsOnlineModel& table, const SensorStates* states, QWidget* parent)
    : QWidget(parent), table_(table) {
    // Must exist before buildGrid, which puts it under the grid's caption proxy.
    gridModel_ = new LiveGridModel(states, this);
    gridModel_->setSourceModel(&table_);
    setObjectName("LiveView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    SplitterOnlineHor = new QSplitter(Qt::Vertical, this);
    SplitterOnlineHor->setObjectName("SplitterOnlineHor");
    SplitterOnlineHor->setHandleWidth(kSplitterWidth);
    SplitterOnlineHor->setChildrenCollapsible(false);
    layout->addWidget(SplitterOnlineHor);
    buildGrid();
    buildChart();
    SplitterOnlineHor->addWidget(GridOnline);
    SplitterOnlineHor->addWidget(OnlineChart);
    // Only the chart pane grows when the splitter gets taller.
    SplitterOnlineHor->setStretchFactor(1, 1);
    SplitterOnlineHor->setSizes({kGridHeight, kGridHeight});
    // A change that touches the Chart column can redraw the chart; see onTableChanged.
    connect(&table_, &QAbstractItemModel::dataChanged, this, &LiveView::onTableChanged);
    // Created after buildChart, whose updateAxes does not need it; AddChartPoint and
    // DrawOnlineChart both use it.
    pointBatch_ = new QTimer(this);
    pointBatch_->setSingleShot(true);
    pointBatch_->setInterval(kPointBatchMilliseconds);
    connect(pointBatch_, &QTimer::timeout, this, &LiveView::flushChartPoints);
}

LiveView::~LiveView() = default;

// Maps a grid column to its index in kMeasureLooks; any other column gives -1.
int LiveView::columnTag(int column) {
    switch (column) {
        case SensorsOnlineModel::TEMP:
            return 0;
        case SensorsOnlineModel::LIGHT:
            return 1;
        case SensorsOnlineModel::HUM:
            return 2;
        default:
            return -1;
    }
}

void LiveView::buildGrid() {
    GridOnline = new QTableView(this);
    GridOnline->setObjectName("GridOnline");
    GridOnline->setToolTip(TranslateText("Online Sensors Values"));
    // The chain is live table, then LiveGridModel, then CaptionedColumns, then the view; identity
    // proxies keep the column numbers of the table.
    GridOnline->setModel(new CaptionedColumns(GridOnline));
    static_cast<QIdentityProxyModel*>(GridOnline->model())->setSourceModel(gridModel_);
    // Only the Chart box is edited, and it toggles by its own click: no editor opens on any cell.
    GridOnline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridOnline->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridOnline->setSelectionMode(QAbstractItemView::SingleSelection);
    GridOnline->verticalHeader()->hide();
    GridOnline->verticalHeader()->setDefaultSectionSize(20);
    QHeaderView* header = GridOnline->horizontalHeader();
    // The Chart box is placed just before the Temperature column, and then the sections are locked
    // so they cannot be dragged.
    header->moveSection(header->visualIndex(SensorsOnlineModel::DRAWCHART),
                        header->visualIndex(SensorsOnlineModel::TEMP));
    header->setSectionsMovable(false);
    for (const GridColumn& c : kGridColumns) {
        if (c.width > 0)
            GridOnline->setColumnWidth(c.column, c.width);
    }
    GridOnline->hideColumn(SensorsOnlineModel::SENSORID);
    GridOnline->hideColumn(SensorsOnlineModel::DESCANSI);
    // Room for a time of day and no more: the value columns need the width.
    GridOnline->setColumnWidth(SensorsOnlineModel::TIME, textCellWidth(QStringLiteral("00:00:00")));
    // Empty in normal use: out of the way until someone asks for them through the header's menu.
    for (int column = SensorsOnlineModel::STATE; column <= SensorsOnlineModel::STAT_HIGHTEST; ++column)
        GridOnline->hideColumn(column);
    // The last column takes the room left, so none ends behind the scroll bar.
    header->setStretchLastSection(true);
    // Right-clicking the header opens the show/hide menu built in showColumnMenu.
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, &LiveView::showColumnMenu);
    // A click picks the measure to chart; see GridOnlineCellClick.
    connect(GridOnline, &QTableView::clicked, this, &LiveView::GridOnlineCellClick);
    // The sensor column is refitted whenever names may have come or changed: new rows, a reset, or
    // a change that spans the SENSOR column.
    connect(&table_, &QAbstractItemModel::rowsInserted, this, &LiveView::fitSensorColumn);
    connect(&table_, &QAbstractItemModel::modelReset, this, &LiveView::fitSensorColumn);
    connect(&table_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                if (topLeft.column() <= SensorsOnlineModel::SENSOR &&
                    bottomRight.column() >= SensorsOnlineModel::SENSOR)
                    fitSensorColumn();
            });
    fitSensorColumn();
}

// The menu is built afresh on each request, with a check box for each listed column except the two
// identifying ones. It runs modally on the stack, and a toggle takes effect at once.
void LiveView::showColumnMenu(const QPoint& at) {
    QHeaderView* header = GridOnline->horizontalHeader();
    QMenu menu(this);
    for (const GridColumn& c : kGridColumns) {
        if (c.column == SensorsOnlineModel::SENSORID || c.column == SensorsOnlineModel::SENSOR)
            continue;
        QAction* action =
            menu.addAction(GridOnline->model()->headerData(c.column, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(!GridOnline->isColumnHidden(c.column));
        // The loop reference is copied, so that the lambda outlives the loop safely.
        const int column = c.column;
        connect(action, &QAction::toggled, this, [this, column](bool shown) {
            GridOnline->setColumnHidden(column, !shown);
            // A column shown again comes back at a width its caption fits.
            if (shown &&
                GridOnline->columnWidth(column) < GridOnline->horizontalHeader()->sectionSizeHint(column))
                GridOnline->setColumnWidth(column, GridOnline->horizontalHeader()->sectionSizeHint(column));
        });
    }
    // The header reports the position in its viewport's coordinates.
    menu.exec(header->viewport()->mapToGlobal(at));
}

// Example: a focus-frame margin of 1 gives 2 × (1 + 1) + 2 = 6 pixels, which are added to the
// text's advance.
int LiveView::textCellWidth(const QString& text) const {
    // The text margins the style leaves on both sides of a cell, and the grid line.
    const int margins =
        2 * (GridOnline->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, GridOnline) + 1) + 2;
    return GridOnline->fontMetrics().horizontalAdvance(text) + margins;
}

// Takes the widest of the caption's size hint and every sensor name in the live table itself, then
// caps the result at kMaxSensorColumnWidth.
void LiveView::fitSensorColumn() {
    int widest = GridOnline->horizontalHeader()->sectionSizeHint(SensorsOnlineModel::SENSOR);
    for (int row = 0; row < table_.rowCount(); ++row)
        widest = std::max(
            widest, textCellWidth(table_.data(table_.index(row, SensorsOnlineModel::SENSOR)).toString()));
    GridOnline->setColumnWidth(SensorsOnlineModel::SENSOR, std::min(widest, kMaxSensorColumnWidth));
}

// Only the grid model gets the filter; the chart still draws from the table's rows.
void LiveView::setSensorFilter(int filter) {
    gridModel_->setFilter(filter);
}

void LiveView::buildChart() {
    chart_ = new QChart();
    chart_->setTitle(TranslateText("Sensors Online"));
    chart_->setBackgroundBrush(palette().window());
    const QMargins m = chart_->margins();
    // Only the side margins are narrowed; top and bottom keep the chart's defaults.
    chart_->setMargins(QMargins(6, m.top(), 6, m.bottom()));
    chart_->legend()->setAlignment(Qt::AlignBottom);
    chart_->setLocalizeNumbers(true);

    timeAxis_ = new QDateTimeAxis(chart_);
    timeAxis_->setFormat("hh:mm:ss");
    // The labels are vertical, which is why kTimeLabelPixels budgets a line height for each label.
    timeAxis_->setLabelsAngle(-90);
    valueAxis_ = new QValueAxis(chart_);
    // With dynamic ticks anchored at 0, the ticks fall on multiples of the interval that
    // updateAxes sets.
    valueAxis_->setTickType(QValueAxis::TicksDynamic);
    valueAxis_->setTickAnchor(0);
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(valueAxis_, Qt::AlignLeft);

    OnlineChart = new QChartView(chart_, this);
    OnlineChart->setObjectName("OnlineChart");
    OnlineChart->setRenderHint(QPainter::Antialiasing);
    // Nothing to point at before the first drawing.
    OnlineChart->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // With nothing drawn yet, this shows the empty-chart range of the current measure.
    updateAxes();
}

// Every reading in range is stored, whether its row is drawn or not; out-of-range slots or
// measures are dropped silently. The timer starts only for the charted measure on a drawn row. An
// active timer is not restarted, so a steady stream is flushed once per interval instead of being
// postponed.
void LiveView::AddChartPoint(int sensorId, int measure, double value, int recordNumber, qint32 time) {
    if (recordNumber < 0 || recordNumber >= kChartSlotCount || measure < 0 || measure >= kChartedMeasures)
        return;
    try {
        auto& slot = chartTables_[size_t(recordNumber)];
        // The tables are made on the first point; PurgeChartPoints stops at the first slot still
        // without one.
        if (!slot)
            slot = std::make_unique<ChartPointTable>();
        slot->push_back(ChartPoint{sensorId, measure, UnixSecondsToDateTime(time), value});
        if (measure == chartMeasure_ && rowDrawn_[size_t(recordNumber)] && !pointBatch_->isActive())
            pointBatch_->start();
    } catch (const std::exception&) {
        // A lost chart point must not stop the intake of the reading behind it.
    }
}

void LiveView::flushChartPoints() {
    // Stopping first means a direct call also cancels a pending batch.
    pointBatch_->stop();
    try {
        bool added = false;
        for (DrawnSensor& sensor : drawn_) {
            const ChartPointTable* table = chartTables_[size_t(sensor.row)].get();
            // drawnUpTo counts entries of every measure, so only entries after it are new;
            // appendPoints skips the other measures.
            if (table && sensor.drawnUpTo < table->size()) {
                appendPoints(sensor, *table);
                added = true;
            }
        }
        if (added)
            updateAxes();
    } catch (const std::exception&) {
        // The curves stay as they were; the points are kept for the next drawing.
    }
}

// A full rebuild: all series and bookkeeping are cleared, then each checked row with points gets
// its curves, up to kMaxSeries sensors. With the table closed, the chart is left without series,
// and chartMeasure_ and the axes stay as they were.
void LiveView::DrawOnlineChart(int measure) {
    if (measure < 0 || measure >= kChartedMeasures)
        return;
    try {
        const MeasureLook& look = kMeasureLooks[measure];
        drawn_.clear();
        rowDrawn_.fill(false);
        pointBatch_->stop();
        chart_->removeAllSeries();
        // From now on the chart takes mouse events.
        OnlineChart->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        if (!table_.isOpen())
            return;
        // Grid painting is suspended during the rebuild, and the current cell is put back if its
        // row still exists.
        const QModelIndex remembered = GridOnline->currentIndex();
        GridOnline->setUpdatesEnabled(false);
        for (int r = 0; r < table_.rowCount() && int(drawn_.size()) < kMaxSeries; ++r) {
            // Example: table row 0 uses slot 1; a row whose slot would reach kChartSlotCount ends
            // the loop.
            const int rowNumber = r + 1;
            if (rowNumber >= kChartSlotCount)
                break;
            const ChartPointTable* points = chartTables_[size_t(rowNumber)].get();
            // Rows that are unchecked or have no points are skipped and do not count toward
            // kMaxSeries.
            if (!table_.value(r, SensorsOnlineModel::DRAWCHART).toBool() || !points)
                continue;
            drawn_.push_back(DrawnSensor{rowNumber, {}, 0, true, 0});
            rowDrawn_[size_t(rowNumber)] = true;
            drawSensor(drawn_.back(), *points, measure,
                       table_.value(r, SensorsOnlineModel::SENSOR).toString());
        }
        valueAxis_->setTitleText(TranslateText(look.axisTitle));
        // Gives "%.1f" or "%.0f", following the measure's decimals.
        valueAxis_->setLabelFormat(QString("%.%1f").arg(look.decimals));
        timeAxis_->setTitleText(TranslateText("Time"));
        chart_->setTitle(TranslateText("Sensors") + " - " + TranslateText(look.name));
        // Set before updateAxes, which takes its look from this measure.
        chartMeasure_ = measure;
        updateAxes();
        if (remembered.isValid() && remembered.row() < GridOnline->model()->rowCount())
            GridOnline->setCurrentIndex(remembered);
        GridOnline->setUpdatesEnabled(true);
    } catch (const std::exception&) {
        // After a failure, the chart may hold only the sensors drawn so far.
        GridOnline->setUpdatesEnabled(true);
    }
}

// Always opens one piece, even for a sensor with no points of this measure. A new piece starts
// wherever a silence falls, so no line bridges it. Each piece gets its points in a single replace.
void LiveView::drawSensor(DrawnSensor& sensor, const ChartPointTable& table, int measure,
                          const QString& title) {
    sensor.pieces.push_back(newPiece(sensor, title));
    const double interval = UsualInterval(table, measure);
    QList<QPointF> points;
    for (const ChartPoint& p : table) {
        if (p.TIPO != measure)
            continue;
        // The first point never splits, because there is no previous time yet.
        if (!sensor.empty && IsSilence(p.TIME - sensor.lastTime, interval)) {
            sensor.pieces.back()->replace(points);
            points.clear();
            sensor.pieces.push_back(newPiece(sensor, title));
        }
        points.append(QPointF(AxisX(p.TIME), p.VALUE));
        sensor.lastTime = p.TIME;
        sensor.empty = false;
    }
    sensor.pieces.back()->replace(points);
    sensor.drawnUpTo = table.size();
}

// Continues the last piece from the points it has. The usual interval is recomputed over the whole
// table, new points included, so the split threshold may shift.
void LiveView::appendPoints(DrawnSensor& sensor, const ChartPointTable& table) {
    const double interval = UsualInterval(table, chartMeasure_);
    // One replace per piece: a curve told of each point on its own lays itself out again each time.
    QList<QPointF> points = sensor.pieces.back()->points();
    for (size_t i = sensor.drawnUpTo; i < table.size(); ++i) {
        const ChartPoint& p = table[i];
        if (p.TIPO != chartMeasure_)
            continue;
        if (!sensor.empty && IsSilence(p.TIME - sensor.lastTime, interval)) {
            sensor.pieces.back()->replace(points);
            points.clear();
            // Later pieces reuse the first piece's name, which is the sensor's title.
            sensor.pieces.push_back(newPiece(sensor, sensor.pieces.front()->name()));
        }
        points.append(QPointF(AxisX(p.TIME), p.VALUE));
        sensor.lastTime = p.TIME;
        sensor.empty = false;
    }
    sensor.pieces.back()->replace(points);
    sensor.drawnUpTo = table.size();
}

// The pen colour comes from the slot, so all pieces of a sensor match. Every piece after the first
// hides its legend marker.
QLineSeries* LiveView::newPiece(const DrawnSensor& sensor, const QString& title) {
    auto* series = new QLineSeries();
    series->setName(title);
    QPen pen(SeriesPalette(sensor.row));
    pen.setWidth(2);
    series->setPen(pen);
    chart_->addSeries(series);
    series->attachAxis(timeAxis_);
    series->attachAxis(valueAxis_);
    // One legend line per sensor, however many pieces its curve has.
    if (!sensor.pieces.empty()) {
        for (QLegendMarker* marker : chart_->legend()->markers(series))
            marker->setVisible(false);
    }
    return series;
}

// Fits the axes to the bounding box of every piece of every drawn sensor.
void LiveView::updateAxes() {
    const MeasureLook& look = kMeasureLooks[chartMeasure_];
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool any = false;
    for (const DrawnSensor& sensor : drawn_) {
        for (const QLineSeries* piece : sensor.pieces) {
            for (const QPointF& p : piece->points()) {
                if (!any) {
                    minX = maxX = p.x();
                    minY = maxY = p.y();
                    any = true;
                }
                minX = std::min(minX, p.x());
                maxX = std::max(maxX, p.x());
                minY = std::min(minY, p.y());
                maxY = std::max(maxY, p.y());
            }
        }
    }
    // This check comes before the padding, so an empty chart also gets its air and ticks.
    if (!any) {
        // An empty chart still shows the last half hour on a range of its measure.
        maxX = qreal(Now().toMSecsSinceEpoch());
        minX = maxX - 30 * 60 * 1000.0;
        minY = 0;
        maxY = 10 * look.step;
    }

    const QRectF plot = chart_->plotArea();
    // Before the chart is laid out, the plot area is too small to use, so a fallback of 200 by 400
    // pixels stands in.
    const double plotHeight = plot.height() > 4 * kAxisPaddingPixels ? plot.height() : 200;
    const double plotWidth = plot.width() > 4 * kTimeLabelPixels ? plot.width() : 400;

    // 20 pixels of air below the lowest and above the highest value.
    const double spanY = std::max(maxY - minY, look.step);
    // Example: temperature 20 to 22 on a 240-pixel plot: span 2, pad = 2 × 20 / 200 = 0.2, range
    // 19.8 to 22.2.
    const double pad = spanY * kAxisPaddingPixels / (plotHeight - 2 * kAxisPaddingPixels);
    const double lowY = minY - pad, highY = maxY + pad;
    // Example: 240 / 24 allows 10 value labels, and never fewer than 2.
    const int maxValueLabels = std::max(2, int(plotHeight / kValueLabelPixels));
    valueAxis_->setTickInterval(WidenedStep(look.step, highY - lowY, maxValueLabels));
    valueAxis_->setRange(lowY, highY);

    // Example: a 520-pixel width allows 20 time labels; the range comes from the returned ticks,
    // not from the raw extremes.
    const TimeTicks ticks = ExactTimeTicks(minX, maxX, int(plotWidth / kTimeLabelPixels));
    timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(ticks.startMs),
                        QDateTime::fromMSecsSinceEpoch(ticks.endMs));
    timeAxis_->setTickCount(ticks.count);
}

// Drops points older than kPurgeAgeDays from slot 1 up to the first slot that was never made.
void LiveView::PurgeChartPoints() {
    const DateTimeReal cutOff = DateTimeFromQt(Now()) - kPurgeAgeDays;
    // A row without points ends the walk: the slots after it wait until it gets one.
    for (int slot = 1; slot < kChartSlotCount && chartTables_[size_t(slot)]; ++slot) {
        ChartPointTable& points = *chartTables_[size_t(slot)];
        std::erase_if(points, [cutOff](const ChartPoint& p) { return p.TIME < cutOff; });
    }
    // Erasing shifts the table entries under the drawnUpTo counts, so the curves are rebuilt from
    // scratch.
    DrawOnlineChart(chartMeasure_);
}

void LiveView::WatchChartToggle(bool on) {
    // Gates the redraws in onTableChanged.
    watching_ = on;
}

void LiveView::GridOnlineCellClick(const QModelIndex& index) {
    // The current cell decides the measure when there is one; a click on any non-measure column
    // draws nothing.
    const QModelIndex focused = GridOnline->currentIndex().isValid() ? GridOnline->currentIndex() : index;
    const int tag = columnTag(focused.column());
    if (tag >= 0)
        DrawOnlineChart(tag);
}

void LiveView::onTableChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    // Redraws the current measure only while watching, and only for changes whose range covers the
    // Chart column.
    if (watching_ && topLeft.column() <= SensorsOnlineModel::DRAWCHART &&
        bottomRight.column() >= SensorsOnlineModel::DRAWCHART)
        DrawOnlineChart(chartMeasure_);
}
