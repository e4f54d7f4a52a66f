#include "core/upgrade/web_upgrade.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>

#include "core/foundation/add_message.h"
#include "core/foundation/ini_file.h"
#include "core/foundation/safe_file.h"
#include "core/foundation/settings_keys.h"
#include "core/foundation/window_interface.h"
#include "core/net/curl_easy.h"
#include "core/net/network_timeouts.h"

namespace {

const char kUserAgent[] = "Mozilla/5.0 (compatible)";
constexpr size_t kChunkSize = 4097;
// The INI file is a handful of lines; a server that sends more is not sending one.
constexpr qint64 kIniSizeLimit = 64 * 1024;
constexpr long kMaxRedirects = 5;

// Where fetched bytes go: an upgrade file being written (the installer), or memory (the INI file, which
// never needs a name in the upgrade folder). Their digest is taken on the way, so the bytes checked are
// the bytes kept.
struct Sink {
    AtomicFileWriter* file = nullptr;
    QByteArray memory;
    QCryptographicHash hash{QCryptographicHash::Sha256};

    bool take(const char* data, qint64 size, QString* error) {
        hash.addData(QByteArrayView(data, size));
        if (!file) {
            memory.append(data, size);
            return true;
        }
        if (file->write(data, size))
            return true;
        *error = file->errorString();
        return false;
    }
};

// One HTTP download into a sink.
struct Transfer {
    TKELWebUpgrade* owner;
    CURL* curl;
    Sink* sink;
    qint64 sizeLimit;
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
            // A server that gives no length, or a wrong one, is stopped at the bound, not followed.
            if (t->read + qint64(piece) > t->sizeLimit) {
                t->error = QStringLiteral("the server sent more than %1 bytes").arg(t->sizeLimit);
                return 0;
            }
            if (!t->sink->take(data + done, qint64(piece), &t->error))
                return 0;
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

// Copies a file of a shared folder (only a regular one: a FIFO or a device there must not hold the
// station) or fetches it over HTTP, at most sizeLimit bytes. Empty, or why it failed.
QString Fetch(TKELWebUpgrade* owner, const QString& source, Sink& sink, qint64 sizeLimit, bool mayTakeLong,
              bool raiseEvents) {
    QString error;
    if (!TKELWebUpgrade::isWebAddress(source)) {
        const FileRead file = ReadRegularFile(source, sizeLimit);
        if (file.absent)
            return QStringLiteral("cannot read %1: it does not exist").arg(source);
        if (!file.ok())
            return file.error;
        if (!sink.take(file.bytes.constData(), file.bytes.size(), &error))
            return error;
        return QString();
    }

    CurlEasy curl;
    Transfer transfer{owner, curl.get(), &sink, sizeLimit, raiseEvents, 0, -1, QString()};
    curl.applyCommonOptions("http,https");
    if (mayTakeLong) {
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
    // A length announced past the bound ends the transfer before its first byte.
    curl.setOption(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(sizeLimit));
    curl.setOption(CURLOPT_BUFFERSIZE, long(kChunkSize));
    curl.setOption(CURLOPT_WRITEFUNCTION, WriteChunks);
    curl.setOption(CURLOPT_WRITEDATA, &transfer);
    const CURLcode rc = curl.perform();
    if (rc == CURLE_FILESIZE_EXCEEDED)
        return QStringLiteral("%1 is larger than %2 bytes").arg(source).arg(sizeLimit);
    if (rc != CURLE_OK)
        return QStringLiteral("%1: %2").arg(source,
                                            transfer.error.isEmpty() ? curl.errorText(rc) : transfer.error);
    return QString();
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

TKELWebUpgrade::TKELWebUpgrade() : maxInstallerBytes_(IntegerDefault(kUpgradeMaxBytes)) {}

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
    return getFileWithin(source, dest, maxInstallerBytes_, true, std::nullopt);
}

bool TKELWebUpgrade::getFileWithin(const QString& source, const QString& dest, qint64 sizeLimit,
                                   bool raiseEvents, const std::optional<QString>& sha256Hex) {
    // Written under a new name beside dest (a link planted in the folder is never followed) and renamed
    // over it only when complete and, for an installer, checked: a failure leaves no partial file, and an
    // earlier download of the same name survives.
    AtomicFileWriter out(dest);
    if (!out.open())
        return Fail(out.errorString());
    Sink sink;
    sink.file = &out;
    if (const QString error = Fetch(this, source, sink, sizeLimit, true, raiseEvents); !error.isEmpty())
        return Fail(error);
    if (sha256Hex && sink.hash.result().toHex() != sha256Hex->trimmed().toLower().toLatin1())
        return Fail(QStringLiteral("%1 does not match the published SHA-256 digest").arg(source));
    if (!out.commit())
        return Fail(out.errorString());
    return true;
}

void TKELWebUpgrade::setMaxInstallerBytes(qint64 bytes) {
    maxInstallerBytes_ = bytes > 0 ? bytes : IntegerDefault(kUpgradeMaxBytes);
}

bool TKELWebUpgrade::fetchIni(bool forUpgrade) {
    remoteVersion_.clear();
    remoteDigest_.clear();
    remoteSize_.clear();
    downloadMessage_.clear();
    if (forUpgrade)
        remoteFile_.clear();
    if (url_.isEmpty())
        return Fail(QStringLiteral("no upgrade address is set"));
    Sink sink;
    if (const QString error = Fetch(this, url_ + RemoteConfig, sink, kIniSizeLimit, false, forUpgrade);
        !error.isEmpty())
        return Fail(error);
    const IniFile ini = IniFile::parse(QString::fromUtf8(sink.memory));
    remoteVersion_ = ini.value(VersionSection, "version").value_or(QString()).trimmed();
    downloadMessage_ = ini.value(VersionSection, "download_message").value_or(QString());
    if (forUpgrade) {
        remoteFile_ = ini.value(VersionSection, "file").value_or(QString()).trimmed();
        remoteDigest_ = ini.value(VersionSection, "sha256").value_or(QString()).trimmed();
        remoteSize_ = ini.value(VersionSection, "size").value_or(QString()).trimmed();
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
    qint64 sizeLimit = maxInstallerBytes_;
    if (ready)
        ready = installerSizeAllowed(&sizeLimit);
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
    if (ready && !QDir().mkpath(localPath_))
        ready = Fail(QStringLiteral("cannot create the folder %1").arg(localPath_));
    if (ready)
        ready = getFileWithin(url_ + remoteFile_, installerPath(), sizeLimit, true, remoteDigest_);
    if (!ready) {
        Status(udFailed);
        return false;
    }
    Status(udDownloaded);
    return true;
}

bool TKELWebUpgrade::installerSizeAllowed(qint64* sizeLimit) {
    *sizeLimit = maxInstallerBytes_;
    if (remoteSize_.isEmpty())
        return true;
    bool ok = false;
    const qint64 announced = remoteSize_.toLongLong(&ok);
    if (!ok || announced < 0)
        return Fail(QStringLiteral("the upgrade file gives a size that is no number of bytes: \"%1\"")
                        .arg(remoteSize_));
    if (announced > maxInstallerBytes_) {
        return Fail(
            QStringLiteral("the upgrade file announces an installer of %1 bytes, more than the %2 allowed "
                           "(UPGRADE_MAXBYTES)")
                .arg(announced)
                .arg(maxInstallerBytes_));
    }
    // A server sending more than the size published is not sending the published file.
    *sizeLimit = announced;
    return true;
}

bool TKELWebUpgrade::fileMatchesDigest(const QString& path, const QString& sha256Hex) {
    if (!IsSha256Hex(sha256Hex.trimmed()))
        return false;
    // The file itself, never what a link put in its place points to, and nothing that could block.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    QFile file;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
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
