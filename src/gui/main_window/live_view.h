#pragma once

#include <QColor>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "core/foundation/datetime.h"

class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QModelIndex;
class QSplitter;
class QTableView;
class QTimer;
class QValueAxis;
class LiveGridModel;
class SensorStates;
class SensorsOnlineModel;

// One chart point as the live chart keeps it: the reading of one sensor and measure at one time.
struct ChartPoint {
    int SENSORID = 0;
    int TIPO = 0;
    DateTimeReal TIME = 0;
    double VALUE = 0;
};
using ChartPointTable = std::vector<ChartPoint>;

// Slots 1 to 100 follow the row numbers of the live table; slot 0 stays empty.
inline constexpr int kChartSlotCount = 101;
using ChartSlots = std::array<std::unique_ptr<ChartPointTable>, kChartSlotCount>;

// The colour of a row number's series: the same row always draws in the same colour. Out of range gives
// entry 0.
QColor SeriesPalette(int row);

// The live view: the grid of the latest reading of every sensor over the chart of the last half hour of
// one measure for the sensors whose Chart box is ticked. The chart is fed by AddChartPoint, not by the
// table's values, so it keeps a history the table does not.
class LiveView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMaxSeries = 16;
    // A sensor silent for longer than this many of its usual intervals is drawn with a gap.
    static constexpr int kGapIntervals = 3;
    // New points reach the drawn curves in batches, at most this long after they arrived: a curve
    // re-laid out per packet would cap the intake at a few thousand packets a second.
    static constexpr int kPointBatchMilliseconds = 100;

    // The Sensor column grows to its longest name up to this width; the hint shows the rest.
    static constexpr int kMaxSensorColumnWidth = 280;

    // With states, each value cell shows its sensor's state and the rows can be filtered by it.
    explicit LiveView(SensorsOnlineModel& table, const SensorStates* states = nullptr,
                      QWidget* parent = nullptr);
    ~LiveView() override;

    QTableView* GridOnline = nullptr;
    QSplitter* SplitterOnlineHor = nullptr;
    QChartView* OnlineChart = nullptr;

    const ChartSlots& ChartTables() const { return chartTables_; }
    int ChartMeasure() const { return chartMeasure_; }
    bool watchingChart() const { return watching_; }
    // The measure a grid column stands for, -1 for none.
    static int columnTag(int column);

  public slots:
    void AddChartPoint(int sensorId, int measure, double value, int recordNumber, qint32 time);
    void DrawOnlineChart(int measure);
    void PurgeChartPoints();
    void WatchChartToggle(bool on);
    void GridOnlineCellClick(const QModelIndex& index);
    // Draws the points that arrived since the last batch onto the curves of the sensors drawn.
    void flushChartPoints();
    // Shows only the sensors of a LiveGridModel filter.
    void setSensorFilter(int filter);
    // Widens or narrows the Sensor column to the longest name.
    void fitSensorColumn();

  private:
    // The line pieces of one sensor's curve: a new piece starts after a silence.
    struct DrawnSensor {
        int row = 0;
        std::vector<QLineSeries*> pieces;
        DateTimeReal lastTime = 0;
        bool empty = true;
        size_t drawnUpTo = 0;  // points of the row's table already on the curve
    };

    void buildGrid();
    void showColumnMenu(const QPoint& at);
    // The width a cell needs to show this text whole.
    int textCellWidth(const QString& text) const;
    void buildChart();
    void drawSensor(DrawnSensor& sensor, const ChartPointTable& table, int measure, const QString& title);
    void appendPoints(DrawnSensor& sensor, const ChartPointTable& table);
    QLineSeries* newPiece(const DrawnSensor& sensor, const QString& title);
    void updateAxes();
    void onTableChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    SensorsOnlineModel& table_;
    LiveGridModel* gridModel_ = nullptr;
    QChart* chart_ = nullptr;
    QValueAxis* valueAxis_ = nullptr;
    QDateTimeAxis* timeAxis_ = nullptr;
    ChartSlots chartTables_;
    std::vector<DrawnSensor> drawn_;
    std::array<bool, kChartSlotCount> rowDrawn_{};
    QTimer* pointBatch_ = nullptr;
    int chartMeasure_ = 0;
    bool watching_ = false;
};
