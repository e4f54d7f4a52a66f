/*
 * Builds the program's folders and file paths. The program folder comes from VANDRELIX_HOME, else
 * the application's folder, else the working folder. The data, recovery and named program files
 * all hang off that folder.
 */
#include "app/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
const char kSystemConfigDir[] = "/etc/halvern-vandrelix";

// Every folder is returned with a trailing separator, so callers append file names directly.
QString WithTrailingSlash(QString path) {
    if (!path.endsWith('/'))
        path += '/';
    return path;
}

QString MachineConfigFileName() {
    return QString(kProgramName).toUpper() + ".conf";
}
}  // namespace

QString ProgramDir() {
    const QString home = qEnvironmentVariable("VANDRELIX_HOME");
    if (!home.isEmpty())
        return WithTrailingSlash(QDir(home).absolutePath());
    // The application's folder is asked for only once an application object exists; before that,
    // the working folder stands in.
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
        QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
        // Relative values are invalid by the XDG rules and are ignored.
        if (base.isEmpty() || QDir::isRelativePath(base))
            base = QDir::homePath() + "/.config";
        dir = WithTrailingSlash(base) + kApplicationTitle + '/';
    }
    // mkpath makes the folder and its parents on every call, so the INI path's folder exists
    // before the file is written.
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
    // The system folder counts only when it exists as a folder; otherwise the file is looked for
    // in the program folder.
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
