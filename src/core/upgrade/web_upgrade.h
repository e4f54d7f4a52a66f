#pragma once

#include <QString>
#include <functional>
#include <optional>

// What an upgrade run reports as it goes.
enum TUpgradeDesc { udConnecting, udChecking, udNoNewVersion, udNewVersion, udDownloaded, udFailed };

class TKELWebUpgrade;
using TUpgradeStatusEvent = std::function<void(TKELWebUpgrade* Sender, TUpgradeDesc UpgradeDesc)>;
// Both counts in whole kilobytes of 1024 bytes; the total is 0 when the server did not give a length.
using TStatusDownloadEvent = std::function<void(TKELWebUpgrade* Sender, int BytesRead, int TotalSize)>;

// Checks for, and downloads, a newer version published on a web server or in a shared folder. An INI file
// published next to the installer names the version, the installer, its SHA-256 digest and optionally its
// size in bytes; the installer is only kept when its digest matches. Runs on the calling thread; OnDownload
// is where a window keeps itself responsive during a transfer.
class TKELWebUpgrade {
  public:
    TKELWebUpgrade();

    // Where the INI file and the installer are published, with a trailing "/": a web address (http://,
    // https://) is fetched over HTTP, anything else is a folder whose files are copied.
    QString URL() const { return url_; }
    void setURL(const QString& url);
    // The upgrade INI file's name beside the installer, and its section to read.
    QString RemoteConfig;
    QString VersionSection;
    // The installer as the INI file names it, relative to URL (read by the last RunUpgrade).
    QString RemoteFile() const { return remoteFile_; }
    // The local folder for downloads, with a trailing "/".
    QString LocalPath() const { return localPath_; }
    void setLocalPath(const QString& path);
    // The running version as four dot-separated numbers.
    QString LocalVersion;
    TUpgradeStatusEvent OnStatus;
    TStatusDownloadEvent OnDownload;

    // Copies a file (source not a web address) or fetches it over HTTP into dest. An HTTP error status,
    // a broken transfer or a local write failure is a failure, and leaves no partial dest behind (an
    // earlier file of that name stays as it was).
    // Nothing larger than maxInstallerBytes is fetched.
    bool GetFile(const QString& source, const QString& dest);
    // Fetches the INI file and compares versions, raising no event.
    TUpgradeDesc CheckUpgrade();
    // The interactive upgrade: asks the user, downloads and checks the installer, reporting through
    // OnStatus. True when no newer version exists or the installer was downloaded and checked.
    bool RunUpgrade();

    // What the last fetched INI file published: its version text and the installer's SHA-256 (hex).
    QString remoteVersion() const { return remoteVersion_; }
    QString remoteDigest() const { return remoteDigest_; }
    // The largest installer fetched (UPGRADE_MAXBYTES); a size the INI file or the server announces past it
    // is refused before the transfer, and a transfer is stopped once it passes it. Zero or less restores
    // the default.
    qint64 maxInstallerBytes() const { return maxInstallerBytes_; }
    void setMaxInstallerBytes(qint64 bytes);
    // Where the downloaded installer is kept: LocalPath + the base name of RemoteFile.
    QString installerPath() const;
    // Why the last check or upgrade failed, for logs and the command line; empty after a success.
    QString LastError() const { return lastError_; }

    // a*10000 + b*1000 + c*100 + d for a text of four dot-separated parts (a part that is not a number
    // counts as 0); nothing for a text that does not split into exactly four parts.
    static std::optional<qint64> VersionNumber(const QString& version);
    // A web address (http:// or https://), as opposed to a folder path.
    static bool isWebAddress(const QString& location);
    // The base name of an INI `file` entry, or nothing when the entry leaves its folder (a ".." part),
    // is absolute or names no file.
    static std::optional<QString> installerFileName(const QString& remoteFile);
    // Whether the file's SHA-256 is the given 64 hex digits (either case).
    static bool fileMatchesDigest(const QString& path, const QString& sha256Hex);

  private:
    bool fetchIni(bool withFile);
    bool getFileWithin(const QString& source, const QString& dest, qint64 sizeLimit, bool raiseEvents,
                       const std::optional<QString>& sha256Hex);
    bool installerSizeAllowed(qint64* sizeLimit);
    bool newerVersionPublished() const;
    void Status(TUpgradeDesc desc);
    bool Fail(const QString& reason);

    QString url_;
    QString localPath_;
    QString remoteFile_;
    QString remoteVersion_;
    QString remoteDigest_;
    QString remoteSize_;  // the INI file's optional size of the installer, as written
    QString downloadMessage_;
    QString lastError_;
    qint64 maxInstallerBytes_;
    bool busy_ = false;
};
