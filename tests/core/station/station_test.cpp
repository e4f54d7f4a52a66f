#include <gtest/gtest.h>
#include <QFile>

#include "core/foundation/paths.h"
#include "core/foundation/process_flags.h"
#include "core/foundation/settings.h"
#include "core/foundation/version.h"
#include "core/station/station.h"
#include "core/store/data_module.h"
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

TEST_F(DataModuleTest, UncaughtStepFailureEndsStartUpButModuleExists) {
    // The machine store cannot be written: the version step fails after the debug switch was read.
    writeFile(homePath("blocker"), "x");
    qputenv("VANDRELIX_MACHINE_CONFIG", homePath("blocker/VANDRELIX.conf").toUtf8());
    writeFile(layoutFile(), "<layouts/>");
    ::testing::internal::CaptureStderr();
    Station station;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(DM, &station.dataModule());
    EXPECT_NE(err.find("Halvern Vandrelix: Cannot create the folder of settings file"), std::string::npos)
        << err;
    EXPECT_FALSE(QFile::exists(layoutFile()));
    EXPECT_FALSE(station.startUpCompleted());
    EXPECT_TRUE(station.startUpError().startsWith("Cannot create the folder of settings file"));
    // The steps after the version check did not run.
    EXPECT_FALSE(station.dataModule().TableOnline.isOpen());
    EXPECT_FALSE(station.dataModule().isDatabaseConnected());
    EXPECT_FALSE(QFile::exists(homePath("data/vandrelix.sq3")));
}

}  // namespace
