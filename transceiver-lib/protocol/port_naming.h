#pragma once

#include <optional>
#include <string>
#include <vector>

namespace transceiver {

// Port numbers run from 1 to kMaxComPort.
inline constexpr int kMaxComPort = 255;

// The program folder: VANDRELIX_HOME when set and not empty, else the running executable's folder.
std::string ProgramFolder();

// The port map, shared by this library and the station's port list so both always agree:
// - <programFolder>/ports/COM<n> present and leading to something: port n is that link.
// - the entry present but dangling (the emulator behind it has gone): port n is absent. It never falls
//   over to another device, so data meant for one port cannot reach another.
// - no such entry: the n-th (from 1) of <devDir>/ttyUSB* and <devDir>/ttyACM*, sorted by name bytewise.
// nullopt when the port is absent or out of range.
std::optional<std::string> ResolvePortDevice(int comPort, const std::string& programFolder,
                                             const std::string& devDir = "/dev");

// The port numbers ResolvePortDevice resolves, ascending.
std::vector<int> ListPorts(const std::string& programFolder, const std::string& devDir = "/dev");

}  // namespace transceiver
