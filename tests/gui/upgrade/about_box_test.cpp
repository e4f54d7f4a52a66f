#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include "core/foundation/clock.h"
#include "core/foundation/paths.h"
#include "core/foundation/settings_keys.h"
#include "core/i18n/dictionary.h"
#include "core/i18n/translate_text.h"
#include "core/station/station.h"
#include "gui/main_window/main_window.h"
#include "gui/upgrade/about_box.h"
#include "support/recording_window.h"
#include "support/temp_home.h"

namespace {

const char kTagline[] = "Wireless environmental monitoring";
const char kFailed[] = "Error while upgrading!";

// Hex form of the digest, as the ini's sha256 key carries it; by default publish uses the
// installer's own digest, so the published file passes the check.
QString Sha256(const QByteArray& content) {
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// The listener lives only as long as probe, so the returned URL names a localhost port whose
// listener has already been closed.
QString UnreachableServer() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return "http://127.0.0.1:" + QString::number(probe.serverPort()) + "/";
}

// Publishes in a shared folder, which the box reads like a server.
class AboutBoxTest : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        WriteSetting(kUpgradeUrl, publishedDir());
        WriteSetting(kLastRunVersion, "1.0.0.5");
        // The installer writes its working directory into the marker, so a test can see both that
        // it ran and where it was started.
        installer = "#!/bin/sh\npwd > '" + marker().toUtf8() + "'\n";
        writeFile(publishedDir() + "/setup.run", installer);
    }

    QString publishedDir() const { return homePath("published"); }
    QString marker() const { return homePath("installer-ran"); }
    // An empty sha256 publishes the real installer's digest; passing another digest or another
    // file name lets a test publish a feed whose download must be refused.
    void publish(const QString& version, const QString& file = "setup.run",
                 const QString& sha256 = QString()) {
        writeFile(publishedDir() + "/vandrelix_upgrade.ini",
                  "[vandrelix]\nversion=" + version.toUtf8() +
                      "\ndownload_message=New release#Download now?#\n" + "file=" + file.toUtf8() +
                      "\nsha256=" + (sha256.isEmpty() ? Sha256(installer) : sha256).toUtf8() + "\n");
    }
    // Polls every 20 ms for up to ten seconds, because the installer may still be running when the
    // click returns; it waits for a non-empty marker rather than an existing one, since the file
    // can appear before pwd has written to it.
    bool installerRan() const {
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (QFileInfo(marker()).size() > 0)
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    // Each recorded box becomes "caption: text", so a whole sequence of boxes can be compared in
    // one assertion.
    static QStringList Boxes(const RecordingWindow& window) {
        QStringList boxes;
        for (const auto& b : window.boxes)
            boxes << b.caption + ": " + b.text;
        return boxes;
    }

    QByteArray installer;
};

TEST_F(AboutBoxTest, ShowsProductVersionAndDatabaseAndOffersOnlyANewerVersion) {
    publish("1.0.1.0");
    TAboutFRM box;
    box.show();
    EXPECT_EQ(box.windowTitle(), "About Halvern Vandrelix");
    EXPECT_EQ(box.LBProduct->text(), "Halvern Vandrelix");
    EXPECT_EQ(box.LProduct->text(), "Halvern Vandrelix ®\nVersion " + Station::GetExeVersion());
    EXPECT_TRUE(box.LBaseDados->text().startsWith("Database: \n" + DatabasePath() + "\nHost: "))
        << box.LBaseDados->text().toStdString();
    EXPECT_TRUE(box.BtnUpgrade->isVisible());
    EXPECT_EQ(box.BtnUpgrade->toolTip(), "New version available");
    EXPECT_EQ(box.LBPub->text(), kTagline);
    EXPECT_TRUE(box.BTNok->isDefault());

    // Shown again: the check runs again, and the button only stays for a newer version.
    const char* notNewer[] = {"1.0.0.5", "1.0.1", nullptr};
    // The null entry stands for no ini at all; for each of the three cases, the button must be
    // hidden and the tagline left unchanged.
    for (const char* version : notNewer) {
        // Hiding first lets the next show run the check again against what has just been
        // published.
        box.hide();
        if (version)
            publish(version);
        else
            QFile::remove(publishedDir() + "/vandrelix_upgrade.ini");
        box.show();
        EXPECT_FALSE(box.BtnUpgrade->isVisible()) << (version ? version : "nothing published");
        EXPECT_EQ(box.LBPub->text(), kTagline);
    }
}

TEST_F(AboutBoxTest, SpeaksPortuguese) {
    TKelDictionary dictionary;
    dictionary.SetFileName(SHIPPED_DICTIONARY);
    dictionary.setLanguage("pt-PT");
    dictionary.SetActive(true);
    publish("1.0.1.0");
    TAboutFRM box(nullptr, &dictionary);
    box.show();
    EXPECT_EQ(box.windowTitle(), "Acerca de Halvern Vandrelix");
    EXPECT_EQ(box.LProduct->text(), "Halvern Vandrelix ®\nVersão " + Station::GetExeVersion());
    EXPECT_TRUE(box.LBaseDados->text().startsWith("Base de dados: \n"));
    EXPECT_EQ(box.BtnUpgrade->text(), "Atualizar");
    EXPECT_EQ(box.BtnUpgrade->toolTip(), "Nova versão disponível");
    EXPECT_EQ(box.LBPub->text(), "Monitorização ambiental sem fios");
    // Read equals total here, so the throttle always lets this report through and the label
    // changes at once.
    box.WebUpgradeDownload(4, 4);
    EXPECT_EQ(box.LBPub->text(), "A transferir 4 de 4 Kbytes");

    RecordingWindow window;
    // Cancelling the first box abandons the upgrade, so the last box is the failure message in the
    // dictionary's language.
    window.answer = MessageBox::ResultCancel;
    box.BtnUpgradeClick();
    ASSERT_FALSE(window.boxes.empty());
    EXPECT_EQ(window.boxes.back().caption, "Atualizar");
    EXPECT_EQ(window.boxes.back().text, "Erro durante a atualização!");
    ForgetDictionary(&dictionary);
}

TEST_F(AboutBoxTest, UpgradeStartsTheCheckedInstallerAndEndsTheStation) {
    publish("1.0.1.0");
    RecordingWindow window;
    TAboutFRM box;
    int terminations = 0;
    // The counter replaces the real termination, so the test process survives the upgrade and can
    // count that the station was ended exactly once.
    box.TerminateApplication = [&] { ++terminations; };
    box.show();
    ASSERT_TRUE(box.BtnUpgrade->isVisible());
    box.BtnUpgrade->click();
    EXPECT_EQ(Boxes(window),
              (QStringList{"Upgrade: New release\nDownload now?",
                           "Upgrade: Upgrade process will start now.\r\nClick ok to proceed."}));
    EXPECT_EQ(window.boxes[1].flags, MessageBox::IconInformation | MessageBox::Ok);
    EXPECT_EQ(box.LBPub->text(), "The new version was downloaded with success.");
    EXPECT_EQ(terminations, 1);
    // The installer's working directory must be the home's upgrade folder; it is compared in
    // canonical form because pwd reports the directory the installer was started in.
    ASSERT_TRUE(installerRan());
    EXPECT_EQ(readFile(marker()).trimmed(), QFileInfo(homePath("upgrade")).canonicalFilePath().toUtf8());
    EXPECT_TRUE(box.BTNok->isEnabled());
}

// Each case first publishes a good version so the button appears, then republishes before the
// click, so the failure happens during the upgrade itself rather than in the check.
TEST_F(AboutBoxTest, UpgradeThatCannotCompleteEndsWithItsMessageAndRunsNothing) {
    struct Case {
        const char* name;
        int answer;
        QString url;  // empty: the published folder
        QString version, file, sha256;
        QString lastBox;
    };
    const QString failed = QString("Upgrade: ") + kFailed;
    // The cases are: the offer is cancelled; the server cannot be reached; the digest belongs to
    // other bytes; the file name climbs out of the feed folder; the version falls back to the
    // installed one between show and click.
    const Case cases[] = {
        {"cancelled", MessageBox::ResultCancel, {}, "1.0.1.0", "setup.run", {}, failed},
        {"unreachable server", MessageBox::ResultOk, UnreachableServer(), "1.0.1.0", "setup.run", {}, failed},
        {"wrong digest", MessageBox::ResultOk, {}, "1.0.1.0", "setup.run", Sha256("else"), failed},
        {"leaves its folder", MessageBox::ResultOk, {}, "1.0.1.0", "../setup.run", {}, failed},
        {"withdrawn meanwhile",
         MessageBox::ResultOk,
         {},
         "1.0.0.5",
         "setup.run",
         {},
         "Upgrade: The Halvern Vandrelix version is the last one."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish("1.0.1.0");
        TAboutFRM box;
        int terminations = 0;
        box.TerminateApplication = [&] { ++terminations; };
        box.show();
        ASSERT_TRUE(box.BtnUpgrade->isVisible());
        publish(c.version, c.file, c.sha256);
        if (!c.url.isEmpty())
            box.WebUpgrade.setURL(c.url);
        RecordingWindow window;
        window.answer = c.answer;
        box.BtnUpgrade->click();
        ASSERT_FALSE(window.boxes.empty());
        EXPECT_EQ(Boxes(window).last(), c.lastBox);
        // A failure box carries the information icon alone, without the Ok flag that the success
        // box has.
        EXPECT_EQ(window.boxes.back().flags, MessageBox::IconInformation);
        EXPECT_EQ(terminations, 0);
        EXPECT_EQ(box.LBPub->text(), kTagline);
        EXPECT_TRUE(box.BtnUpgrade->isEnabled());
        EXPECT_TRUE(box.BTNok->isEnabled());
        // Whatever failed, no file is left behind in the upgrade folder.
        EXPECT_TRUE(QDir(homePath("upgrade")).entryList(QDir::Files).isEmpty());
    }
    // Checked after every case has run: none of them started the installer.
    EXPECT_FALSE(QFile::exists(marker()));
}

// Reads of 1, 2, 3 and 10 out of 10 Kbytes arrive at 0, 20, 51 and 52 ms. The report at 20 ms is
// dropped, the one at 51 ms passes the 50 ms gap, and the last one shows only 1 ms later because
// read equals total.
TEST_F(AboutBoxTest, ProgressLineIsRepaintedAtMostEvery50MsAndAtTheEnd) {
    ManualClock clock(QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
    ScopedClock installed(clock);
    TAboutFRM box;
    const std::pair<int, const char*> steps[] = {
        {0, "Downloading 1 of 10 Kbytes"},   // the first report always shows
        {20, "Downloading 1 of 10 Kbytes"},  // 20 ms later: not yet
        {31, "Downloading 3 of 10 Kbytes"},  // 51 ms after the last display
        {1, "Downloading 10 of 10 Kbytes"},  // the end always shows
    };
    int read = 1;
    for (const auto& [advance, shown] : steps) {
        clock.advanceMSecs(advance);
        box.WebUpgradeDownload(read == 4 ? 10 : read, 10);
        EXPECT_EQ(box.LBPub->text(), shown) << advance;
        ++read;
    }
}

TEST_F(AboutBoxTest, HelpMenuOpensTheBoxModally) {
    // Points the feed at a folder that does not exist, so the check finds nothing to offer and the
    // box opens without delay.
    WriteSetting(kUpgradeUrl, homePath("nothing-published-here"));
    TMainFRM window;
    QString seen;
    QTimer poll;
    poll.setInterval(10);
    // trigger blocks inside the modal box, so this 10 ms timer finds the box, notes its title and
    // presses OK to return control to the test.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* about = qobject_cast<TAboutFRM*>(QApplication::activeModalWidget())) {
            seen = about->windowTitle();
            about->BTNok->click();
        }
    });
    poll.start();
    // If no about box ever turns up, any modal window is closed after five seconds so the test
    // cannot hang.
    QTimer::singleShot(5000, [&] {
        if (auto* modal = QApplication::activeModalWidget())
            modal->close();
    });
    auto* about = window.findChild<QAction*>("About1");
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isEnabled());
    about->trigger();
    EXPECT_EQ(seen, "About Halvern Vandrelix");
}

}  // namespace
