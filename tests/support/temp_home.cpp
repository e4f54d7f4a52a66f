/*
 * Fixture steps that point the program folder, the machine config file, the per-user config base
 * and the state base at a fresh temporary folder through environment variables. They also reset
 * the debug and service switches and clear the message log's history. SetUp saves the prior state
 * of each listed variable first; TearDown restores those variables, resets the switches, installs
 * a null clock and unregisters whatever main window is still registered. The static helpers create
 * plain files, FIFOs and sparse files, making parent folders first.
 */
#include "support/temp_home.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/foundation/clock.h"
#include "core/foundation/message_log.h"
#include "core/foundation/process_flags.h"
#include "core/foundation/window_interface.h"

namespace {
// Every variable that TearDown puts back, including ones SetUp leaves alone, so a test that sets
// them is undone too.
const QByteArray kVariables[] = {"VANDRELIX_HOME", "VANDRELIX_MACHINE_CONFIG",    "XDG_CONFIG_HOME",
                                 "XDG_STATE_HOME", "VANDRELIX_RPC_RETRY_SECONDS", "STATE_DIRECTORY"};
}

void TempHomeTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    for (const QByteArray& name : kVariables) {
        // An unset variable is kept as nullopt rather than as empty text, so that TearDown unsets
        // it instead of leaving it set to an empty value.
        savedEnvironment_[name] =
            qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }
    qputenv("VANDRELIX_HOME", dir_.path().toUtf8());
    qputenv("VANDRELIX_MACHINE_CONFIG", machineConfigPath().toUtf8());
    qputenv("XDG_CONFIG_HOME", settingsBase().toUtf8());
    // The recovery file's second place is per user: a test never reaches the real one.
    qputenv("XDG_STATE_HOME", homePath("state").toUtf8());
    qunsetenv("STATE_DIRECTORY");
    DebugEnabled = false;
    ServiceRole = false;
    // Entries from earlier tests would otherwise show up in this test's log.
    MessageLog::instance().clearHistory();
}

void TempHomeTest::TearDown() {
    for (const auto& [name, value] : savedEnvironment_) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    DebugEnabled = false;
    ServiceRole = false;
    Clock::install(nullptr);
    // Keeps a window that outlived its test from reaching the next test.
    UnregisterMainWindow(registeredMainWindow());
}

QString TempHomeTest::homePath(const QString& relative) const {
    // An empty argument gives the folder itself with a trailing slash, e.g. "/tmp/x/", ready to
    // append names to.
    return relative.isEmpty() ? dir_.path() + '/' : dir_.filePath(relative);
}

QByteArray TempHomeTest::readFile(const QString& path) {
    QFile file(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void TempHomeTest::writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void TempHomeTest::makeFifo(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // mkfifo fails on a path that already exists, so any earlier file there is removed first.
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
}

void TempHomeTest::makeSparseFile(const QString& path, qint64 bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Resizing extends the file without writing data, so no blocks are allocated where the file
    // system supports holes.
    ASSERT_TRUE(file.resize(bytes));
}
