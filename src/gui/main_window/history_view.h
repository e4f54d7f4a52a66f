#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QVector>
#include <QWidget>

class BackgroundJob;
class QComboBox;
class QLabel;
class QDateEdit;
class QGraphicsPathItem;
class QGraphicsRectItem;
class QSplitter;
class QStandardItemModel;
class QTableView;
class QToolButton;
class TDM;

class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

// The rows of one history query: the stored fields of sensor_log_values and the three computed from
// DATAHORA. Read-only; "closed" (no rows, isOpen() false) until a query has filled it.
class HistoryModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { SENSORID, TIPO, DATAHORA, TIMEREAL, TIMED, TIMEH, RSSI, VALOR, CNT, ColumnCount };

    struct Row {
        int sensorId = 0;
        int tipo = 0;
        double dataHora = 0;
        int rssi = 0;
        double valor = 0;
        int cnt = 0;
        // Computed (QHistoryCalcFields).
        QDateTime timeReal;
        QDate timeD;
        QTime timeH;
    };

    explicit HistoryModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display role: the shown text; Qt::EditRole: the raw value.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Column captions can be replaced (the translator does).
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

    bool isOpen() const { return open_; }
    const QVector<Row>& rows() const { return rows_; }
    void open(QVector<Row> rows);
    void close();

    static void QHistoryCalcFields(Row& row);

  private:
    QVector<Row> rows_;
    QStringList captions_;
    bool open_ = false;
};

// The history view of the Main page: pick a sensor, a measure and a range of days, press the show button,
// and the stored quarter-hour rows appear in a grid and as a line chart. The query runs on a worker with a
// connection of its own while the view says "Loading…" and stays responsive; a newer request (or a
// change of measure or days) supersedes one still running. The hosting window drives the
// sensor list and the query around the database connection (the first group of methods).
class HistoryView : public QWidget {
    Q_OBJECT
  public:
    explicit HistoryView(TDM& dataModule, QWidget* parent = nullptr);
    ~HistoryView() override;

    // The window's calls: open the sensor list after the database connects, refresh it when the Main
    // page is shown (only when open), close the query and the list before the database disconnects.
    void openHistorySensors();
    void refreshHistorySensors();
    void closeHistorySensors();
    bool isHistorySensorsOpen() const;
    void closeHistory();
    // While the query is closed the window saves no layout of GridHistory.
    bool isHistoryOpen() const;

    // The four choices the window restores at start and saves at close.
    // The sensor id, or -1 for none; kept while the list is closed, shown once the list has the sensor.
    int selectedSensorId() const;
    void setSelectedSensorId(int sensorId);
    // 0 Temperature, 1 Light, 2 Humidity, -1 none.
    int measureIndex() const;
    void setMeasureIndex(int index);
    // Whole day numbers.
    int startDay() const;
    void setStartDay(int dayNumber);
    int endDay() const;
    void setEndDay(int dayNumber);

    // Starts the query; its rows are shown when they arrive.
    void BTN_HistoryShowClick();
    // A query is running.
    bool isHistoryLoading() const;
    void DrawHistoryChart(int measure);
    // The statement of QHistory; its four placeholders take sensor id, measure, first day and the day
    // after the last.
    static QString historyStatement();

    // The drawn line in pieces, points ascending by time (x: ms since the epoch, y: VALOR): consecutive rows
    // further apart than kHistoryGapDays start a new piece, so a time without stored rows shows as a gap.
    static QList<QVector<QPointF>> historyLine(QVector<HistoryModel::Row> rows);
    // Rows are stored at quarter-hour saves. One or two missed saves in a row are bridged; three or more
    // (a step of four quarter hours) break the line. The extra half quarter hour absorbs late saves.
    static constexpr double kHistoryGapDays = 3.5 / 96.0;

    // Controls, named as the station names them.
    QWidget* PHistoryParams = nullptr;
    QComboBox* CBSensorHist = nullptr;
    QComboBox* CBMeasures = nullptr;
    QDateEdit* DTP_DataIni = nullptr;
    QDateEdit* DTP_DataFim = nullptr;
    QToolButton* BTN_HistoryShow = nullptr;
    QTableView* GridHistory = nullptr;
    QSplitter* SplitterHistoryHor = nullptr;
    QChartView* HistoryChart = nullptr;
    QStandardItemModel* QHistorySensors = nullptr;
    HistoryModel* QHistory = nullptr;
    // The series of the chart: every row of the query, ascending by time. It sets the axes' domain and
    // maps values to the plot, but draws nothing itself: a series always joins consecutive points, across
    // a gap too, and a chart slows down sharply with the number of its series (thousands of gaps would
    // need thousands of series).
    QLineSeries* SensorsHistoryValues = nullptr;
    // What is drawn of it: the stretches of two or more rows without a gap, as one path that moves
    // (without a line) from each stretch to the next.
    QList<QVector<QPointF>> HistoryPieces;
    QGraphicsPathItem* HistoryLinePath = nullptr;
    // Rows with a gap on both sides, which no line would show, as dots.
    QScatterSeries* HistoryLonePoints = nullptr;
    // "Loading…" while a query runs.
    QLabel* LLoading = nullptr;

  private:
    void CBMeasuresChange();
    void DTP_DataIniChange();
    void DTP_DataFimChange();
    void CBSensorHistChange();
    void showSelectedSensor();
    void clearChartSeries();
    void redrawHistoryLine();
    void showDaysAsked();
    // Forgets a query still running: its rows will not be shown.
    void dropPendingQuery();
    void historyLoaded(quint64 request, int measure, QVector<HistoryModel::Row> rows);

    TDM& dm_;
    QChart* chart_ = nullptr;
    QDateTimeAxis* timeAxis_ = nullptr;
    QValueAxis* valueAxis_ = nullptr;
    QGraphicsRectItem* plotClip_ = nullptr;
    bool drawing_ = false;
    int sensorId_ = -1;
    bool sensorsOpen_ = false;
    bool showingSensor_ = false;
    BackgroundJob* queryJob_ = nullptr;
    // Counts requests: only the rows of the latest are shown.
    quint64 request_ = 0;
};
