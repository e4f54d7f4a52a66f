/*
 * Checks where the recovery file for pending readings goes when its main place cannot be used. The
 * fixture builds on a temporary home and also saves and restores HOME around each test. A table of
 * cases sets STATE_DIRECTORY and XDG_STATE_HOME and compares the folder FallbackRecoveryFilePath
 * returns. A second test shows that the file name follows VANDRELIX_HOME while the folder does
 * not.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>

#include "core/foundation/paths.h"
#include "support/temp_home.h"

namespace {

class RecoveryPathsTest : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // HOME is saved because the first test sets it to "/h"; TearDown puts it back before the
        // base fixture tears down.
        savedHome_ = qgetenv("HOME");
    }
    void TearDown() override {
        qputenv("HOME", savedHome_);
        TempHomeTest::TearDown();
    }
    QByteArray savedHome_;
};

const char* Shown(const char* value) {
    // Streaming a null char pointer is undefined, so unset variables appear in failure messages as
    // "(unset)".
    return value ? value : "(unset)";
}

// The unit's state folder for the system unit, else the user's; relative values are not folders.
TEST_F(RecoveryPathsTest, SecondPlaceIsTheUnitsStateFolderElseTheUsers) {
    struct Case {
        const char* stateDirectory;  // nullptr: unset
        const char* xdgStateHome;
        const char* expectedFolder;
    };
    // From a colon-separated STATE_DIRECTORY only the first entry is taken. A relative entry falls
    // through to XDG_STATE_HOME, whose trailing slash is dropped. A relative XDG_STATE_HOME falls
    // through to HOME plus "/.local/state".
    const Case cases[] = {
        {"/var/lib/halvern-vandrelix", "/x/state", "/var/lib/halvern-vandrelix"},
        {"/var/lib/halvern-vandrelix:/var/lib/other", nullptr, "/var/lib/halvern-vandrelix"},
        {"relative", "/x/state", "/x/state/halvern-vandrelix"},
        {nullptr, "/x/state/", "/x/state/halvern-vandrelix"},
        {nullptr, "relative", "/h/.local/state/halvern-vandrelix"},
        {nullptr, nullptr, "/h/.local/state/halvern-vandrelix"},
    };
    qputenv("HOME", "/h");
    for (const Case& c : cases) {
        // Both variables are set or cleared on every pass, so no case inherits the previous case's
        // environment.
        c.stateDirectory ? qputenv("STATE_DIRECTORY", c.stateDirectory) : qunsetenv("STATE_DIRECTORY");
        c.xdgStateHome ? qputenv("XDG_STATE_HOME", c.xdgStateHome) : qunsetenv("XDG_STATE_HOME");
        const QFileInfo path(FallbackRecoveryFilePath());
        EXPECT_EQ(path.path(), c.expectedFolder) << Shown(c.stateDirectory) << " " << Shown(c.xdgStateHome);
        // Only the prefix is fixed, because the rest of the name changes with the program folder,
        // as the next test shows.
        EXPECT_TRUE(path.fileName().startsWith("pending-readings-")) << path.fileName().toStdString();
    }
    // This runs under the last case's environment, and both paths are taken under that same
    // environment.
    EXPECT_EQ(RecoveryFileCandidates(), (QStringList{RecoveryFilePath(), FallbackRecoveryFilePath()}));
}

TEST_F(RecoveryPathsTest, StationsOfTwoProgramFoldersNeverShareTheSecondPlacesFile) {
    const QString here = FallbackRecoveryFilePath();
    // Two calls in one environment must agree, so the name is derived from the environment and is
    // not made fresh per call.
    EXPECT_EQ(FallbackRecoveryFilePath(), here);
    qputenv("VANDRELIX_HOME", homePath("other").toUtf8());
    EXPECT_NE(FallbackRecoveryFilePath(), here);
    // Only the file name differs; the folder still comes from the state variables.
    EXPECT_EQ(QFileInfo(FallbackRecoveryFilePath()).path(), QFileInfo(here).path());
}

}  // namespace
