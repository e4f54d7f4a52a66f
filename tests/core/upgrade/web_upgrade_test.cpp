/*
 * Tests TKELWebUpgrade's check, download and run steps against upgrade_server_peer.py, a local
 * HTTP server over a published folder that logs each request as a JSON line, and against the same
 * folder used directly as a share. Each test publishes an INI file with a vandrelix section and an
 * installer. CheckUpgrade reads the INI and compares four-part versions, GetFile fetches a file
 * with kilobyte progress events, and RunUpgrade chains check, offer box and download, reporting
 * each stage through OnStatus. StartInstaller runs an installer only when its digest matches. The
 * tests also check what the upgrade folder holds afterwards: no INI copy, no partial or temporary
 * file, and nothing written through planted links.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "core/foundation/settings_keys.h"
#include "core/foundation/window_interface.h"
#include "core/net/network_timeouts.h"
#include "core/upgrade/installer_launch.h"
#include "core/upgrade/upgrade_check.h"
#include "core/upgrade/web_upgrade.h"
#include "support/peer_process.h"
#include "support/recording_window.h"
#include "support/temp_home.h"

using namespace std::chrono_literals;

namespace {

// Name of the remote INI file, both on the server and in the share.
const char kIni[] = "vandrelix_upgrade.ini";

QString Sha256(const QByteArray& content) {
    // Lowercase hex digest as published in the INI; StartInstaller also accepts it in uppercase.
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// Deterministic letters so contents of any size compare byte for byte; for i = 4, 'a' + 28 % 26
// gives 'c'.
QByteArray Filler(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char('a' + (i * 7) % 26);
    return data;
}

// A harmless installer: it only notes the folder it was started in.
QByteArray MarkerScript(const QString& marker) {
    // The marker receives the working directory, showing where the installer was started.
    return "#!/bin/sh\npwd > '" + marker.toUtf8() + "'\n";
}

// Polls every 20 ms for up to 10 s; an empty file does not count, since the script may have
// created it without writing yet.
bool WaitForFile(const QString& path) {
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(path) || QFileInfo(path).size() == 0) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

struct Published {
    QString version = "1.0.1.0";
    QString message = "New release#Download now?#";
    QString file = "setup.run";
    // nullopt publishes the digest of the fixture's installer; an empty string publishes no sha256
    // line at all.
    std::optional<QString> sha256 = std::nullopt;  // nothing: the digest of the installer
    // nullopt writes no size line.
    std::optional<QString> size = std::nullopt;
};

class WebUpgradeTest : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        QDir().mkpath(publishedDir());
        upgrade.setLocalPath(homePath("upgrade"));
        upgrade.RemoteConfig = kIni;
        upgrade.VersionSection = "vandrelix";
        upgrade.LocalVersion = "1.0.0.5";
        // Status and download events are collected for the tests to compare.
        upgrade.OnStatus = [this](TKELWebUpgrade*, TUpgradeDesc d) { statuses.push_back(d); };
        upgrade.OnDownload = [this](TKELWebUpgrade*, int read, int total) {
            downloads.push_back({read, total});
        };
    }
    void TearDown() override {
        server_.stop();
        SetNetworkTimeoutsForTesting(0ms, 0ms);
        TempHomeTest::TearDown();
    }

    QString publishedDir() const { return homePath("published"); }
    QString requestLog() const { return homePath("requests.jsonl"); }
    QString serverUrl() const { return "http://127.0.0.1:" + QString::number(server_.port()) + "/"; }

    // mode adds server options such as --status, --cut-after, --no-length or --error-body; a
    // failed start ends the test.
    void startServer(const QStringList& mode = {}) {
        const QString error = server_.start(
            "upgrade_server_peer.py", QStringList{"--root", publishedDir(), "--log", requestLog()} + mode);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    void publishFile(const QString& name, const QByteArray& content) {
        writeFile(publishedDir() + "/" + name, content);
    }
    void publishIni(const Published& p) {
        QByteArray ini = "[vandrelix]\nversion=" + p.version.toUtf8() +
                         "\ndownload_message=" + p.message.toUtf8() + "\nfile=" + p.file.toUtf8() + "\n";
        // The sha256 line is left out only for an empty string.
        if (!p.sha256 || !p.sha256->isEmpty())
            ini += "sha256=" + p.sha256.value_or(Sha256(installer)).toUtf8() + "\n";
        if (p.size)
            ini += "size=" + p.size->toUtf8() + "\n";
        publishFile(kIni, ini);
    }

    struct Request {
        QString path, agent;
    };
    // Parses the request log line by line, skipping blanks; folder sources add nothing to it.
    std::vector<Request> requests() const {
        std::vector<Request> result;
        for (const QByteArray& line : readFile(requestLog()).split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            result.push_back({r["path"].toString(), r["agent"].toString()});
        }
        return result;
    }
    QStringList requestedPaths() const {
        QStringList paths;
        for (const auto& r : requests())
            paths << r.path;
        return paths;
    }
    QStringList upgradeFolder() const {
        // Hidden files are listed too, so a leftover temporary .setup.run* would show.
        return QDir(homePath("upgrade")).entryList(QDir::Files | QDir::Hidden);
    }

    TKELWebUpgrade upgrade;
    std::vector<TUpgradeDesc> statuses;
    std::vector<std::pair<int, int>> downloads;
    // publishIni writes this installer's digest when sha256 is left unset.
    QByteArray installer = "#!/bin/sh\nexit 0\n";

  private:
    PeerProcess server_;
};

TEST(WebUpgradeRules, VersionNumbersOfFourParts) {
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {"1.2.3.4", 12304},      {"1.10.0.0", 20000},         {"2.0.0.0", 20000},
        {"1.0.0.5", 10005},      {"1.0.1.0", 10100},          {"1.x.0.7", 10007},
        {"1.2.3", std::nullopt}, {"1.2.3.4.5", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(TKELWebUpgrade::VersionNumber(text), number) << text;
}

// setURL and setLocalPath add a missing trailing slash; isWebAddress reads the scheme without
// regard to case, not "http" inside a path. installerFileName keeps only the base name and refuses
// a parent step with either separator, an absolute path, a trailing slash or an empty name.
TEST(WebUpgradeRules, AddressesFoldersAndInstallerNames) {
    TKELWebUpgrade u;
    const std::pair<const char*, const char*> urls[] = {
        {"http://h/upgrade", "http://h/upgrade/"},
        {"https://h/upgrade/", "https://h/upgrade/"},
        {"/srv/share", "/srv/share/"},
    };
    for (const auto& [given, kept] : urls) {
        u.setURL(given);
        EXPECT_EQ(u.URL(), kept);
    }
    EXPECT_TRUE(TKELWebUpgrade::isWebAddress("HTTPS://h/"));
    // A folder of a web server's tree is still a folder.
    EXPECT_FALSE(TKELWebUpgrade::isWebAddress("/srv/http/upgrade/"));
    u.setLocalPath("/opt/station/upgrade");
    EXPECT_EQ(u.LocalPath(), "/opt/station/upgrade/");

    const std::pair<const char*, std::optional<QString>> names[] = {
        {"setup.run", "setup.run"},      {"releases/2.0/setup.run", "setup.run"},
        {"../setup.run", std::nullopt},  {"a/../../setup.run", std::nullopt},
        {"..\\setup.run", std::nullopt}, {"/etc/cron.d/x", std::nullopt},
        {"releases/", std::nullopt},     {"", std::nullopt},
    };
    for (const auto& [file, base] : names)
        EXPECT_EQ(TKELWebUpgrade::installerFileName(file), base) << file;
}

TEST_F(WebUpgradeTest, CheckComparesVersionsOverHttpAndFromAFolder) {
    struct Row {
        const char *local, *remote;
        TUpgradeDesc expected;
    };
    const Row rows[] = {
        {"1.0.0.5", "1.0.1.0", udNewVersion},    {"1.9.0.0", "1.10.0.0", udNewVersion},
        {"2.0.0.0", "1.10.0.0", udNoNewVersion}, {"1.0.0.0", "1.2.3", udNoNewVersion},
        {"1.0", "0.0.0.1", udNewVersion},        {"1.0.1.0", "1.0.1.0", udNoNewVersion},
    };
    startServer();
    // Every row runs once over HTTP and once from the share.
    for (const QString& url : {serverUrl(), publishedDir()}) {
        upgrade.setURL(url);
        for (const Row& row : rows) {
            publishIni({.version = row.remote});
            upgrade.LocalVersion = row.local;
            EXPECT_EQ(upgrade.CheckUpgrade(), row.expected)
                << url.toStdString() << " " << row.local << " / " << row.remote;
            // remoteVersion keeps the text as published, even when it does not parse.
            EXPECT_EQ(upgrade.remoteVersion(), row.remote);
        }
        // The fetched INI file never stays behind, and a check raises no event.
        EXPECT_TRUE(upgradeFolder().isEmpty()) << upgradeFolder().join(", ").toStdString();
        EXPECT_TRUE(statuses.empty());
        EXPECT_TRUE(downloads.empty());
    }
    const auto seen = requests();
    // Only the HTTP pass logs requests: six checks, each fetching just the INI with the given
    // agent string.
    ASSERT_EQ(seen.size(), std::size(rows));
    for (const auto& r : seen) {
        EXPECT_EQ(r.path, QString("/") + kIni);
        EXPECT_EQ(r.agent, "Mozilla/5.0 (compatible)");
    }
}

TEST_F(WebUpgradeTest, CheckFailsWithoutAPublishedIni) {
    // An error page is no INI file, even one that reads like one.
    startServer({"--status", "404", "--error-body", "[vandrelix]\nversion=9.0.0.0\n"});
    upgrade.setURL(serverUrl());
    EXPECT_EQ(upgrade.CheckUpgrade(), udFailed);
    EXPECT_TRUE(upgrade.LastError().contains("404")) << upgrade.LastError().toStdString();

    // An unused port and a missing share fail too, and nothing reaches the upgrade folder.
    upgrade.setURL("http://127.0.0.1:" + QString::number(UnusedLocalPort()));
    EXPECT_EQ(upgrade.CheckUpgrade(), udFailed);
    upgrade.setURL(homePath("no-such-share"));
    EXPECT_EQ(upgrade.CheckUpgrade(), udFailed);
    EXPECT_TRUE(upgradeFolder().isEmpty());
}

TEST_F(WebUpgradeTest, DownloadReportsWholeKilobytesInChunksOfAtMost4097Bytes) {
    struct Case {
        int size;
        std::pair<int, int> last;
    };
    // Progress counts whole kilobytes of read and total: 5000 bytes end at {4, 4} since 5000 /
    // 1024 = 4, and 20000 at {19, 19}.
    for (const Case& c : {Case{5000, {4, 4}}, Case{20000, {19, 19}}}) {
        const QByteArray data = Filler(c.size);
        publishFile("data.bin", data);
        startServer();
        downloads.clear();
        const QString dest = homePath("upgrade/data.bin");
        QDir().mkpath(homePath("upgrade"));
        ASSERT_TRUE(upgrade.GetFile(serverUrl() + "data.bin", dest)) << upgrade.LastError().toStdString();
        EXPECT_EQ(readFile(dest), data);
        ASSERT_FALSE(downloads.empty());
        EXPECT_EQ(downloads.back(), c.last);
        // One event per chunk: fewer would mean a chunk larger than 4097 bytes.
        EXPECT_GE(downloads.size(), size_t((c.size + 4096) / 4097)) << c.size;
        for (const auto& [read, total] : downloads)
            EXPECT_EQ(total, c.last.second);
    }
}

TEST_F(WebUpgradeTest, ARefusedOrBrokenTransferLeavesNoPartialFile) {
    publishFile("setup.run", Filler(5000));
    const QString dest = homePath("upgrade/setup.run");
    QDir().mkpath(homePath("upgrade"));
    // Status 500, status 404 and a connection cut after 2000 bytes each fail without leaving a
    // file, temporary or final.
    const QStringList modes[] = {{"--status", "500"}, {"--status", "404"}, {"--cut-after", "2000"}};
    for (const QStringList& mode : modes) {
        startServer(mode);
        EXPECT_FALSE(upgrade.GetFile(serverUrl() + "setup.run", dest)) << mode.join(' ').toStdString();
        EXPECT_TRUE(upgradeFolder().isEmpty()) << upgradeFolder().join(", ").toStdString();
    }
    // An earlier download of the same name is not lost to a failed one.
    writeFile(dest, "earlier");
    // The server still cuts the transfer, and the earlier file keeps its content.
    EXPECT_FALSE(upgrade.GetFile(serverUrl() + "setup.run", dest));
    EXPECT_EQ(readFile(dest), "earlier");
    EXPECT_EQ(upgradeFolder(), QStringList{"setup.run"});
}

// A share file replaces an existing destination; a missing source fails and keeps the last copy.
TEST_F(WebUpgradeTest, FolderSourceIsCopiedOverAnExistingFile) {
    publishFile("setup.run", "new installer");
    const QString dest = homePath("upgrade/setup.run");
    writeFile(dest, "old installer");
    EXPECT_TRUE(upgrade.GetFile(publishedDir() + "/setup.run", dest));
    EXPECT_EQ(readFile(dest), "new installer");
    EXPECT_FALSE(upgrade.GetFile(publishedDir() + "/missing.run", dest));
    EXPECT_EQ(readFile(dest), "new installer");
}

TEST_F(WebUpgradeTest, RunUpgradeDownloadsTheCheckedInstaller) {
    installer = Filler(5000);
    publishFile("releases/setup.run", installer);
    publishIni({.file = "releases/setup.run"});
    startServer();
    // Over both sources the run reports connecting, checking and downloaded, and stores the
    // installer under its base name in the upgrade folder.
    for (const QString& url : {serverUrl(), publishedDir()}) {
        RecordingWindow window;
        statuses.clear();
        QFile::remove(homePath("upgrade/setup.run"));
        upgrade.setURL(url);
        ASSERT_TRUE(upgrade.RunUpgrade()) << upgrade.LastError().toStdString();
        EXPECT_EQ(statuses, (std::vector<TUpgradeDesc>{udConnecting, udChecking, udDownloaded}));
        ASSERT_EQ(window.boxes.size(), 1u);
        // The '#' separators become line breaks and the trailing one is dropped.
        EXPECT_EQ(window.boxes[0].text, "New release\nDownload now?");
        EXPECT_EQ(window.boxes[0].caption, "Upgrade");
        EXPECT_EQ(window.boxes[0].flags, MessageBox::IconInformation | MessageBox::OkCancel);
        EXPECT_EQ(upgrade.installerPath(), homePath("upgrade/setup.run"));
        EXPECT_EQ(readFile(upgrade.installerPath()), installer);
        EXPECT_EQ(upgradeFolder(), QStringList{"setup.run"});
    }
    // Over HTTP only the INI and /releases/setup.run are requested, each once.
    EXPECT_EQ(requestedPaths(), (QStringList{QString("/") + kIni, "/releases/setup.run"}));
}

// RunUpgrade returns true only when there is no newer version; every other case ends in udFailed.
// No digest or a path leaving the folder fail before the offer; cancelling stops at the offer; a
// wrong digest or a missing installer fail after its request.
TEST_F(WebUpgradeTest, RunUpgradeEndsInFailureWithoutAnUncheckedInstaller) {
    struct Case {
        const char* name;
        Published published;
        int answer;
        bool reachable;
        std::vector<TUpgradeDesc> statuses;
        bool offered;  // the download was offered
        bool installerFetched;
    };
    const std::vector<TUpgradeDesc> failedAfterCheck{udConnecting, udChecking, udFailed};
    const Case cases[] = {
        {"cancelled", {}, MessageBox::ResultCancel, true, failedAfterCheck, true, false},
        {"unreachable", {}, MessageBox::ResultOk, false, {udConnecting, udFailed}, false, false},
        {"wrong digest",
         {.sha256 = Sha256("something else")},
         MessageBox::ResultOk,
         true,
         failedAfterCheck,
         true,
         true},
        {"no digest", {.sha256 = ""}, MessageBox::ResultOk, true, failedAfterCheck, false, false},
        {"leaves its folder",
         {.file = "../setup.run"},
         MessageBox::ResultOk,
         true,
         failedAfterCheck,
         false,
         false},
        {"installer not on the server",
         {.file = "missing.run"},
         MessageBox::ResultOk,
         true,
         failedAfterCheck,
         true,
         true},
        {"no newer version",
         {.version = "1.0.0.5"},
         MessageBox::ResultOk,
         true,
         {udConnecting, udChecking, udNoNewVersion},
         false,
         false},
    };
    publishFile("setup.run", installer);
    startServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publishIni(c.published);
        QFile::remove(requestLog());
        statuses.clear();
        RecordingWindow window;
        window.answer = c.answer;
        // The unreachable case points at an unused port, so no request is logged.
        upgrade.setURL(c.reachable ? serverUrl() : "http://127.0.0.1:" + QString::number(UnusedLocalPort()));
        EXPECT_EQ(upgrade.RunUpgrade(), c.statuses.back() == udNoNewVersion);
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(window.boxes.size(), c.offered ? 1u : 0u);
        // One request for the INI when reachable, one more when the installer was asked for.
        EXPECT_EQ(requestedPaths().size(), size_t(c.reachable) + size_t(c.installerFetched));
        EXPECT_TRUE(upgradeFolder().isEmpty()) << upgradeFolder().join(", ").toStdString();
        // A ../setup.run name would land in the home folder, and nothing may be written there.
        EXPECT_FALSE(QFile::exists(homePath("setup.run")));
    }
}

TEST_F(WebUpgradeTest, InstallerStartsOnlyWhenItIsThePublishedFile) {
    const QString marker = homePath("installer-ran");
    const QString path = homePath("upgrade/setup.run");
    const QByteArray script = MarkerScript(marker);
    writeFile(path, script);

    // A digest that does not match gives an error and leaves the file not executable.
    const auto refused = StartInstaller(path, Sha256("another installer"));
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->isEmpty());
    EXPECT_FALSE(QFileInfo(path).isExecutable());

    // A file the system cannot run as a program is reported, not ignored.
    const QString garbage = homePath("upgrade/garbage.run");
    writeFile(garbage, Filler(64));
    // The digest matches, so the error comes from the system refusing to execute the file.
    const auto notRunnable = StartInstaller(garbage, Sha256(Filler(64)));
    ASSERT_TRUE(notRunnable.has_value());
    EXPECT_FALSE(notRunnable->isEmpty());

    // An uppercase digest matches; success is nullopt and the script starts in the upgrade folder.
    EXPECT_EQ(StartInstaller(path, Sha256(script).toUpper()), std::nullopt);
    ASSERT_TRUE(WaitForFile(marker));
    EXPECT_EQ(readFile(marker).trimmed(), QFileInfo(homePath("upgrade")).canonicalFilePath().toUtf8());
}

// Names in the upgrade folder may be links planted by someone else: the INI file is never written there,
// the installer is written under a new name and renamed over whatever holds its name, so a link's target
// is never written through, whether the link stands at the name before the run or replaces the new file
// while it is written.
TEST_F(WebUpgradeTest, LinksInTheUpgradeFolderAreNeverWrittenThrough) {
    // Content the victim file must keep through every case.
    const QByteArray precious = "precious file of someone else\n";
    const QString victim = homePath("victim");
    writeFile(victim, precious);
    QDir().mkpath(homePath("upgrade"));
    installer = Filler(20000);
    publishFile("setup.run", installer);
    startServer();
    upgrade.setURL(serverUrl());
    // The victim must keep its bytes and must never gain the owner's execute bit.
    auto victimUntouched = [&] {
        EXPECT_EQ(readFile(victim), precious);
        EXPECT_FALSE(QFileInfo(victim).permissions() & QFileDevice::ExeOwner);
    };

    // A link at the INI's local name: the check still succeeds and the link and victim stay as
    // they were.
    ASSERT_TRUE(QFile::link(victim, homePath("upgrade/") + kIni));
    publishIni({});
    EXPECT_EQ(upgrade.CheckUpgrade(), udNewVersion) << upgrade.LastError().toStdString();
    EXPECT_TRUE(QFileInfo(homePath("upgrade/") + kIni).isSymLink());
    victimUntouched();
    QFile::remove(homePath("upgrade/") + kIni);

    struct Case {
        const char* name;
        bool swapWhileWriting;  // else a link stands at the installer's name from the start
        bool digestMatches;
    };
    const Case cases[] = {
        {"link at the name, wrong digest", false, false},
        {"link at the name, right digest", false, true},
        {"new file swapped for a link, wrong digest", true, false},
        {"new file swapped for a link, right digest", true, true},
    };
    const QString dest = homePath("upgrade/setup.run");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dest);
        publishIni({.sha256 = c.digestMatches ? std::nullopt : std::optional(Sha256("something else"))});
        if (!c.swapWhileWriting) {
            ASSERT_TRUE(QFile::link(victim, dest));
        }
        bool swapped = false;
        // Progress counts kilobytes, so read stays 0 for the first 1023 bytes; at the first later
        // event the one hidden temporary .setup.run* is replaced, once, by a link to the victim.
        upgrade.OnDownload = [&](TKELWebUpgrade*, int read, int) {
            if (!c.swapWhileWriting || swapped || read == 0)
                return;
            const QStringList temporary =
                QDir(homePath("upgrade")).entryList({".setup.run*"}, QDir::Hidden | QDir::Files);
            ASSERT_EQ(temporary.size(), 1);
            const QString name = homePath("upgrade/") + temporary[0];
            ASSERT_TRUE(QFile::remove(name));
            ASSERT_TRUE(QFile::link(victim, name));
            swapped = true;
        };
        RecordingWindow window;
        window.answer = MessageBox::ResultOk;
        // A file swapped while it was written is refused whatever its digest.
        EXPECT_EQ(upgrade.RunUpgrade(), c.digestMatches && !c.swapWhileWriting)
            << upgrade.LastError().toStdString();
        EXPECT_EQ(swapped, c.swapWhileWriting);
        victimUntouched();
        if (!c.digestMatches) {
            // With a wrong digest no regular file may remain at the destination, though a link
            // may.
            EXPECT_FALSE(QFileInfo(dest).exists() && !QFileInfo(dest).isSymLink());
        }
        if (c.digestMatches && !c.swapWhileWriting) {
            // With a right digest and no swap, the rename replaced the planted link with the real
            // installer.
            EXPECT_FALSE(QFileInfo(dest).isSymLink());
            EXPECT_EQ(readFile(dest), installer);
        }
        // Whatever stands at the name now, only the published file is started.
        if (c.digestMatches && QFileInfo(dest).isSymLink()) {
            // The victim briefly holds the installer's bytes, so the link's target would match the
            // digest; StartInstaller must still refuse it and leave the victim not executable.
            writeFile(victim, installer);
            EXPECT_TRUE(StartInstaller(dest, Sha256(installer)).has_value());
            EXPECT_FALSE(QFileInfo(victim).permissions() & QFileDevice::ExeOwner);
            writeFile(victim, precious);
        }
        // No temporary file ending in tmp is left in any case.
        EXPECT_TRUE(QDir(homePath("upgrade")).entryList({".*tmp"}, QDir::Hidden | QDir::Files).isEmpty());
    }
}

// A server or a share decides what it sends, the station how much it takes: an installer past the bound
// is refused from its announced length before a byte is written, and a transfer without one is stopped
// once it passes the bound.
TEST_F(WebUpgradeTest, InstallersPastTheBoundAreRefused) {
    // The default bound is 536870912 bytes (512 × 1024 × 1024); the kUpgradeMaxBytes setting
    // lowers it to 10000 through PrepareStationUpgrade.
    EXPECT_EQ(upgrade.maxInstallerBytes(), 536870912);
    WriteSetting(kUpgradeMaxBytes, 10000);
    PrepareStationUpgrade(upgrade, "1.0.0.5");
    EXPECT_EQ(upgrade.maxInstallerBytes(), 10000);
    upgrade.setLocalPath(homePath("upgrade"));
    QDir().mkpath(homePath("upgrade"));
    installer = Filler(20000);
    publishFile("setup.run", installer);
    const QString dest = homePath("upgrade/setup.run");

    // A 20000-byte installer against the 10000 bound: an announced length, from the server or the
    // share file's size, fails before any chunk with "larger than", while a transfer without one
    // takes chunks up to 9 kilobytes (10000 / 1024) and then fails with "more than".
    struct Case {
        const char* name;
        QStringList serverMode;
        bool fromFolder;
        bool chunksTaken;  // some chunks within the bound, else not a byte
        const char* reason;
    };
    const Case cases[] = {
        {"length announced by the server", {}, false, false, "larger than 10000 bytes"},
        {"no length", {"--no-length"}, false, true, "more than 10000 bytes"},
        {"file of a shared folder", {}, true, false, "larger than 10000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startServer(c.serverMode);
        downloads.clear();
        EXPECT_FALSE(
            upgrade.GetFile(c.fromFolder ? publishedDir() + "/setup.run" : serverUrl() + "setup.run", dest));
        EXPECT_TRUE(upgrade.LastError().contains(c.reason)) << upgrade.LastError().toStdString();
        EXPECT_EQ(!downloads.empty(), c.chunksTaken);
        for (const auto& [read, total] : downloads)
            EXPECT_LE(read, 10000 / 1024);
        EXPECT_TRUE(upgradeFolder().isEmpty()) << upgradeFolder().join(", ").toStdString();
    }

    // A size in the INI file past the bound: nothing is offered or asked of the server. One within it
    // bounds the transfer more tightly still.
    upgrade.setURL(serverUrl());
    // A published size of 20000 exceeds the bound, so only the INI is requested and nothing
    // offered; 5000 is within it, so the offer is shown and the installer requested, but the
    // 20000-byte transfer passes 5000 and fails; "many" is not a number and is refused like an
    // oversize.
    const std::pair<const char*, int> published[] = {{"20000", 1}, {"5000", 2}, {"many", 1}};
    for (const auto& [size, requestCount] : published) {
        SCOPED_TRACE(size);
        publishIni({.size = size});
        QFile::remove(requestLog());
        RecordingWindow window;
        window.answer = MessageBox::ResultOk;
        EXPECT_FALSE(upgrade.RunUpgrade());
        EXPECT_EQ(requestedPaths().size(), size_t(requestCount));
        EXPECT_EQ(window.boxes.size(), size_t(requestCount - 1));
        EXPECT_TRUE(upgradeFolder().isEmpty()) << upgradeFolder().join(", ").toStdString();
    }
    // The last case left "many" in LastError.
    EXPECT_TRUE(upgrade.LastError().contains("many")) << upgrade.LastError().toStdString();
}

// A FIFO (or any file that is not a regular one) in the share is refused at once instead of waited on.
TEST_F(WebUpgradeTest, ANonRegularFileInTheShareIsRefusedWithoutWaiting) {
    // Both the share's INI and its local name are FIFOs, and opening a FIFO blocks until its other
    // end is opened; the check must fail in under 2 s naming the non-regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(publishedDir() + "/" + kIni).constData(), 0600), 0);
    QDir().mkpath(homePath("upgrade"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(homePath("upgrade/") + kIni).constData(), 0600), 0);
    upgrade.setURL(publishedDir());
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(upgrade.CheckUpgrade(), udFailed);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(upgrade.LastError().contains("not a regular file")) << upgrade.LastError().toStdString();
}

}  // namespace
