#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include "TransceiverDLL.h"

class TDM;
class LimitWatch;

// The converted value of a packet: Value / 100; light arrives on a logarithmic scale and is turned into
// lux, rounded to a whole number (ties to even) and held within the 32-bit range.
double ConvertPacketValue(const TransceiverPacket& packet);

// The packet callbacks registered with the library, called on the user-interface thread. Each works on
// its own copy and hands it to the station's link; nothing raised while handling it reaches the library.
// The stamped one carries the moment the library's reader thread read the packet (milliseconds since
// 1970); without a stamp the packet counts as read now.
void PacketReceived(const TransceiverPacket* packet);
void PacketReceivedAt(const TransceiverPacket* packet, int64_t arrivalMSecs);
// The clock the library stamps packets with, on its reader thread: the station's injectable clock.
int64_t PacketArrivalClock();

// Where every reading enters the tables: the live tables of the data module and the limit watch are
// handed in by the station. What a window shows of a reading (chart points) leaves as signals.
class PacketIntake : public QObject {
    Q_OBJECT
  public:
    PacketIntake(TDM& dataModule, LimitWatch& limitWatch, QObject* parent = nullptr);

    // A reading (anything but the transceiver's acknowledgement) read from the line at `arrival`: stored
    // while TableOnline is open, then the sensor-id capture of the sensor editor. Errors go to the debug
    // log, never to the caller.
    void handleReading(const TransceiverPacket& packet, const QDateTime& arrival);
    // The intake proper: logs, checks and shows a reading of a known, enabled sensor. Its log entries and
    // alarms carry the arrival time, however late this thread gets to it.
    void StoreReading(const TransceiverPacket& packet, const QDateTime& arrival);
    // Writes one packet (Value already converted and times 100) into the sensor's live row.
    void UpdateSensorsOnline(const QString& sensorName, const TransceiverPacket& packet, bool noChart);

  signals:
    // A reading of a known, enabled sensor arrived: it is not silent.
    void sensorHeard(int sensorId);
    // A new point of a sensor's live row (record number from 1), time as received (low 32 bits).
    void chartPointAdded(int sensorId, int measure, double value, int recordNumber, qint32 time);
    // The chart's watch on the live table's DRAWCHART column goes off and on again around each update.
    void chartWatchToggled(bool on);

  private:
    TDM& dm_;
    LimitWatch& limitWatch_;
};
