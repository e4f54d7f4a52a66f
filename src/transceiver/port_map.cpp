#include "transceiver/port_map.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "app/paths.h"

namespace {

// Paths come back sorted by name, so the device a number picks depends on which devices are
// present at the time of the call.
QStringList UsbSerialDevices(const QString& deviceFolder) {
    const QDir dir(deviceFolder);
    QStringList devices;
    for (const QString& name :
         dir.entryList({"ttyUSB*", "ttyACM*"}, QDir::System | QDir::Files, QDir::Name)) {
        devices << dir.filePath(name);
    }
    return devices;
}

QList<int> LinkedPorts() {
    // Matches only COM followed by a number with no leading zero, in any letter case: "com3" gives
    // 3, while "COM03" and "COM0" are skipped.
    static const QRegularExpression name("^COM([1-9][0-9]*)$", QRegularExpression::CaseInsensitiveOption);
    QList<int> ports;
    const QDir dir(ProgramDir() + "ports");
    for (const QFileInfo& entry : dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const auto match = name.match(entry.fileName());
        if (match.hasMatch() && entry.exists())
            ports << match.captured(1).toInt();
    }
    return ports;
}

}  // namespace

QString ResolvePortDevice(int portNumber, const QString& deviceFolder) {
    if (portNumber < 1)
        return QString();
    const QFileInfo link(ProgramDir() + "ports/COM" + QString::number(portNumber));
    if (link.exists())
        return link.absoluteFilePath();
    const QStringList usb = UsbSerialDevices(deviceFolder);
    // Example: with three devices, port 2 gives the second path and port 4 gives an empty string.
    return portNumber <= usb.size() ? usb[portNumber - 1] : QString();
}

QList<int> FillPortList(const QString& deviceFolder) {
    QList<int> ports = LinkedPorts();
    const qsizetype usb = UsbSerialDevices(deviceFolder).size();
    // Adds each USB number not already taken by a linked entry, so a number never points at two
    // devices in the list.
    for (int n = 1; n <= usb; ++n) {
        if (!ports.contains(n))
            ports << n;
    }
    // Linked numbers come first and USB numbers after them, so the list is sorted only once
    // everything has been appended.
    std::sort(ports.begin(), ports.end());
    return ports;
}
