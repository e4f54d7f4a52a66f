#include "core/upgrade/web_upgrade.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <chrono>

#include "core/foundation/add_message.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/window_interface.h"
#include "core/net/curl_easy.h"
#include "core/net/network_timeouts.h"

namespace {

const char kUserAgent[] = "Mozilla/5.0 (compatible)";
constexpr size_t kChunkSize = 4097;
// The INI file is a handful of lines; a server that sends more is not sending one.
constexpr qint64 kIniSizeLimit = 64 * 1024;
constexpr qint64 kCopyBlock = 64 * 1024;
constexpr long kMaxRedirects = 5;

// One HTTP download into a file being written.
struct Transfer {
    TKELWebUpgrade* owner;
    CURL* curl;
    QSaveFile* out;
    qint64 sizeLimit;  // 0: none
    bool raiseEvents;
    qint64 read = 0;
    qint64 total = -1;  // -1 until the first chunk tells
    QString error;
};

// Takes libcurl's pieces in chunks of at most kChunkSize, each written at once and reported.
size_t WriteChunks(char* data, size_t size, size_t count, void* target) {
    auto* t = static_cast<Transfer*>(target);
    const size_t bytes = size * count;
    // Nothing may unwind through libcurl: a failure stops the transfer with a short count instead.
    try {
        if (t->total < 0) {
            curl_off_t length = -1;
            curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            t->total = length > 0 ? qint64(length) : 0;
        }
        for (size_t done = 0; done < bytes;) {
            const size_t piece = std::min(bytes - done, kChunkSize);
            if (t->sizeLimit > 0 && t->read + qint64(piece) > t->sizeLimit) {
                t->error = QStringLiteral("the server sent more than %1 bytes").arg(t->sizeLimit);
                return 0;
            }
            if (t->out->write(data + done, qint64(piece)) != qint64(piece)) {
                t->error =
                    QStringLiteral("cannot write %1: %2").arg(t->out->fileName(), t->out->errorString());
                return 0;
            }
            done += piece;
            t->read += qint64(piece);
            if (t->raiseEvents && t->owner->OnDownload)
                t->owner->OnDownload(t->owner, int(t->read / 1024), int(t->total / 1024));
        }
    } catch (...) {
        if (t->error.isEmpty())
            t->error = QStringLiteral("the download was interrupted");
        return 0;
    }
    return bytes;
}

bool IsSha256Hex(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    return hex.match(text).hasMatch();
}

QString WithTrailingSlash(QString path) {
    if (!path.isEmpty() && !path.endsWith('/'))
        path += '/';
    return path;
}

}  // namespace

void TKELWebUpgrade::setURL(const QString& url) {
    url_ = WithTrailingSlash(url.trimmed());
}

void TKELWebUpgrade::setLocalPath(const QString& path) {
    localPath_ = WithTrailingSlash(path.trimmed());
}

std::optional<qint64> TKELWebUpgrade::VersionNumber(const QString& version) {
    const QStringList parts = version.trimmed().split('.');
    if (parts.size() != 4)
        return std::nullopt;
    const qint64 weights[] = {10000, 1000, 100, 1};
    qint64 number = 0;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int part = parts[i].trimmed().toInt(&ok);
        number += (ok ? part : 0) * weights[i];
    }
    return number;
}

bool TKELWebUpgrade::isWebAddress(const QString& location) {
    // A folder may well have "http" in its path (/srv/http/...): only the scheme makes an address.
    const QString l = location.trimmed();
    return l.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           l.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

std::optional<QString> TKELWebUpgrade::installerFileName(const QString& remoteFile) {
    const QString name = remoteFile.trimmed();
    if (name.isEmpty() || name.startsWith('/') || name.startsWith('\\'))
        return std::nullopt;
    for (QChar c : name) {
        if (c.unicode() < 0x20)
            return std::nullopt;
    }
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = name.split(separators);
    if (parts.contains(QStringLiteral("..")))
        return std::nullopt;
    const QString base = parts.last();
    if (base.isEmpty() || base == QLatin1String("."))
        return std::nullopt;
    return base;
}

QString TKELWebUpgrade::installerPath() const {
    const auto name = installerFileName(remoteFile_);
    return name ? localPath_ + *name : QString();
}

bool TKELWebUpgrade::GetFile(const QString& source, const QString& dest) {
    return getFileWithin(source, dest, 0, true);
}

bool TKELWebUpgrade::getFileWithin(const QString& source, const QString& dest, qint64 sizeLimit,
                                   bool raiseEvents) {
    // Written beside dest and renamed over it only when complete: a failure leaves no partial file, and
    // an earlier download of the same name survives.
    QSaveFile out(dest);
    if (!out.open(QIODevice::WriteOnly))
        return Fail(QStringLiteral("cannot write %1: %2").arg(dest, out.errorString()));

    if (!isWebAddress(source)) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return Fail(QStringLiteral("cannot read %1: %2").arg(source, in.errorString()));
        if (sizeLimit > 0 && in.size() > sizeLimit)
            return Fail(QStringLiteral("%1 is larger than %2 bytes").arg(source).arg(sizeLimit));
        while (!in.atEnd()) {
            const QByteArray block = in.read(kCopyBlock);
            if (block.isEmpty() && in.error() != QFileDevice::NoError)
                return Fail(QStringLiteral("cannot read %1: %2").arg(source, in.errorString()));
            if (out.write(block) != block.size())
                return Fail(QStringLiteral("cannot write %1: %2").arg(dest, out.errorString()));
        }
        if (!out.commit())
            return Fail(QStringLiteral("cannot write %1: %2").arg(dest, out.errorString()));
        return true;
    }

    CurlEasy curl;
    Transfer transfer{this, curl.get(), &out, sizeLimit, raiseEvents, 0, -1, QString()};
    curl.applyCommonOptions("http,https");
    if (sizeLimit == 0) {
        // An installer may take longer than any total limit on a slow line; a server that stops sending
        // still ends the transfer.
        const NetworkTimeouts limits = CurrentNetworkTimeouts();
        curl.setOption(CURLOPT_TIMEOUT_MS, 0L);
        curl.setOption(CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl.setOption(
            CURLOPT_LOW_SPEED_TIME,
            long(std::max<qint64>(1, std::chrono::ceil<std::chrono::seconds>(limits.total).count())));
    }
    const QByteArray url = source.trimmed().toUtf8();
    curl.setOption(CURLOPT_URL, url.constData());
    curl.setOption(CURLOPT_USERAGENT, kUserAgent);
    curl.setOption(CURLOPT_FOLLOWLOCATION, 1L);
    curl.setOption(CURLOPT_MAXREDIRS, kMaxRedirects);
    curl.setOption(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // An error page is no installer and no INI file.
    curl.setOption(CURLOPT_FAILONERROR, 1L);
    curl.setOption(CURLOPT_BUFFERSIZE, long(kChunkSize));
    curl.setOption(CURLOPT_WRITEFUNCTION, WriteChunks);
    curl.setOption(CURLOPT_WRITEDATA, &transfer);
    const CURLcode rc = curl.perform();
    if (rc != CURLE_OK) {
        out.cancelWriting();
        return Fail(QStringLiteral("%1: %2").arg(
            source, transfer.error.isEmpty() ? curl.errorText(rc) : transfer.error));
    }
    if (!out.commit())
        return Fail(QStringLiteral("cannot write %1: %2").arg(dest, out.errorString()));
    return true;
}

bool TKELWebUpgrade::fetchIni(bool forUpgrade) {
    remoteVersion_.clear();
    remoteDigest_.clear();
    downloadMessage_.clear();
    if (forUpgrade)
        remoteFile_.clear();
    if (url_.isEmpty())
        return Fail(QStringLiteral("no upgrade address is set"));
    if (localPath_.isEmpty() || !QDir().mkpath(localPath_))
        return Fail(QStringLiteral("cannot create the folder %1").arg(localPath_));
    const QString local = localPath_ + RemoteConfig;
    if (!getFileWithin(url_ + RemoteConfig, local, kIniSizeLimit, forUpgrade))
        return false;
    const IniFile ini = IniFile::load(local);
    QFile::remove(local);
    remoteVersion_ = ini.value(VersionSection, "version").value_or(QString()).trimmed();
    downloadMessage_ = ini.value(VersionSection, "download_message").value_or(QString());
    if (forUpgrade) {
        remoteFile_ = ini.value(VersionSection, "file").value_or(QString()).trimmed();
        remoteDigest_ = ini.value(VersionSection, "sha256").value_or(QString()).trimmed();
    }
    lastError_.clear();
    return true;
}

bool TKELWebUpgrade::newerVersionPublished() const {
    const auto remote = VersionNumber(remoteVersion_);
    if (!remote)
        return false;
    return VersionNumber(LocalVersion).value_or(0) < *remote;
}

TUpgradeDesc TKELWebUpgrade::CheckUpgrade() {
    if (busy_)
        return udFailed;
    busy_ = true;
    const bool fetched = fetchIni(false);
    busy_ = false;
    if (!fetched)
        return udFailed;
    return newerVersionPublished() ? udNewVersion : udNoNewVersion;
}

bool TKELWebUpgrade::RunUpgrade() {
    // The download hands control to the window between chunks; a second run meanwhile is refused.
    if (busy_)
        return false;
    busy_ = true;
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{busy_};

    Status(udConnecting);
    if (!fetchIni(true)) {
        Status(udFailed);
        return false;
    }
    Status(udChecking);
    if (!newerVersionPublished()) {
        Status(udNoNewVersion);
        return true;
    }
    // The installer is run later: it must be the file that was published, and land where it belongs.
    bool ready = true;
    if (!installerFileName(remoteFile_))
        ready = Fail(
            QStringLiteral("the upgrade file names no installer inside its folder: \"%1\"").arg(remoteFile_));
    else if (!IsSha256Hex(remoteDigest_))
        ready = Fail(QStringLiteral("the upgrade file gives no SHA-256 digest of the installer"));
    if (ready) {
        QString message = downloadMessage_;
        message.chop(1);
        message.replace('#', '\n');
        // Without a person to agree, nothing is downloaded.
        if (ShowMessageBox(message, QStringLiteral("Upgrade"),
                           MessageBox::IconInformation | MessageBox::OkCancel,
                           MessageBox::ResultCancel) != MessageBox::ResultOk) {
            ready = Fail(QStringLiteral("the download was cancelled"));
        }
    }
    if (ready) {
        const QString dest = installerPath();
        ready = getFileWithin(url_ + remoteFile_, dest, 0, true);
        if (ready && !fileMatchesDigest(dest, remoteDigest_)) {
            QFile::remove(dest);
            ready = Fail(
                QStringLiteral("%1 does not match the published SHA-256 digest").arg(url_ + remoteFile_));
        }
    }
    if (!ready) {
        Status(udFailed);
        return false;
    }
    Status(udDownloaded);
    return true;
}

bool TKELWebUpgrade::fileMatchesDigest(const QString& path, const QString& sha256Hex) {
    if (!IsSha256Hex(sha256Hex.trimmed()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return false;
    return hash.result().toHex() == sha256Hex.trimmed().toLower().toLatin1();
}

void TKELWebUpgrade::Status(TUpgradeDesc desc) {
    if (OnStatus)
        OnStatus(this, desc);
}

bool TKELWebUpgrade::Fail(const QString& reason) {
    lastError_ = reason;
    AddMessage(mkDebug, QStringLiteral("Upgrade: ") + reason);
    return false;
}
