#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QSet>
#include <QVariant>
#include <array>
#include <vector>

// TableSensorsOnline: one row per sensor heard since start-up with its latest value of every measure.
// Feeds the live grid, the live chart and the online report. Rows are appended, never removed while
// the station runs, so a row number (from 1) names a sensor's row for the whole run.
class SensorsOnlineModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The order from TEMP to STAT_HIGHTEST is binding: a reading's column is TEMP + its measure code.
    enum Column {
        SENSORID,
        SENSOR,
        RSSI,
        TIME,
        TEMP,
        LIGHT,
        HUM,
        BAT,
        STATE,
        STAT_COUNT,
        STAT_NORMAL,
        STAT_TEST,
        STAT_HIGH,
        STAT_HIGHTEST,
        DRAWCHART,
        DESCANSI,
        ColumnCount
    };

    explicit SensorsOnlineModel(QObject* parent = nullptr);

    void open();
    void close();
    bool isOpen() const { return open_; }

    // Row index (from 0) of the sensor, or -1.
    int findRow(qint32 sensorId) const;
    // Appends a row for a sensor first heard: its id, its name and DRAWCHART false. Returns its index.
    int appendSensor(qint32 sensorId, const QString& name);
    // The raw value of a cell; an invalid QVariant while the sensor never reported that column.
    QVariant value(int row, Column column) const;
    void setValue(int row, Column column, const QVariant& value);

    // A sensor that sent nothing for too long: its row is painted and its name marked until it speaks.
    void setSilent(int row, bool silent);
    bool isSilent(int row) const { return silent_.contains(row); }

    // The row the live grid stands on (-1 for none): a sensor's button press moves it to that sensor.
    int currentRow() const { return currentRow_; }
    void setCurrentRow(int row);

    static QString columnName(int column);
    // The display format of a column, empty when it has none.
    static QString displayFormat(int column);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: formatted text; EditRole: the raw value; CheckStateRole for DRAWCHART; BackgroundRole
    // and ToolTipRole mark a silent sensor's row.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  signals:
    void currentRowChanged(int row);

  private:
    int currentRow_ = -1;
    using Row = std::array<QVariant, ColumnCount>;
    bool open_ = false;
    std::vector<Row> rows_;
    QHash<qint32, int> index_;
    QSet<int> silent_;
};
