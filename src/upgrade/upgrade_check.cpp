/*
 * Checks whether a newer version is published and reports it on two text streams.
 * PrepareStationUpgrade sets up a TKELWebUpgrade from the settings and fixed constants.
 * ReportUpgradeCheck runs the check, writes the local and published versions to out and any
 * failure to err, and maps the outcome to one of three codes: failed, newer or current.
 */
#include "upgrade/upgrade_check.h"

#include <QTextStream>

#include "app/paths.h"
#include "app/settings_keys.h"
#include "upgrade/KELWebUpgrade.h"

void PrepareStationUpgrade(TKELWebUpgrade& upgrade, const QString& localVersion) {
    // An empty or blank setting falls back to the key's default address.
    QString url = ReadSetting(kUpgradeUrl).toString().trimmed();
    if (url.isEmpty())
        url = QString::fromLatin1(kUpgradeUrl.defaultText);
    upgrade.SetURL(url);
    upgrade.SetLocalPath(ProgramDir() + "upgrade");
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
        // out is flushed before err is written, so the lines keep their order when both streams go
        // to one terminal.
        out.flush();
        err << "vandrelix: the upgrade check failed: " << upgrade.LastError() << '\n';
        err.flush();
        return kUpgradeCheckFailed;
    }
    out << "Published version: " << upgrade.RemoteVersion() << '\n';
    // A check that did not fail still counts as failed when VersionNumber rejects the published
    // text, which is then named along with the address it was read from.
    if (!TKELWebUpgrade::VersionNumber(upgrade.RemoteVersion())) {
        out.flush();
        err << "vandrelix: the upgrade check failed: the published version \"" << upgrade.RemoteVersion()
            << "\" at " << upgrade.URL() << kUpgradeConfigFile << " is not four numbers\n";
        err.flush();
        return kUpgradeCheckFailed;
    }
    out << (result == udNewVersion ? "A newer version is published.\n" : "No newer version is published.\n");
    out.flush();
    // Any result other than udNewVersion or udFailed reports as current.
    return result == udNewVersion ? kUpgradeCheckNewer : kUpgradeCheckCurrent;
}
