#include <cstdio>
#include <cstring>

#include "app/run_modes.h"
#include "app/version.h"

namespace {
const char kUsage[] =
    "Usage: vandrelix [option]\n"
    "       vandrelix --report ID --out FILE [--from YYYY-MM-DD] [--to YYYY-MM-DD]\n"
    "                 [--sensors 7,3] [--measures 0,2] [--mime TYPE]\n"
    "       vandrelix --export --from YYYY-MM-DD --to YYYY-MM-DD [--dir PATH]\n"
    "Monitoring station for wireless environmental sensors.\n"
    "\n"
    "Options:\n"
    "  --service   run unattended without a window until SIGTERM or SIGINT\n"
    "  --report    write report ID (1 Sensors Log, 2 Sensors Graph, 3 Sensors Values,\n"
    "              4 Sensors Online) into FILE without a window: PDF, or text/html for\n"
    "              XHTML, application/vnd.ms-excel for a spreadsheet. Dates default to\n"
    "              today; measures 0 temperature, 1 light, 2 humidity. Exit code 2 for\n"
    "              refused parameters, 1 when the report could not be written\n"
    "  --export    write the stored readings of the days from --from to --to, one file\n"
    "              per day, into the export folder of the settings (or PATH), without a\n"
    "              window; for scheduled runs\n"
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
    if (option && (std::strcmp(option, "--report") == 0 || std::strncmp(option, "--report=", 9) == 0))
        return RunReportRole(argc, argv);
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
