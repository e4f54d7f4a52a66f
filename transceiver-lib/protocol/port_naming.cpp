/*
 * Maps COM-style port numbers to device paths. A link named COM<n> under <programFolder>/ports
 * decides port n. Without such a link, port n is the n-th of the sorted USB serial device names in
 * devDir. ListPorts collects candidate numbers from both sources and keeps only those that
 * ResolvePortDevice resolves, so the list and the resolver follow the same rules.
 */
#include "protocol/port_naming.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace transceiver {

namespace {

std::vector<std::string> EntryNames(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that is missing or cannot be opened gives an empty list rather than an error.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

std::vector<std::string> UsbSerialDevices(const std::string& devDir) {
    std::vector<std::string> names;
    for (std::string& name : EntryNames(devDir)) {
        // rfind from position 0 tests only for the prefix.
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0)
            names.push_back(std::move(name));
    }
    // std::string ordering makes the numbering bytewise: ttyACM0 comes before ttyUSB0, and
    // ttyUSB10 comes before ttyUSB2.
    std::sort(names.begin(), names.end());
    return names;
}

std::string LinkPath(int comPort, const std::string& programFolder) {
    return programFolder + "/ports/COM" + std::to_string(comPort);
}

// The number of a link name "COM<n>" as ResolvePortDevice spells it (no leading zero), else 0.
int LinkedPortNumber(const std::string& name) {
    // A size of 4 to 6 allows one to three digits. A leading zero is refused, so COM01 is not read
    // as port 1, and COM300 gives 0 because it is above kMaxComPort.
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0 || name[3] == '0')
        return 0;
    int n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n <= kMaxComPort ? n : 0;
}

}  // namespace

std::string ProgramFolder() {
    const char* home = std::getenv("VANDRELIX_HOME");
    if (home != nullptr && *home != '\0') {
        std::string folder(home);
        // Trailing slashes are trimmed so that appending "/ports" gives a single slash. A lone "/"
        // is kept.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }
    std::string exe(4096, '\0');
    // One byte is kept spare, and since readlink does not terminate the string, the string is cut
    // to the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0)
        return ".";
    exe.resize(static_cast<size_t>(n));
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // An executable in the root directory gives "/". For example, /opt/x/bin/station gives
    // /opt/x/bin.
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::optional<std::string> ResolvePortDevice(int comPort, const std::string& programFolder,
                                             const std::string& devDir) {
    if (comPort < 1 || comPort > kMaxComPort)
        return std::nullopt;
    const std::string link = LinkPath(comPort, programFolder);
    struct stat st {};
    // lstat sees the link itself and stat follows it, so a link whose target is gone passes lstat
    // and fails stat.
    if (::lstat(link.c_str(), &st) == 0) {
        if (::stat(link.c_str(), &st) == 0)
            return link;
        return std::nullopt;  // dangling: the port is absent
    }
    const std::vector<std::string> usb = UsbSerialDevices(devDir);
    // Example: with ttyACM0 and ttyUSB0 present, port 2 resolves to devDir/ttyUSB0 and port 3 is
    // absent.
    if (static_cast<size_t>(comPort) > usb.size())
        return std::nullopt;
    return devDir + "/" + usb[static_cast<size_t>(comPort) - 1];
}

std::vector<int> ListPorts(const std::string& programFolder, const std::string& devDir) {
    std::vector<int> candidates;
    for (const std::string& name : EntryNames(programFolder + "/ports")) {
        if (const int n = LinkedPortNumber(name))
            candidates.push_back(n);
    }
    // Only the first kMaxComPort USB devices get a number, which matches the range check in
    // ResolvePortDevice.
    const size_t usb = std::min(UsbSerialDevices(devDir).size(), static_cast<size_t>(kMaxComPort));
    for (size_t n = 1; n <= usb; ++n)
        candidates.push_back(static_cast<int>(n));
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    std::vector<int> ports;
    for (const int n : candidates) {
        // A dangling link is dropped here, and so is a USB number hidden behind a dangling link
        // with the same number.
        if (ResolvePortDevice(n, programFolder, devDir))
            ports.push_back(n);
    }
    return ports;
}

}  // namespace transceiver
