#pragma once

#include <QHash>
#include <QtGlobal>
#include <vector>

// TableWarnings: one row per sensor with one flag per supervised measure. A set flag means an alert
// for that measure went out and has not been cleared yet. In memory only.
class WarningsTable {
  public:
    struct Row {
        qint32 sensorId = 0;
        bool temp = false;
        bool hum = false;
        bool light = false;
        bool bat = false;
    };

    void open();
    void close();
    bool isOpen() const { return open_; }

    // Record number (from 1) of the sensor's row, appended with all flags clear when missing.
    int ensureRow(qint32 sensorId);
    // The sensor's row, or nullptr.
    const Row* find(qint32 sensorId) const;
    Row* find(qint32 sensorId);
    int rowCount() const { return int(rows_.size()); }

    // The flag of a measure code 0 to 3 (temperature, light, humidity, battery); nullptr for others.
    static bool* flagOf(Row& row, int measure);
    static const bool* flagOf(const Row& row, int measure) { return flagOf(const_cast<Row&>(row), measure); }

  private:
    bool open_ = false;
    std::vector<Row> rows_;
    QHash<qint32, int> index_;
};
