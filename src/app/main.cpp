#include <cstdio>
#include <cstring>

#include "app/run_modes.h"
#include "app/version.h"

namespace {
const char kUsage[] =
    "Usage: vandrelix [option]\n"
    "       vandrelix --export --from YYYY-MM-DD --to YYYY-MM-DD [--dir PATH]\n"
    "Monitoring station for wireless environmental sensors.\n"
    "\n"
    "Options:\n"
    "  --service   run unattended without a window until SIGTERM or SIGINT\n"
    "  --export    write the stored readings of the days from --from to --to, one file per day, into\n"
    "              the export folder of the settings (or PATH), without a window; for scheduled runs\n"
    "  --check-upgrade\n"
    "              print the local and the published version and exit: 0 when a newer\n"
    "              version is published, 1 when not, 2 when the check failed\n"
    "  --version   print the program version and exit\n"
    "  --help      print this help and exit\n"
    "\n"
    "Without an option the desktop application starts.\n"
    "\n"
    "Environment:\n"
    "  VANDRELIX_HOME            program folder (data/, debug.txt, the dictionary, ports/)\n"
    "  VANDRELIX_MACHINE_CONFIG  machine-wide settings file\n"
    "  XDG_CONFIG_HOME           base of the per-user settings folder\n";
}  // namespace

int main(int argc, char** argv) {
    const char* option = argc > 1 ? argv[1] : nullptr;
    if (option && std::strcmp(option, "--export") == 0)
        return RunExportRole(argc, argv, kUsage);
    if (argc > 2) {
        std::fprintf(stderr, "vandrelix: too many arguments\n\n%s", kUsage);
        return 2;
    }
    if (!option)
        return RunDesktopRole(argc, argv);
    if (std::strcmp(option, "--version") == 0) {
        std::printf("%s\n", VANDRELIX_VERSION);
        return 0;
    }
    if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
        std::printf("%s", kUsage);
        return 0;
    }
    if (std::strcmp(option, "--service") == 0)
        return RunServiceRole(argc, argv);
    if (std::strcmp(option, "--check-upgrade") == 0)
        return RunUpgradeCheck(argc, argv);
    std::fprintf(stderr, "vandrelix: unknown option %s\n\n%s", option, kUsage);
    return 2;
}
