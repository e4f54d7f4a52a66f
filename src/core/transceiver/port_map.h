#pragma once

#include <QList>
#include <QString>

// Serial port numbers name devices by the transceiver library's own port map (transceiver-lib/protocol/
// port_naming.h), so the list the user picks from holds exactly the ports the library can open: the link
// <program folder>/ports/COM<N> when present (the emulator makes one), an absent port when that link
// dangles, otherwise the N-th USB serial device (/dev/ttyUSB*, /dev/ttyACM* in name order).

// The device of a port number; empty when none resolves. The device folder can be given for tests.
QString ResolvePortDevice(int portNumber, const QString& deviceFolder = QStringLiteral("/dev"));
// The port numbers that resolve, ascending. The device folder can be given for tests.
QList<int> FillPortList(const QString& deviceFolder = QStringLiteral("/dev"));
