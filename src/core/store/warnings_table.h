#pragma once

#include <QHash>
#include <QtGlobal>
#include <array>
#include <optional>
#include <vector>

// The alarm code of a sensor that stopped sending, beside the measure codes 0 to 3 in TIPO.
inline constexpr int kSilenceAlarm = -1;

// What is known of one alarm of a sensor: a measure's excursion or the sensor's silence.
struct AlarmState {
    // Measures: an alert went out and the readings have not come back well inside the range since.
    // Silence: the sensor was reported silent and has not spoken since.
    bool flag = false;
    // Day-number date-time: measures, the first out-of-range reading of the current excursion;
    // silence, when the sensor was last heard before it fell silent.
    std::optional<double> since;
    // The alarm event standing for the excursion or silence; 0 for none.
    qint64 eventId = 0;

    bool operator==(const AlarmState&) const = default;
};

// TableWarnings: one row per sensor with the alarm state of each supervised measure and of its silence.
// Kept in memory and, through the data module, in the database's alarm_state table.
class WarningsTable {
  public:
    struct Row {
        qint32 sensorId = 0;
        bool temp = false;
        bool hum = false;
        bool light = false;
        bool bat = false;
        // Per measure code 0 to 3; the flags above are theirs.
        std::array<std::optional<double>, 4> outSince{};
        std::array<qint64, 4> eventId{};
        // Heard at least once, in this run or an earlier one.
        bool heard = false;
        AlarmState silence;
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
    const std::vector<Row>& rows() const { return rows_; }

    // The flag of a measure code 0 to 3 (temperature, light, humidity, battery); nullptr for others.
    static bool* flagOf(Row& row, int measure);
    static const bool* flagOf(const Row& row, int measure) { return flagOf(const_cast<Row&>(row), measure); }
    // The state of a measure code 0 to 3 or kSilenceAlarm; nothing for others.
    static std::optional<AlarmState> stateOf(const Row& row, int alarm);
    // False for a code stateOf does not know.
    static bool setState(Row& row, int alarm, const AlarmState& state);

  private:
    bool open_ = false;
    std::vector<Row> rows_;
    QHash<qint32, int> index_;
};
