/*
 * Reads the station's upgrade settings into a TKELWebUpgrade and runs a version check with no
 * window. ReportUpgradeCheck first prepares the component through PrepareStationUpgrade, then
 * calls CheckUpgrade. It also checks that the published version is four numbers before saying
 * whether it is newer. Output is flushed before anything goes to the error stream, so the version
 * lines come before the error.
 */
#include "core/upgrade/upgrade_check.h"

#include <QTextStream>

#include "core/foundation/paths.h"
#include "core/foundation/settings_keys.h"
#include "core/upgrade/web_upgrade.h"

void PrepareStationUpgrade(TKELWebUpgrade& upgrade, const QString& localVersion) {
    // A blank or whitespace-only setting falls back to the setting's default address.
    QString url = ReadSetting(kUpgradeUrl).toString().trimmed();
    if (url.isEmpty())
        url = QString::fromLatin1(kUpgradeUrl.defaultText);
    upgrade.setURL(url);
    upgrade.setLocalPath(ProgramDir() + "upgrade");
    upgrade.setMaxInstallerBytes(ReadSetting(kUpgradeMaxBytes).toLongLong());
    upgrade.LocalVersion = localVersion;
    upgrade.VersionSection = kUpgradeSection;
    upgrade.RemoteConfig = kUpgradeConfigFile;
}

int ReportUpgradeCheck(const QString& localVersion, QTextStream& out, QTextStream& err) {
    TKELWebUpgrade upgrade;
    PrepareStationUpgrade(upgrade, localVersion);
    out << "Local version: " << localVersion << '\n';
    const TUpgradeDesc result = upgrade.CheckUpgrade();
    if (result == udFailed) {
        out << "Published version: unknown\n";
        out.flush();
        err << "vandrelix: the upgrade check failed: " << upgrade.LastError() << '\n';
        err.flush();
        return kUpgradeCheckFailed;
    }
    out << "Published version: " << upgrade.remoteVersion() << '\n';
    // CheckUpgrade answers udNoNewVersion for a version it cannot parse, so without this test an
    // unreadable published version would be reported as current.
    if (!TKELWebUpgrade::VersionNumber(upgrade.remoteVersion())) {
        out.flush();
        err << "vandrelix: the upgrade check failed: the published version \"" << upgrade.remoteVersion()
            << "\" at " << upgrade.URL() << kUpgradeConfigFile << " is not four numbers\n";
        err.flush();
        return kUpgradeCheckFailed;
    }
    out << (result == udNewVersion ? "A newer version is published.\n" : "No newer version is published.\n");
    out.flush();
    return result == udNewVersion ? kUpgradeCheckNewer : kUpgradeCheckCurrent;
}
