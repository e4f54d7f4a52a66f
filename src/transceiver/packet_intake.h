#pragma once

#include <QString>

#include "TransceiverDLL.h"

// The converted value of a packet: Value / 100; light arrives on a logarithmic scale and is turned into
// lux, rounded to a whole number (ties to even) and held within the 32-bit range.
double ConvertPacketValue(const TransceiverPacket& packet);

// The packet callback the library calls on the user-interface thread. Works on its own copy; nothing
// raised while storing the packet reaches the library (it goes to the debug log).
void PacketReceived(const TransceiverPacket* packet);
// The intake proper: logs, checks and shows a reading of a known, enabled sensor.
void StoreReading(const TransceiverPacket& packet);
// Writes one packet (Value already converted and times 100) into the sensor's live row.
void UpdateSensorsOnline(const QString& sensorName, const TransceiverPacket& packet, bool noChart);
