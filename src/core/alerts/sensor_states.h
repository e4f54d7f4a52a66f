#pragma once

#include <QHash>
#include <QObject>
#include <QPair>
#include <QTimer>
#include <array>
#include <optional>
#include <vector>

#include "core/alerts/sensor_state.h"

class AlarmEvents;
class LimitWatch;
class QModelIndex;
class TDM;

// How many sensors of the live table are in each state; a sensor may be in several, and is in range
// when in none.
struct SensorCounts {
    int inAlarm = 0;
    int acknowledged = 0;
    int waiting = 0;
    int silent = 0;
    int lowBattery = 0;
    int inRange = 0;
};

// The state of every value cell of the live table, from the readings, the limits, the alarm states and
// the acknowledgements. Worked out again once per turn of the event loop after anything it depends on
// changed (changed() then tells), so a burst of readings costs one pass.
class SensorStates : public QObject {
    Q_OBJECT
  public:
    SensorStates(TDM& dataModule, AlarmEvents& events, const LimitWatch& limitWatch,
                 QObject* parent = nullptr);

    // The state of a measure (0 to 3) of a live table row; NoReading outside the table.
    CellStatus cellStatus(int row, int measure) const;
    // The SensorFlag bits of a live table row; 0: in range.
    int sensorFlags(int row) const;
    SensorCounts counts() const;
    // Works the states out now, not at the next turn of the event loop.
    void refresh();
    // Who acknowledged an alarm and when; none for one not acknowledged or unknown. Read from the database
    // once per alarm, then kept up to date as alarms are acknowledged.
    std::optional<Acknowledgement> acknowledgementOf(qint64 eventId);

  signals:
    void changed();

  private:
    void schedule();
    void notePeaks(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    struct Peak {
        double since = 0;
        double value = 0;
    };

    TDM& dm_;
    const LimitWatch& limitWatch_;
    QTimer pending_;
    std::vector<std::array<CellStatus, 4>> cells_;
    std::vector<int> flags_;
    // What the alarm table said of each alarm event; those not acknowledged are asked again once an
    // alarm was acknowledged or raised.
    QHash<qint64, std::optional<Acknowledgement>> acknowledgements_;
    QHash<QPair<int, int>, Peak> peaks_;
};
