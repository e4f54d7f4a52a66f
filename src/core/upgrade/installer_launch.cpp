#include "core/upgrade/installer_launch.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "core/i18n/translate_text.h"
#include "core/upgrade/web_upgrade.h"

std::optional<QString> StartInstaller(const QString& path, const QString& sha256Hex) {
    const QFileInfo installer(path);
    // Checked again here: the file may have been changed since it was downloaded.
    if (!TKELWebUpgrade::fileMatchesDigest(installer.absoluteFilePath(), sha256Hex))
        return TranslateText("The downloaded file does not match the published one.");
    // Downloads arrive without the execute permission; only the owner gets it.
    const QFileDevice::Permissions mode = QFile::permissions(installer.absoluteFilePath());
    if (!(mode & QFileDevice::ExeOwner) &&
        !QFile::setPermissions(installer.absoluteFilePath(), mode | QFileDevice::ExeOwner)) {
        return TranslateText("The downloaded file cannot be made executable.");
    }
    QProcess process;
    process.setProgram(installer.absoluteFilePath());
    process.setWorkingDirectory(installer.absolutePath());
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        return process.errorString();
    return std::nullopt;
}
