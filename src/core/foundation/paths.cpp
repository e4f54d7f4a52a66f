/*
 * Works out where the program, its settings, data, recovery files, runtime sockets and service
 * units live, from environment variables with fallbacks. Most data paths build on ProgramDir,
 * which always ends in a separator, so names are simply appended. Settings paths go through
 * GetSettingsDir, which creates the folder each time it is asked. XDG variables holding relative
 * paths are ignored, as the XDG rules require.
 */
#include "core/foundation/paths.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const char kSystemConfigDir[] = "/etc/halvern-vandrelix";
const char kSystemRuntimeDir[] = "/run";

QString WithTrailingSlash(QString path) {
    if (!path.endsWith('/'))
        path += '/';
    return path;
}

// $XDG_CONFIG_HOME, else ~/.config; relative values are invalid by the XDG rules and are ignored.
QString ConfigHome() {
    const QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        return QDir::homePath() + "/.config";
    return base;
}

// An absolute folder of the environment, without a trailing separator; empty when unset or relative.
QString AbsoluteEnvironmentDir(const char* name) {
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty() || QDir::isRelativePath(value))
        return QString();
    return QDir::cleanPath(value);
}

QString MachineConfigFileName() {
    return QString(kProgramName).toUpper() + ".conf";
}
}  // namespace

QString ProgramDir() {
    const QString home = qEnvironmentVariable("VANDRELIX_HOME");
    // A relative VANDRELIX_HOME is resolved against the current folder by absolutePath.
    if (!home.isEmpty())
        return WithTrailingSlash(QDir(home).absolutePath());
    // applicationDirPath needs an application object; before one exists, the current folder is
    // used.
    if (QCoreApplication::instance())
        return WithTrailingSlash(QCoreApplication::applicationDirPath());
    return WithTrailingSlash(QDir::currentPath());
}

QString ProgramFileWithExtension(const QString& extension) {
    return ProgramDir() + kProgramName + extension;
}

QString GetSettingsDir() {
    QString dir;
    if (kSettingsBesideProgram) {
        dir = ProgramDir();
    } else {
        dir = WithTrailingSlash(ConfigHome()) + kApplicationTitle + '/';
    }
    // The result of mkpath is not checked, so the path is returned even when the folder could not
    // be made.
    QDir().mkpath(dir);
    return dir;
}

QString IniFilePath() {
    return GetSettingsDir() + kProgramName + ".ini";
}

QString MachineConfigPath() {
    const QString configured = qEnvironmentVariable("VANDRELIX_MACHINE_CONFIG");
    if (!configured.isEmpty())
        return configured;
    // The folder's existence decides, not the file's, so a system install without the file still
    // points there.
    if (QFileInfo(kSystemConfigDir).isDir())
        return QString(kSystemConfigDir) + '/' + MachineConfigFileName();
    return ProgramDir() + MachineConfigFileName();
}

QString DatabasePath() {
    return ProgramDir() + "data/vandrelix.sq3";
}

QString RecoveryFilePath() {
    return ProgramDir() + "data/pending-readings.txt";
}

QString SensorSnapshotPath() {
    return GetSettingsDir() + "sensors.json";
}

QString FallbackRecoveryFilePath() {
    // Only the first of a colon-separated list is used; a relative one falls through to the user's
    // state folder.
    QString dir = qEnvironmentVariable("STATE_DIRECTORY").section(':', 0, 0);
    if (dir.isEmpty() || QDir::isRelativePath(dir)) {
        QString base = AbsoluteEnvironmentDir("XDG_STATE_HOME");
        if (base.isEmpty())
            base = QDir::homePath() + "/.local/state";
        dir = base + '/' + kServiceFolderName;
    }
    // The SHA-256 of the database path in hex, cut to 16 characters, gives names like
    // pending-readings-<16 hex digits>.txt, one per program folder.
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(DatabasePath()), QCryptographicHash::Sha256).toHex();
    return QDir::cleanPath(dir) + "/pending-readings-" + QString::fromLatin1(digest.left(16)) + ".txt";
}

QStringList RecoveryFileCandidates() {
    return {RecoveryFilePath(), FallbackRecoveryFilePath()};
}

QString AuditRecoveryFilePath() {
    return ProgramDir() + "data/pending-audit.json";
}

QString ServiceRuntimeDir() {
    // systemd may list several runtime folders, separated by colons; the unit declares one.
    const QString unitDir = qEnvironmentVariable("RUNTIME_DIRECTORY").section(':', 0, 0);
    if (!unitDir.isEmpty() && !QDir::isRelativePath(unitDir))
        return QDir::cleanPath(unitDir);
    const QString userDir = AbsoluteEnvironmentDir("XDG_RUNTIME_DIR");
    // Empty when neither variable gives an absolute folder.
    return userDir.isEmpty() ? QString() : userDir + '/' + kServiceFolderName;
}

QStringList ControlSocketCandidates() {
    QStringList candidates;
    const QString userDir = AbsoluteEnvironmentDir("XDG_RUNTIME_DIR");
    if (!userDir.isEmpty())
        candidates << userDir + '/' + kServiceFolderName + '/' + kControlSocketName;
    // The system socket is listed even when XDG_RUNTIME_DIR is unset, so there is at least one
    // candidate.
    candidates << QString(kSystemRuntimeDir) + '/' + kServiceFolderName + '/' + kControlSocketName;
    return candidates;
}

QString StationRuntimeDir() {
    const QString name = QString(kServiceFolderName) + "-station";
    const QString userDir = AbsoluteEnvironmentDir("XDG_RUNTIME_DIR");
    if (!userDir.isEmpty())
        return userDir + '/' + name;
    // The temporary folder is shared by all users; the effective uid keeps each user's folder
    // apart.
    return QDir::cleanPath(QDir::tempPath()) + '/' + name + '-' + QString::number(::geteuid());
}

QString UnitRoot() {
    const QString root = qEnvironmentVariable("VANDRELIX_UNIT_ROOT");
    return root.isEmpty() ? QString() : QDir(root).absolutePath();
}

QString UnitDir(UnitScope scope) {
    const QString dir =
        scope == UnitScope::User ? ConfigHome() + "/systemd/user" : QString("/etc/systemd/system");
    // The root is prefixed with no separator of its own, and dir always starts with '/': a root of
    // /tmp/r gives /tmp/r/etc/systemd/system, and an empty root leaves the path unchanged.
    return UnitRoot() + QDir::cleanPath(dir);
}

QString SysusersDir() {
    return UnitRoot() + "/etc/sysusers.d";
}
