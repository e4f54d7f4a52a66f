#include "protocol/port_naming.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace transceiver {

std::string ProgramFolder() {
    const char* home = std::getenv("VANDRELIX_HOME");
    if (home != nullptr && *home != '\0') {
        std::string folder(home);
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }
    std::string exe(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0)
        return ".";
    exe.resize(static_cast<size_t>(n));
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::optional<std::string> ResolvePortDevice(int comPort, const std::string& programFolder,
                                             const std::string& devDir) {
    if (comPort < 1)
        return std::nullopt;
    const std::string link = programFolder + "/ports/COM" + std::to_string(comPort);
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0)
        return link;

    std::vector<std::string> names;
    if (DIR* dir = ::opendir(devDir.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name(entry->d_name);
            if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0)
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    if (static_cast<size_t>(comPort) > names.size())
        return std::nullopt;
    return devDir + "/" + names[static_cast<size_t>(comPort) - 1];
}

}  // namespace transceiver
