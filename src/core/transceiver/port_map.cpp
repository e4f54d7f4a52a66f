/*
 * Maps port numbers to device paths through the library's port naming. Paths go to the library in
 * the local 8-bit file encoding and come back decoded into QString.
 */
#include "core/transceiver/port_map.h"

#include <QFile>

#include "core/foundation/paths.h"
#include "protocol/port_naming.h"

namespace {

// The program folder without its trailing separator, as the library spells it.
std::string ProgramFolderForLibrary() {
    // Only a trailing '/' is removed, and only when something would remain: "/opt/st/" becomes
    // "/opt/st", while "/" stays "/".
    QString folder = ProgramDir();
    if (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    return QFile::encodeName(folder).toStdString();
}

}  // namespace

QString ResolvePortDevice(int portNumber, const QString& deviceFolder) {
    const auto device = transceiver::ResolvePortDevice(portNumber, ProgramFolderForLibrary(),
                                                       QFile::encodeName(deviceFolder).toStdString());
    // An unresolved port gives an empty QString instead of an error.
    return device ? QFile::decodeName(QByteArray::fromStdString(*device)) : QString();
}

QList<int> FillPortList(const QString& deviceFolder) {
    const std::vector<int> ports =
        transceiver::ListPorts(ProgramFolderForLibrary(), QFile::encodeName(deviceFolder).toStdString());
    // Keeps the library's order, copying the numbers as they come.
    return QList<int>(ports.begin(), ports.end());
}
