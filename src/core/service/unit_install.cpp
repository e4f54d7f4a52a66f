#include "core/service/unit_install.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>

#include "core/foundation/paths.h"
#include "core/foundation/safe_file.h"
#include "core/service/service_control.h"

namespace {

constexpr int kManagerTimeoutMs = 30000;

QString UnitFileName() {
    return QString(kServiceName) + ".service";
}

QString WantedBy(UnitScope scope) {
    return scope == UnitScope::User ? "graphical-session.target" : "multi-user.target";
}

QString WantsLinkPath(UnitScope scope) {
    return UnitDir(scope) + '/' + WantedBy(scope) + ".wants/" + UnitFileName();
}

QString SysusersPath() {
    return SysusersDir() + '/' + kServiceFolderName + ".conf";
}

// The path as the live system sees it: without the unit root.
QString WithoutRoot(const QString& path) {
    const QString root = UnitRoot();
    return root.isEmpty() ? path : path.mid(root.size());
}

bool HasControlCharacter(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

// One word of a unit line: quoted, with C escapes for quote and backslash, "%" doubled against specifier
// expansion and, where the line expands variables, "$" doubled.
QString UnitWord(const QString& text, bool expandsVariables) {
    QString out = "\"";
    for (QChar c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        else if (c == '%')
            out += '%';
        else if (c == '$' && expandsVariables)
            out += '$';
        out += c;
    }
    return out + '"';
}

QString CheckedPath(const QString& what, const QString& path) {
    if (path.isEmpty() || QDir::isRelativePath(path) || HasControlCharacter(path)) {
        throw UnitInstallError(
            QStringLiteral(
                "%1 \"%2\" cannot be named in a unit: it must be an absolute path without line breaks "
                "or control characters")
                .arg(what, path));
    }
    return path;
}

void WriteFile(const QString& path, const QString& text) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw UnitInstallError(QStringLiteral("Cannot create the folder of %1").arg(path));
    // The service manager reads unit files as any user would: 0644, whatever the umask.
    constexpr mode_t kUnitFileMode = 0644;
    QString error;
    if (!WriteFileAtomically(path, text.toUtf8(), kUnitFileMode, &error))
        throw UnitInstallError(error);
}

void RemoveFile(const QString& path) {
    // A link whose target is gone still counts as there.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(path);
    if (!file.remove())
        throw UnitInstallError(QStringLiteral("Cannot remove %1: %2").arg(path, file.errorString()));
}

QString SysusersText() {
    return QStringLiteral(
               "# The user of %1 (system unit), in %2 for the transceiver's serial port.\n"
               "u %3 - \"Halvern Vandrelix Service\" /var/lib/%4\n"
               "m %3 %2\n")
        .arg(kServiceName, kSerialPortGroup, kServiceUser, kServiceFolderName);
}

QString SystemctlCommand(UnitScope scope, const QString& verb) {
    return scope == UnitScope::User ? "systemctl --user " + verb : "systemctl " + verb;
}

// Runs a helper of the live system; a line telling what went wrong, or empty when it worked.
QString RunManagerCommand(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForStarted() && process.waitForFinished(kManagerTimeoutMs);
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return QString();
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return QStringLiteral("Could not run %1 %2%3; run it by hand.")
        .arg(program, arguments.join(' '), output.isEmpty() ? QString() : ": " + output);
}

// Tells the live service manager about the change; with a unit root nothing runs.
QStringList ReloadManager(UnitScope scope, bool installing) {
    if (!UnitRoot().isEmpty())
        return {};
    QStringList notes;
    if (scope == UnitScope::System && installing) {
        const QString failed = RunManagerCommand("systemd-sysusers", {SysusersPath()});
        if (!failed.isEmpty())
            notes << failed;
    }
    QStringList arguments;
    if (scope == UnitScope::User)
        arguments << "--user";
    arguments << "daemon-reload";
    const QString failed = RunManagerCommand("systemctl", arguments);
    if (!failed.isEmpty())
        notes << failed;
    return notes;
}

}  // namespace

bool IsInstallSwitch(const QString& argument) {
    static const QRegularExpression pattern("^(/|-|--)install$", QRegularExpression::CaseInsensitiveOption);
    return pattern.match(argument).hasMatch();
}

bool IsUninstallSwitch(const QString& argument) {
    static const QRegularExpression pattern("^(/|-|--)uninstall$", QRegularExpression::CaseInsensitiveOption);
    return pattern.match(argument).hasMatch();
}

QString ServiceUnitPath(UnitScope scope) {
    return UnitDir(scope) + '/' + UnitFileName();
}

QString ServiceUnitText(UnitScope scope, const QString& programPath) {
    const bool user = scope == UnitScope::User;
    QString text;
    text += QStringLiteral("# Written by \"vandrelix -install%1\"; removed by \"vandrelix -uninstall%1\".\n")
                .arg(user ? QString() : QStringLiteral(" --system"));
    text += "[Unit]\n";
    text += "Description=Halvern Vandrelix Service\n";
    if (user) {
        // Started with the graphical session, so a window shown on request opens on the user's display.
        text += "After=graphical-session.target\n";
        text += "PartOf=graphical-session.target\n";
    } else {
        text += "After=network.target\n";
    }
    text += "\n[Service]\n";
    text += "Type=exec\n";
    text += "ExecStart=" + UnitWord(CheckedPath("The program", programPath), true) + " --service\n";
    text += "Restart=on-failure\n";
    text += "RestartSec=5\n";
    // A second start on a program folder whose station already runs would only find it again.
    text += QStringLiteral("RestartPreventExitStatus=%1\n").arg(kExitAlreadyRuns);
    for (const char* name : {"VANDRELIX_HOME", "VANDRELIX_MACHINE_CONFIG"}) {
        if (qEnvironmentVariableIsSet(name)) {
            const QString value = CheckedPath(name, QDir(qEnvironmentVariable(name)).absolutePath());
            text += "Environment=" + UnitWord(QString(name) + '=' + value, false) + '\n';
        }
    }
    text += QStringLiteral("RuntimeDirectory=%1\n").arg(kServiceFolderName);
    if (user) {
        text += "RuntimeDirectoryMode=0700\n";
        // The user's station shares nothing: its database, logs and settings are the user's alone.
        text += "UMask=0077\n";
    } else {
        text +=
            QStringLiteral("User=%1\nGroup=%1\nSupplementaryGroups=%2\n").arg(kServiceUser, kSerialPortGroup);
        // The station's group reaches the control socket and shares the files the service writes.
        text += "RuntimeDirectoryMode=0750\n";
        text += QStringLiteral("StateDirectory=%1\n").arg(kServiceFolderName);
        // Group write, not only read: members run the desktop station and the report and export commands
        // on the same database, whose -wal and -shm files SQLite writes even to read. The world gets nothing.
        text += "UMask=0007\n";
    }
    text += "\n[Install]\n";
    text += "WantedBy=" + WantedBy(scope) + '\n';
    return text;
}

QStringList InstallServiceUnit(UnitScope scope, const QString& programPath) {
    const QString text = ServiceUnitText(scope, programPath);
    const QString unitPath = ServiceUnitPath(scope);
    QStringList done;
    WriteFile(unitPath, text);
    done << QStringLiteral("Installed %1").arg(unitPath);
    if (scope == UnitScope::System) {
        WriteFile(SysusersPath(), SysusersText());
        done << QStringLiteral("Declared the user %1 (group %2) in %3")
                    .arg(kServiceUser, kSerialPortGroup, SysusersPath());
    }
    const QString link = WantsLinkPath(scope);
    RemoveFile(link);
    if (!QDir().mkpath(QFileInfo(link).absolutePath()) || !QFile::link(WithoutRoot(unitPath), link))
        throw UnitInstallError(QStringLiteral("Cannot enable the unit: cannot create the link %1").arg(link));
    done << QStringLiteral("Enabled: it starts with %1").arg(WantedBy(scope));
    done << ReloadManager(scope, true);
    if (UnitRoot().isEmpty())
        done << QStringLiteral("Start it now with: %1")
                    .arg(SystemctlCommand(scope, "start " + UnitFileName()));
    return done;
}

QStringList UninstallServiceUnit(UnitScope scope) {
    const QString unitPath = ServiceUnitPath(scope);
    if (!QFileInfo::exists(unitPath))
        throw UnitInstallError(
            QStringLiteral("%1 is not installed: there is no %2").arg(kServiceName, unitPath));
    QStringList done;
    RemoveFile(WantsLinkPath(scope));
    RemoveFile(unitPath);
    done << QStringLiteral("Removed %1").arg(unitPath);
    if (scope == UnitScope::System) {
        RemoveFile(SysusersPath());
        done << QStringLiteral("Removed %1 (the user %2 is kept)").arg(SysusersPath(), kServiceUser);
    }
    done << ReloadManager(scope, false);
    if (GetServiceState(kServiceName) == kServiceRunning)
        done << QStringLiteral("The service still runs; stop it with: %1")
                    .arg(SystemctlCommand(scope, "stop " + UnitFileName()));
    return done;
}
