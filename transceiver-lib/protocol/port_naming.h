#pragma once

#include <optional>
#include <string>

namespace transceiver {

// The program folder: VANDRELIX_HOME when set and not empty, else the running executable's folder.
std::string ProgramFolder();

// COM<n> (n >= 1) to a device path: <programFolder>/ports/COM<n> when that entry exists (even as a
// dangling link, so a configured port never silently falls over to another device); otherwise the n-th of
// <devDir>/ttyUSB* and <devDir>/ttyACM* sorted by name bytewise. nullopt when neither names a device.
std::optional<std::string> ResolvePortDevice(int comPort, const std::string& programFolder,
                                             const std::string& devDir = "/dev");

}  // namespace transceiver
