/*
 * Takes radio packets from the transceiver link and turns each into the station's stored and shown
 * data. PacketReceivedAt stamps a packet with its arrival time and hands a copy to the current
 * link. handleReading then stores the packet when the online table is open, and lets the sensors
 * page pick up a state packet's id. StoreReading converts the value, skips unknown and deleted
 * sensors, logs the logged measures, runs the limit check, and last updates the live grid, whose
 * update also feeds the chart. Exceptions on these paths end in a debug message.
 */
#include "core/transceiver/packet_intake.h"

#include <cmath>
#include <limits>

#include "core/alerts/limit_watch.h"
#include "core/foundation/add_message.h"
#include "core/foundation/clock.h"
#include "core/foundation/datetime.h"
#include "core/foundation/window_interface.h"
#include "core/store/data_module.h"
#include "core/store/measure.h"
#include "core/transceiver/transceiver_link.h"

namespace {

// NaN becomes 0 and anything outside the qint32 range is clamped to the nearer end, so a later
// cast to qint32 always gets a value it can hold.
double Saturated32(double v) {
    constexpr double lo = std::numeric_limits<qint32>::min();
    constexpr double hi = std::numeric_limits<qint32>::max();
    if (std::isnan(v))
        return 0;
    return std::clamp(v, lo, hi);
}

// The name the live grid shows: the description, else the serial, else the radio id.
QString SensorName(const OnlineSensor& sensor, qint32 sensorId) {
    if (!sensor.description.isEmpty())
        return sensor.description;
    const QString serial = QString::number(sensor.serial);
    // A serial of 0 counts as none, so the radio id is shown instead.
    return serial == "0" ? QString::number(sensorId) : serial;
}

// Keeps the chart from redrawing while the row is written; on again whatever happens.
class ChartWatchPause {
  public:
    // Made on the stack, this object turns chart watching back on in its destructor even when an
    // exception leaves the function.
    explicit ChartWatchPause(PacketIntake& intake) : intake_(intake) {
        emit intake_.chartWatchToggled(false);
    }
    ~ChartWatchPause() { emit intake_.chartWatchToggled(true); }

  private:
    PacketIntake& intake_;
};

}  // namespace

double ConvertPacketValue(const TransceiverPacket& packet) {
    // Packets carry hundredths, and light is then mapped exponentially and rounded. For example, a
    // raw 2550 gives v 25.5, an exponent of 1 and a result of 10; a raw 0 gives 1.
    double v = double(packet.Value) / 100.0;
    if (packet.Tipo == mLight)
        v = Saturated32(std::nearbyint(std::pow(10.0, (0.02 * v) / 51.0 * 100.0)));
    return v;
}

void PacketReceivedAt(const TransceiverPacket* received, int64_t arrivalMSecs) {
    if (!received)
        return;
    // The link receives a copy of the packet rather than the caller's pointer.
    const TransceiverPacket packet = *received;
    try {
        if (TransceiverLink* link = TransceiverLink::current())
            link->deliverPacket(packet, QDateTime::fromMSecsSinceEpoch(arrivalMSecs));
    } catch (const std::exception& e) {
        AddMessage(mkDebug,
                   QStringLiteral("Received Transceiver Packet: error: ") + QString::fromUtf8(e.what()));
    }
}

void PacketReceived(const TransceiverPacket* received) {
    PacketReceivedAt(received, NowMSecs());
}

int64_t PacketArrivalClock() {
    return NowMSecs();
}

PacketIntake::PacketIntake(TDM& dataModule, LimitWatch& limitWatch, QObject* parent)
    : QObject(parent), dm_(dataModule), limitWatch_(limitWatch) {}

void PacketIntake::handleReading(const TransceiverPacket& packet, const QDateTime& arrival) {
    try {
        if (dm_.TableOnline.isOpen())
            StoreReading(packet, arrival);
        IMainWindow* window = registeredMainWindow();
        // While the sensors page is shown, a sensor's button press hands its id to that page.
        if (window && window->activePage() == MainPage::Sensors && packet.Tipo == mState)
            window->captureSensorId(packet.SensorID);
    } catch (const std::exception& e) {
        AddMessage(mkDebug,
                   QStringLiteral("Received Transceiver Packet: error: ") + QString::fromUtf8(e.what()));
    }
}

void PacketIntake::StoreReading(const TransceiverPacket& packet, const QDateTime& arrival) {
    const double v = ConvertPacketValue(packet);
    if (!dm_.TableOnline.isOpen() || !dm_.QOnlineSensors.isOpen())
        return;
    const OnlineSensor* sensor = dm_.QOnlineSensors.find(packet.SensorID);
    if (!sensor)
        return;
    const QString name = SensorName(*sensor, packet.SensorID);
    // A deleted sensor returns before sensorHeard, so it is neither logged, checked against limits
    // nor shown in the grid.
    if (sensor->isDeleted())
        return;
    emit sensorHeard(packet.SensorID);
    if (IsLoggedMeasure(packet.Tipo)) {
        dm_.TableOnline.append(OnlineReading{packet.SensorID, packet.RSSI, packet.Time, packet.Tipo, v});
        AddMessage(mkDebug, QStringLiteral("Received Transceiver Packet: saving it to table online!"));
    }
    // A failing battery is watched like the logged measures, though its readings are only shown.
    if (IsLoggedMeasure(packet.Tipo) || packet.Tipo == mBattery) {
        const int warningRow = dm_.EnsureWarningRow(packet.SensorID);
        limitWatch_.CheckLimits(packet.SensorID, packet.Tipo, warningRow, v, arrival);
    }
    TransceiverPacket shown = packet;
    // The grid update divides by 100 again, so the converted value is put back into hundredths: a
    // light of 10 is passed on as 1000.
    shown.Value = qint32(Saturated32(std::nearbyint(v * 100.0)));
    UpdateSensorsOnline(name, shown, false);
}

void PacketIntake::UpdateSensorsOnline(const QString& sensorName, const TransceiverPacket& packet,
                                       bool noChart) {
    const double v = double(packet.Value) / 100.0;
    SensorsOnlineModel& table = dm_.TableSensorsOnline;
    if (!table.isOpen())
        return;
    // Readings outside the known measures have no column.
    if (packet.Tipo < mTemperature || packet.Tipo > mStatHighTest)
        return;
    ChartWatchPause pause(*this);
    // The current row is remembered because the writes below first move it to this sensor's row.
    const int remembered = table.currentRow();
    int row = table.findRow(packet.SensorID);
    if (row < 0)
        row = table.appendSensor(packet.SensorID, sensorName);
    table.setCurrentRow(row);
    table.setValue(row, SensorsOnlineModel::RSSI, packet.RSSI);
    table.setValue(row, SensorsOnlineModel::TIME, TransceiverTimeOfDay(packet.Time));
    table.setValue(row, SensorsOnlineModel::Column(SensorsOnlineModel::TEMP + packet.Tipo), v);
    if (!noChart)
        emit chartPointAdded(packet.SensorID, packet.Tipo, v, row + 1, qint32(packet.Time));
    // A button press (state packet) moves the live grid to its sensor; other packets leave it where it was.
    if (remembered >= 0 && packet.Tipo != mState)
        table.setCurrentRow(remembered);
}
