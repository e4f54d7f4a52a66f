/*
 * Checks what constructing a Station does at start-up, against files written into a temporary
 * home. It covers the shape of the version string, reading the debug switch from the machine
 * config, recording the running version, and discarding the saved grid layout when the stored
 * version is not this build's. It also covers a store that cannot be rewritten. A Station's
 * lifetime scopes the global DM pointer: it points at the station's data module while the station
 * exists and is null after it is gone.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

#include "core/foundation/add_message.h"
#include "core/foundation/message_log.h"
#include "core/foundation/paths.h"
#include "core/foundation/process_flags.h"
#include "core/foundation/settings.h"
#include "core/foundation/settings_keys.h"
#include "core/foundation/version.h"
#include "core/station/station.h"
#include "core/store/data_module.h"
#include "support/file_size_limit.h"
#include "support/temp_home.h"

namespace {

class DataModuleTest : public TempHomeTest {
  protected:
    QString layoutFile() const { return settingsBase() + "/Halvern Vandrelix/Browser.xml"; }
};

TEST_F(DataModuleTest, VersionIsFourNumbers) {
    const QStringList parts = Station::GetExeVersion().split('.');
    ASSERT_EQ(parts.size(), 4);
    for (const QString& p : parts) {
        bool ok = false;
        p.toInt(&ok);
        EXPECT_TRUE(ok) << p.toStdString();
    }
    EXPECT_EQ(Station::GetExeVersion(), VANDRELIX_VERSION);
}

TEST_F(DataModuleTest, StartUpReadsDebugSwitchAndRecordsVersion) {
    writeFile(machineConfigPath(), "[VANDRELIX]\nDEBUG_APP=1\n");
    {
        Station station;
        EXPECT_EQ(DM, &station.dataModule());
        EXPECT_TRUE(DebugEnabled);
        EXPECT_EQ(ReadRegValue(skString, "VANDRELIX", "VERSION").toString(), Station::GetExeVersion());
        EXPECT_TRUE(QFileInfo(settingsBase() + "/Halvern Vandrelix").isDir());
    }
    EXPECT_EQ(DM, nullptr);
}

TEST_F(DataModuleTest, VersionChangeDiscardsSavedGridLayoutsOnce) {
    struct Case {
        const char* storedVersion;  // nullptr: none stored
        bool layoutKept;
    };
    const Case cases[] = {{nullptr, false}, {"0.9.0.0", false}, {VANDRELIX_VERSION, true}};
    for (const auto& c : cases) {
        writeFile(
            machineConfigPath(),
            c.storedVersion ? QByteArray("[VANDRELIX]\nVANDRELIX_VERSION=") + c.storedVersion + "\n" : "");
        writeFile(layoutFile(), "<layouts/>");
        Station station;
        EXPECT_EQ(QFile::exists(layoutFile()), c.layoutKept) << (c.storedVersion ? c.storedVersion : "none");
        EXPECT_EQ(ReadRegValue(skString, "VANDRELIX", "VERSION").toString(), Station::GetExeVersion());
    }
}

TEST_F(DataModuleTest, AStoreThatCannotTakeTheVersionNoteIsKeptAndStartUpGoesOn) {
    // Larger than anything else the start writes, so only the store's rewrite outgrows the disk.
    const QByteArray store = "; " + QByteArray(1 << 20, 'x') + "\n[VANDRELIX]\nDEBUG_APP=1\nSMS_SENDSMS=1\n";
    writeFile(machineConfigPath(), store);
    writeFile(layoutFile(), "<layouts/>");
    QDir().mkpath(homePath("data"));
    {
        // Within this scope no file may grow past the store's own size. Rewriting the store with
        // the version note therefore fails, while the smaller writes of start-up still fit.
        const FileSizeLimit full(store.size());
        Station station;
        EXPECT_EQ(DM, &station.dataModule());
        EXPECT_TRUE(station.startUpCompleted()) << station.startUpError().toStdString();
        EXPECT_TRUE(station.dataModule().TableOnline.isOpen());
        EXPECT_TRUE(station.dataModule().isDatabaseConnected());
        // The settings it read are the ones it runs on.
        EXPECT_TRUE(DebugEnabled);
        EXPECT_TRUE(ReadSetting(kSmsSend).toBool());
    }
    // The store is left byte for byte as it was, yet the layout is still discarded: the version
    // change is acted on even though it could not be noted.
    EXPECT_EQ(readFile(machineConfigPath()), store);
    EXPECT_FALSE(QFile::exists(layoutFile()));
    QStringList warnings;
    for (const auto& entry : MessageLog::instance().history()) {
        if (entry.kind == mkWarning && entry.text.contains("could not be updated for this version"))
            warnings << entry.text;
    }
    // Exactly one warning, naming the store's path and the system's reason, so the failure is told
    // once rather than once per write.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(machineConfigPath()) && warnings[0].contains("File too large"))
        << warnings[0].toStdString();
}

}  // namespace
