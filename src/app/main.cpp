/*
 * Picks one role for this process from its first argument, after tightening the file-creation
 * mask. The report, export and unit switches go first because they take further arguments of their
 * own. Every other start allows at most one argument. With no argument, a running service is asked
 * to show its window, and the desktop application starts only when no service runs. Each role
 * returns the process exit code, and a refused command line returns 2 after printing the usage
 * text.
 */
#include <sys/stat.h>
#include <cstdio>
#include <cstring>

#include "app/launcher.h"
#include "app/run_roles.h"
#include "core/foundation/version.h"
#include "core/service/service_control.h"
#include "core/service/unit_install.h"

namespace {
// Printed to standard output for --help. It is appended after the error line on standard error for
// a refused command line, and it is handed to the export role for its own usage errors.
const char kUsage[] =
    "Usage: vandrelix [option]\n"
    "       vandrelix --report ID --out FILE [--from YYYY-MM-DD] [--to YYYY-MM-DD]\n"
    "                 [--sensors 7,3] [--measures 0,2] [--mime TYPE]\n"
    "       vandrelix --export --from YYYY-MM-DD --to YYYY-MM-DD [--dir PATH]\n"
    "Monitoring station for wireless environmental sensors.\n"
    "\n"
    "Options:\n"
    "  --service   run as the service: without a window until SIGTERM or SIGINT, the\n"
    "              window on request. When the station of the same program folder\n"
    "              already runs, this start ends (exit code 4)\n"
    "  --report    write report ID (1 Sensors Log, 2 Sensors Graph, 3 Sensors Values,\n"
    "              4 Sensors Online, 5 Audit Trail) into FILE without a window: PDF, or\n"
    "              text/html for XHTML, application/vnd.ms-excel for a spreadsheet. Dates\n"
    "              default to today; measures 0 temperature, 1 light, 2 humidity; the\n"
    "              audit trail takes the dates only. FILE may be a pipe or /dev/stdout.\n"
    "              Exit code 2 for refused parameters (an unknown type, a start after the\n"
    "              end), 1 when the report could not be written (the system's reason on\n"
    "              standard error), 3 when it ran out of memory\n"
    "  --export    write the stored readings of the days from --from to --to, one file\n"
    "              per day, into the export folder of the settings (or PATH), without a\n"
    "              window; for scheduled runs. Exit code 2 for an invalid command, 1 when\n"
    "              the export failed (the reason on standard error)\n"
    "  --check-upgrade\n"
    "              print the local and the published version and exit: 0 when a newer\n"
    "              version is published, 1 when not, 2 when the check failed\n"
    "  -install [--system]\n"
    "              install the service's unit (per user, or for the machine) and exit\n"
    "  -uninstall [--system]\n"
    "              remove the service's unit and exit\n"
    "  --version   print the program version and exit\n"
    "  --help      print this help and exit\n"
    "\n"
    "Without an option: when the service runs, it is asked to show its window (exit code 3 when it\n"
    "cannot show one); else the desktop application starts. When it already runs for the same program\n"
    "folder, its window comes to the front and this start ends (exit code 0; 1 when it does not answer).\n"
    "\n"
    "Environment:\n"
    "  VANDRELIX_HOME            program folder (data/, debug.txt, the dictionary, ports/)\n"
    "  VANDRELIX_MACHINE_CONFIG  machine-wide settings file\n"
    "  XDG_CONFIG_HOME           base of the per-user settings folder and of the user unit\n"
    "  VANDRELIX_UNIT_ROOT       folder the unit is installed under instead of the live system\n";
}  // namespace

// umask(0) returns the current mask and sets it to zero for a moment. The outer call then sets
// that mask with the others' bits added, so 022 becomes 027 and 002 becomes 007.
int main(int argc, char** argv) {
    // Before anything is written: the database, the logs and the recovery files are never the world's.
    // Group write stays as the umask has it, because the system unit's group shares the database.
    ::umask(::umask(0) | S_IRWXO);
    // Only the first argument picks the role; the roles read the rest themselves.
    const char* option = argc > 1 ? argv[1] : nullptr;
    // The first strncmp compares exactly the 9 characters of "--report=", so "--report=5" also
    // reaches the report role.
    if (option && (std::strcmp(option, "--report") == 0 || std::strncmp(option, "--report=", 9) == 0))
        return RunReportRole(argc, argv);
    if (option && std::strcmp(option, "--export") == 0)
        return RunExportRole(argc, argv, kUsage);
    if (option && (IsInstallSwitch(option) || IsUninstallSwitch(option)))
        return RunUnitRole(argc, argv);
    // Only the options below remain, and each stands alone: "vandrelix --version x" has argc 3 and
    // ends here with exit code 2.
    if (argc > 2) {
        std::fprintf(stderr, "vandrelix: too many arguments\n\n%s", kUsage);
        return 2;
    }
    // The service state is asked only when there is no option, so an unknown option never contacts
    // the service.
    if (!option) {
        // The launcher: a running service shows its own window; this process opens none.
        if (GetServiceState(kServiceName) == kServiceRunning)
            return RunLauncher();
        return RunDesktopRole(argc, argv);
    }
    if (std::strcmp(option, "--version") == 0) {
        std::printf("%s\n", VANDRELIX_VERSION);
        return 0;
    }
    // "-h" is accepted as well, though the usage text does not list it.
    if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
        std::printf("%s", kUsage);
        return 0;
    }
    if (std::strcmp(option, "--service") == 0)
        return RunServiceRole(argc, argv);
    if (std::strcmp(option, "--check-upgrade") == 0)
        return RunUpgradeCheck(argc, argv);
    // Unknown options get the same exit code 2 as too many arguments.
    std::fprintf(stderr, "vandrelix: unknown option %s\n\n%s", option, kUsage);
    return 2;
}
