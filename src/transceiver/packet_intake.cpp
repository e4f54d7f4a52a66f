/*
 * Packets from the transceiver library come in here, and the transceiver's own acknowledgement is
 * split off from the sensor readings. Readings go through StoreReading, which converts the value,
 * buffers logged measures in TableOnline and checks their limits. It then writes every measure of
 * a known sensor into the live grid and the chart through UpdateSensorsOnline. StoreReading
 * returns early without DM, while UpdateSensorsOnline expects DM to exist.
 */
#include "transceiver/packet_intake.h"

#include <cmath>
#include <limits>

#include "alerts/add_message.h"
#include "alerts/limit_watch.h"
#include "app/datetime.h"
#include "app/window_interface.h"
#include "i18n/translate_text.h"
#include "store/measure.h"
#include "store/udm.h"
#include "transceiver/port_management.h"

namespace {

// The sender id and measure code that together mark the transceiver's acknowledgement rather than
// a sensor reading.
constexpr qint32 kTransceiverId = -9999;
constexpr qint32 kAcknowledgement = -1;

// NaN becomes 0 and anything beyond the qint32 range is pinned to its nearest end, so the later
// qint32 casts stay in range.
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
    // A serial of 0 counts as no serial, so the radio id is shown instead.
    return serial == "0" ? QString::number(sensorId) : serial;
}

// Keeps the chart from redrawing while the row is written; on again whatever happens.
class ChartWatchPause {
  public:
    ChartWatchPause() : window_(RegisteredMainWindow()) {
        if (window_)
            window_->watchChartToggle(false);
    }
    // The destructor asks for the registered window again instead of using the one saved at
    // construction.
    ~ChartWatchPause() {
        if (IMainWindow* window = RegisteredMainWindow())
            window->watchChartToggle(true);
    }

  private:
    IMainWindow* window_;
};

}  // namespace

double ConvertPacketValue(const TransceiverPacket& packet) {
    // Example: a temperature Value of 2350 gives 23.5; only light goes through the further
    // conversion.
    double v = double(packet.Value) / 100.0;
    if (packet.Tipo == mLight)
        v = Saturated32(std::nearbyint(std::pow(10.0, (0.02 * v) / 51.0 * 100.0)));
    return v;
}

void PacketReceived(const TransceiverPacket* received) {
    if (!received)
        return;
    // A copy is taken so that the rest of the handling never reads the library's packet again.
    const TransceiverPacket packet = *received;
    try {
        if (packet.SensorID == kTransceiverId && packet.Tipo == kAcknowledgement) {
            IMainWindow* window = RegisteredMainWindow();
            // The box appears only while the Transceiver page is shown and AwaitingReply is set;
            // the flag is left unchanged here.
            if (window && window->activePage() == MainPage::Transceiver && AwaitingReply) {
                ShowMessageBox(TranslateText("Transceiver responded OK!"), TranslateText("Information"),
                               MessageBox::IconInformation, 0);
            }
            return;
        }
        // Without DM or with TableOnline closed, the reading is neither logged nor shown in the
        // live grid.
        if (DM && DM->TableOnline.isOpen())
            StoreReading(packet);
        IMainWindow* window = RegisteredMainWindow();
        // On the Sensors page a state packet hands its sensor id to the window, even when the
        // sensor is unknown.
        if (window && window->activePage() == MainPage::Sensors && packet.Tipo == mState) {
            window->captureSensorId(packet.SensorID);
        }
    } catch (const std::exception& e) {
        try {
            AddMessage(mkDebug,
                       QStringLiteral("Received Transceiver Packet: error: ") + QString::fromUtf8(e.what()));
        } catch (const std::exception&) {
        }
    }
}

void StoreReading(const TransceiverPacket& packet) {
    const double v = ConvertPacketValue(packet);
    // The value is converted before these checks, so even a packet that is dropped here goes
    // through the conversion.
    if (!DM || !DM->TableOnline.isOpen() || !DM->QOnlineSensors.isOpen())
        return;
    const OnlineSensor* sensor = DM->QOnlineSensors.find(packet.SensorID);
    if (!sensor)
        return;
    const QString name = SensorName(*sensor, packet.SensorID);
    // A deleted sensor is neither logged nor shown.
    if (sensor->isDeleted())
        return;
    // Only logged measures are buffered for the save and checked against limits, and the warning
    // row must exist before CheckLimits gets its record number.
    if (IsLoggedMeasure(packet.Tipo)) {
        DM->TableOnline.append(OnlineReading{packet.SensorID, packet.RSSI, packet.Time, packet.Tipo, v});
        AddMessage(mkDebug, "Received Transceiver Packet: saving it to table online!");
        const int warningRow = DM->EnsureWarningRow(packet.SensorID);
        CheckLimits(packet.SensorID, packet.Tipo, warningRow, v);
    }
    TransceiverPacket shown = packet;
    // The live grid expects the value times 100, so 23.5 goes back as 2350; for light the whole
    // lux is rounded and saturated again.
    shown.Value = qint32(Saturated32(std::nearbyint(v * 100.0)));
    UpdateSensorsOnline(name, shown, false);
}

void UpdateSensorsOnline(const QString& sensorName, const TransceiverPacket& packet, bool noChart) {
    // DM must exist here, because StoreReading has already checked it.
    const double v = double(packet.Value) / 100.0;
    TSensorsOnlineModel& table = DM->TableSensorsOnline;
    if (!table.isOpen())
        return;
    // Readings outside the known measures have no column.
    if (packet.Tipo < mTemperature || packet.Tipo > mStatHighTest)
        return;
    ChartWatchPause pause;
    const int remembered = table.currentRow();
    int row = table.findRow(packet.SensorID);
    // A sensor seen for the first time gets a new row with the given name.
    if (row < 0)
        row = table.appendSensor(packet.SensorID, sensorName);
    // The row is made current while it is written, and the remembered row is restored at the end.
    table.setCurrentRow(row);
    table.setValue(row, TSensorsOnlineModel::RSSI, packet.RSSI);
    table.setValue(row, TSensorsOnlineModel::TIME, TransceiverTimeOfDay(packet.Time));
    // The value column is found by offsetting TEMP by the measure code, so each measure in the
    // checked range has its own column.
    table.setValue(row, TSensorsOnlineModel::Column(TSensorsOnlineModel::TEMP + packet.Tipo), v);
    if (!noChart) {
        if (IMainWindow* window = RegisteredMainWindow()) {
            // The chart is given a one-based row number and the low 32 bits of the time.
            window->addChartPoint(packet.SensorID, packet.Tipo, v, row + 1, qint32(packet.Time));
        }
    }
    // A button press (state packet) moves the live grid to its sensor; other packets leave it where it was.
    if (remembered >= 0 && packet.Tipo != mState)
        table.setCurrentRow(remembered);
}
