#pragma once

#include <QString>

class QTextStream;
class TKELWebUpgrade;

// The station's upgrade files: this INI file, read in this section, beside the installer.
inline constexpr char kUpgradeConfigFile[] = "vandrelix_upgrade.ini";
inline constexpr char kUpgradeSection[] = "vandrelix";

// Exit codes of the command-line check.
inline constexpr int kUpgradeCheckNewer = 0;
inline constexpr int kUpgradeCheckCurrent = 1;
inline constexpr int kUpgradeCheckFailed = 2;

// Sets the component up as the station uses it: the address of the UPGRADE_URL setting, downloads into
// the upgrade folder beside the program, the installer bound of UPGRADE_MAXBYTES, the station's INI file
// and section, and the given local version.
void PrepareStationUpgrade(TKELWebUpgrade& upgrade, const QString& localVersion);

// The check without a window: prints the local and the published version and returns kUpgradeCheckNewer
// when a newer version is published, kUpgradeCheckCurrent when not, and kUpgradeCheckFailed when the
// check could not be made (no INI file, a published version that is not four numbers).
int ReportUpgradeCheck(const QString& localVersion, QTextStream& out, QTextStream& err);
