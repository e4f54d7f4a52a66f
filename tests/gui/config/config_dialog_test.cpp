/*
 * Drives the settings dialog TConfigFRM in a temporary home. The tests cover the defaults on first
 * open, the check boxes that enable the SMS, e-mail and report-server widgets, OK storing every
 * value with scrambled passwords, and Cancel storing nothing. The SMS, credits and e-mail test
 * buttons run against local peer processes, a gateway that logs requests as JSON lines and an SMTP
 * server with a test certificate. These buttons must use the typed values and write nothing.
 * SettingsAuditTest adds a data module, so the changes made by OK and by the language picker
 * appear in the audit_trail table.
 */
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

#include "core/foundation/paths.h"
#include "core/foundation/settings.h"
#include "core/foundation/settings_keys.h"
#include "core/foundation/show_help.h"
#include "core/i18n/dictionary.h"
#include "gui/common/theme_colours.h"
#include "gui/common/translator.h"
#include "gui/config/config_dialog.h"
#include "gui/config/language_picker.h"
#include "gui/main_window/main_window.h"
#include "support/data_module_fixture.h"
#include "support/find_child.h"
#include "support/peer_process.h"
#include "support/recording_window.h"
#include "support/temp_home.h"
#include "support/test_certificates.h"
#include "support/when_open.h"

namespace {

// The body that both test buttons send: it is compared with the SMS form's msg field and with the
// end of the mailed message.
const char kTestMessage[] = "This test message was sent by Halvern Vandrelix.";

// Each group lists a check box's group box followed by every widget that box enables; the first
// test expects all of them disabled at first and enabled after one click.
std::vector<QWidget*> SmsGroup(const TConfigFRM& f) {
    return {f.GB_SMS,      f.EUserid,     f.EPassword,       f.ECellphones,
            f.ESmsGateway, f.BTN_TestSMS, f.BTN_CheckCredits};
}
std::vector<QWidget*> EmailGroup(const TConfigFRM& f) {
    return {f.GB_Email, f.EEmailHost,   f.EEmailPort,    f.EEmailUserName, f.EEmailPasswd,
            f.EEMailTo, f.EEmailCaFile, f.SBEmailCaFile, f.BTN_TestEmail};
}
std::vector<QWidget*> ReportServerGroup(const TConfigFRM& f) {
    return {f.GB_ReportServer, f.ERSPort, f.ERSUser, f.ERSPassword};
}

class ConfigDialogTest : public TempHomeTest {
  protected:
    // Both peers are stopped in every test, including those that never started one, before the
    // base class's teardown runs.
    void TearDown() override {
        gateway_.stop();
        smtp_.stop();
        TempHomeTest::TearDown();
    }

    // Peer logs and mail files are placed under the temporary home, like every other file these
    // tests write.
    QString peerOutput(const QString& name) const { return homePath(name); }

    PeerProcess gateway_;
    PeerProcess smtp_;
};

TEST_F(ConfigDialogTest, FirstOpenShowsTheDefaultsAndEachCheckBoxRulesItsWholeGroup) {
    TConfigFRM form(nullptr);
    // Page 3 is selected before show(), and showing the dialog must not move it: the current page
    // is still the themes tab afterwards.
    form.PC_Config->setCurrentIndex(3);
    form.show();
    EXPECT_EQ(form.PC_Config->currentWidget(), form.TS_Themes);
    EXPECT_EQ(form.GrpTheme->checkedId(), 0);
    EXPECT_EQ(form.EZone->text(), "000");
    EXPECT_EQ(form.ERSPort->text(), "8080");
    EXPECT_EQ(form.EEmailPort->text(), "");
    EXPECT_EQ(form.ESmsGateway->text(), kSmsGateway.defaultText);

    const struct {
        const char* name;
        QCheckBox* box;
        std::vector<QWidget*> group;
    } cases[] = {{"sms", form.CB_SendSMS, SmsGroup(form)},
                 {"email", form.CB_SendEmail, EmailGroup(form)},
                 {"report server", form.CB_RPCQueries, ReportServerGroup(form)}};
    // Takes a snapshot of the enabled flags of every group in a fixed order, so the snapshot
    // before a pair of clicks can be compared with the one after.
    auto enabledStates = [&] {
        std::vector<bool> states;
        for (const auto& c : cases)
            for (QWidget* w : c.group)
                states.push_back(w->isEnabled());
        return states;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.box->isChecked());
        for (QWidget* w : c.group)
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        const auto before = enabledStates();
        // The second click unchecks the box again, so each case starts from the state of a first
        // open.
        c.box->click();
        for (QWidget* w : c.group)
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        c.box->click();
        EXPECT_EQ(enabledStates(), before);  // and no other group moved
    }
}

TEST_F(ConfigDialogTest, HelpButtonsOpenTheirOwnPages) {
    for (const char* page : {"index.htm", "config.htm", "language.htm"})
        writeFile(homePath(QString("help/") + page), "<html></html>");
    QStringList opened;
    // The opener records only the file name and reports success; index.htm is written but never
    // expected, so each button has to open its own page and not the index.
    const HelpOpener previous = SetHelpOpener([&](const QUrl& url) {
        opened << url.fileName();
        return true;
    });
    TConfigFRM config(nullptr);
    config.BTNHelp->click();
    TKelDictionary dictionary;
    // The picker gets an empty dictionary because only its help button is used.
    TPickLanguageFRM picker(dictionary);
    picker.BTNHelp->click();
    // The previous opener is restored before the checks, so the lambda that captures the local
    // list does not outlive this test.
    SetHelpOpener(previous);
    EXPECT_EQ(opened, QStringList({"config.htm", "language.htm"}));
}

TEST_F(ConfigDialogTest, OkStoresEveryValueWithPasswordsScrambledAndReopeningShowsThemPlain) {
    WriteSetting(kEmailPort, "465");  // an empty box must replace it, not leave it
    QDir().mkpath(homePath("exports"));
    {
        TConfigFRM form(nullptr);
        form.show();
        form.EDirExport->setText(homePath("exports"));
        form.EZone->setText("017");
        // GrpTheme button 2 is stored as THEME 3: the stored value is one more than the button id.
        form.GrpTheme->button(2)->click();
        // SMS warnings stay off: the account is kept all the same.
        form.EUserid->setText("ana silva");
        form.EPassword->setText("s3cr&t pw");
        form.ECellphones->setText("+351 910000000");
        form.ESmsGateway->setText("http://sms.example:8081");
        form.CB_SendEmail->click();
        form.EEmailHost->setText("mail.example");
        form.EEmailPort->clear();
        form.EEmailUserName->setText("alerts@station.test");
        form.EEmailPasswd->setText("mail pw");
        // Blank lines and surrounding spaces are dropped; the addresses are stored joined with ";
        // " and shown again one per line on reopening.
        form.EEMailTo->setPlainText("ops@x.test\n\n  boss@x.test \n");
        form.EEmailCaFile->setText("/etc/vandrelix/ca.pem");
        form.CB_RPCQueries->click();
        // A report-server port that is not a number is stored as the default 8080, not as typed.
        form.ERSPort->setText("abc");
        form.ERSUser->setText("reports");
        form.ERSPassword->setText("rpc pw");
        form.BTNOk->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }

    // Export and visual values are read from the INI store, and the account values through
    // ReadRegValue.
    EXPECT_EQ(ReadIniValue(skString, "EXPORT", "DIR").toString(), homePath("exports"));
    EXPECT_EQ(ReadIniValue(skString, "EXPORT", "ZONE").toString(), "017");
    EXPECT_EQ(ReadIniValue(skInteger, "VISUAL", "THEME").toInt(), 3);
    EXPECT_EQ(ReadRegValue(skString, "SMS", "USERID").toString(), "ana silva");
    EXPECT_FALSE(ReadRegValue(skBoolean, "SMS", "SENDSMS").toBool());
    EXPECT_EQ(ReadRegValue(skString, "SMS", "GATEWAY").toString(), "http://sms.example:8081");
    EXPECT_TRUE(ReadRegValue(skBoolean, "EMAIL", "SENDEMAIL").toBool());
    EXPECT_EQ(ReadRegValue(skString, "EMAIL", "PORT").toString(), "");
    EXPECT_EQ(ReadRegValue(skString, "EMAIL", "TO").toString(), "ops@x.test; boss@x.test");
    EXPECT_EQ(ReadRegValue(skString, "EMAIL", "CAFILE").toString(), "/etc/vandrelix/ca.pem");
    EXPECT_TRUE(ReadRegValue(skBoolean, "RPCSERVER", "ACTIVE").toBool());
    EXPECT_EQ(ReadRegValue(skString, "RPCSERVER", "PORT").toString(), "8080");
    EXPECT_EQ(ReadRegValue(skString, "RPCSERVER", "USER").toString(), "reports");
    const struct {
        const char* section;
        const char* key;
        const char* plain;
    } passwords[] = {{"SMS", "USERPASSWORD", "s3cr&t pw"},
                     {"EMAIL", "PASSWD", "mail pw"},
                     {"RPCSERVER", "PASSWORD", "rpc pw"}};
    // The raw machine-config file is searched for each plain password to show that no clear copy
    // is written beside the scrambled value.
    const QByteArray machineStore = readFile(machineConfigPath());
    for (const auto& p : passwords) {
        const QString stored = ReadRegValue(skString, p.section, p.key).toString();
        // The stored value equals ScramblePassword of the plain text, so scrambling the same text
        // gives the same result, and UnscramblePassword gives the text back.
        EXPECT_EQ(stored, ScramblePassword(p.plain)) << p.key;
        EXPECT_EQ(UnscramblePassword(stored), p.plain) << p.key;
        EXPECT_FALSE(machineStore.contains(p.plain)) << p.key;
    }

    // On reopening, the passwords appear unscrambled but in Password echo mode, and the SMS user
    // box is disabled because SMS sending was left off even though its account was stored.
    TConfigFRM again(nullptr);
    again.show();
    EXPECT_EQ(again.EPassword->text(), "s3cr&t pw");
    EXPECT_EQ(again.EPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(again.EEmailPasswd->text(), "mail pw");
    EXPECT_EQ(again.EEmailPasswd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(again.ERSPassword->text(), "rpc pw");
    EXPECT_EQ(again.ERSPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(again.GrpTheme->checkedId(), 2);
    EXPECT_EQ(again.EUserid->text(), "ana silva");
    EXPECT_FALSE(again.EUserid->isEnabled());
    EXPECT_EQ(again.EEMailTo->toPlainText(), "ops@x.test\nboss@x.test");
    EXPECT_EQ(again.ERSPort->text(), "8080");
    EXPECT_EQ(again.EEmailPort->text(), "");
}

TEST_F(ConfigDialogTest, AStoredThemeOutsideTheItemsIsKeptWhenNoneIsChosen) {
    WriteSetting(kVisualTheme, 7);
    TConfigFRM form(nullptr);
    form.show();
    // No button matches the stored 7, so nothing is checked (id -1), and OK with no choice must
    // write 7 back unchanged.
    EXPECT_EQ(form.GrpTheme->checkedId(), -1);
    form.BTNOk->click();
    EXPECT_EQ(ReadSetting(kVisualTheme).toInt(), 7);
}

TEST_F(ConfigDialogTest, CancelWritesNothingAndOkAppliesTheThemeAfterTheSettingsHook) {
    TMainFRM window;
    QSignalSpy applied(&window, &TMainFRM::settingsApplied);
    QAction* configurations = window.findChild<QAction*>("Configurations1");
    ASSERT_NE(configurations, nullptr);
    ASSERT_TRUE(configurations->isEnabled());
    // The tab colour under the theme in use before the dialog opens; it is compared again after
    // Cancel and at the hook.
    const QColor themeOne = Child<QTabWidget>(window, "PC_Main").palette().color(QPalette::Window);

    // The handler is set up before trigger(), which opens the dialog; it changes the theme, zone
    // and SMS box and then cancels.
    WhenOpen<TConfigFRM>([](TConfigFRM& form) {
        form.GrpTheme->button(3)->click();
        form.EZone->setText("999");
        form.CB_SendSMS->click();
        form.BTNCancel->click();
    });
    configurations->trigger();
    // After Cancel neither settings file exists at all, because the temporary home starts with
    // none.
    EXPECT_FALSE(QFile::exists(IniFilePath()));
    EXPECT_FALSE(QFile::exists(machineConfigPath()));
    EXPECT_EQ(Child<QTabWidget>(window, "PC_Main").palette().color(QPalette::Window), themeOne);
    EXPECT_EQ(applied.count(), 0);

    // The report server's hook sees the stored settings; the theme follows it.
    int themeAtHook = 0;
    QColor colourAtHook;
    // When settingsApplied fires, the stored theme is already 2 (button 1 plus one) while the tab
    // still has the old colour, which shows that the theme is applied only after the hook.
    QObject::connect(&window, &TMainFRM::settingsApplied, [&] {
        themeAtHook = ReadSetting(kVisualTheme).toInt();
        colourAtHook = Child<QTabWidget>(window, "PC_Main").palette().color(QPalette::Window);
    });
    WhenOpen<TConfigFRM>([](TConfigFRM& form) {
        form.GrpTheme->button(1)->click();
        form.BTNOk->click();
    });
    configurations->trigger();
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(themeAtHook, 2);
    EXPECT_EQ(colourAtHook, themeOne);
    // Both the main tab widget and the side panel take the gradient start colour of the chosen
    // theme.
    EXPECT_EQ(Child<QTabWidget>(window, "PC_Main").palette().color(QPalette::Window),
              themeOf(2).gradientStart);
    EXPECT_EQ(Child<QWidget>(window, "PSidePanel").palette().color(QPalette::Window),
              themeOf(2).gradientStart);
}

TEST_F(ConfigDialogTest, ASettingsStoreThatCannotBeWrittenKeepsTheDialogOpenWithTheValues) {
    // A plain file named blocker stands where the machine-config path expects a folder, so writing
    // the settings fails.
    writeFile(homePath("blocker"), "x");
    qputenv("VANDRELIX_MACHINE_CONFIG", homePath("blocker/VANDRELIX.conf").toUtf8());
    RecordingWindow window;
    TConfigFRM form(nullptr);
    form.show();
    form.EUserid->setText("ana");
    form.BTNOk->click();
    // The failed OK keeps the dialog open, not accepted, with the typed value, and shows exactly
    // one Error box whose text starts with the fixed prefix followed by the reason.
    EXPECT_TRUE(form.isVisible());
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.EUserid->text(), "ana");
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].caption, "Error");
    EXPECT_TRUE(window.boxes[0].text.startsWith("The settings could not be saved:\n"))
        << window.boxes[0].text.toStdString();
}

TEST_F(ConfigDialogTest, TestSmsAndCreditsReachTheGatewayWithTheTypedValuesAndSaveNothing) {
    const QString log = peerOutput("gateway.jsonl");
    ASSERT_TRUE(gateway_.start("sms_gateway_peer.py", {"--log", log, "--reply", "OK 12"}).isEmpty());
    // Stored settings that must not be used.
    WriteSetting(kSmsGateway, "http://127.0.0.1:" + QString::number(UnusedLocalPort()));
    WriteSetting(kSmsUserId, "stored-user");
    // The store's bytes are kept so that, at the end, the test can show that neither button saved
    // anything.
    const QByteArray storeBefore = readFile(machineConfigPath());
    RecordingWindow window;
    TConfigFRM form(nullptr);
    form.show();
    form.CB_SendSMS->click();
    form.EUserid->setText("ana silva");
    form.EPassword->setText("p+w d");
    form.ECellphones->setText("+351 910000000;+351 920000000");
    form.ESmsGateway->setText("http://127.0.0.1:" + QString::number(gateway_.port()));

    form.BTN_TestSMS->click();
    form.BTN_CheckCredits->click();

    std::vector<QJsonObject> requests;
    // The peer logs one JSON object per line; blank lines, such as the one after the final
    // newline, are skipped.
    for (const QByteArray& line : readFile(log).split('\n')) {
        if (!line.trimmed().isEmpty())
            requests.push_back(QJsonDocument::fromJson(line).object());
    }
    ASSERT_EQ(requests.size(), 2u);
    // A request's form is an array of [name, value] pairs, joined here as name=value in order, so
    // the plus sign and the space in the password can be compared exactly as typed.
    auto fields = [](const QJsonObject& request) {
        QStringList out;
        for (const QJsonValue& pair : request["form"].toArray())
            out << pair.toArray()[0].toString() + "=" + pair.toArray()[1].toString();
        return out;
    };
    EXPECT_EQ(requests[0]["method"].toString(), "POST");
    EXPECT_EQ(fields(requests[0]),
              QStringList({"userid=ana silva", "password=p+w d", "to=+351 910000000;+351 920000000",
                           QString("msg=") + kTestMessage}));
    EXPECT_EQ(requests[1]["method"].toString(), "GET");
    // The credits query is a GET to a fixed path that carries only the user and the password.
    EXPECT_TRUE(requests[1]["path"].toString().startsWith("/lkmsmsw4/SMSCredit.aspx?"));
    EXPECT_EQ(fields(requests[1]), QStringList({"userid=ana silva", "password=p+w d"}));

    ASSERT_EQ(window.boxes.size(), 2u);
    EXPECT_EQ(window.boxes[0].caption, "SMS result");
    EXPECT_EQ(window.boxes[0].text, "Message received by the SMS server:\n\rOK 12");
    EXPECT_EQ(window.boxes[1].caption, "SMS Credits");
    EXPECT_TRUE(window.messageTexts().contains("SMS sent to phones (OK 12): +351 910000000;+351 920000000"))
        << window.messageTexts().join(" | ").toStdString();
    EXPECT_EQ(readFile(machineConfigPath()), storeBefore);
}

TEST_F(ConfigDialogTest, TestEmailReachesTheMailServerWithTheTypedValuesOverStartTls) {
    // A non-empty error() means the localhost certificate and key could not be made.
    TestCertificates certificates;
    ASSERT_TRUE(certificates.error().isEmpty()) << certificates.error().toStdString();
    const QString out = peerOutput("smtp");
    ASSERT_TRUE(smtp_
                    .start("smtp_peer.py", {"--out", out, "--cert", certificates.cert("localhost"), "--key",
                                            certificates.key("localhost"), "--user", "alerts@station.test",
                                            "--password", "mail pw"})
                    .isEmpty());
    RecordingWindow window;
    TConfigFRM form(nullptr);
    form.show();
    form.CB_SendEmail->click();
    form.EEmailHost->setText("127.0.0.1");
    form.EEmailPort->setText(QString::number(smtp_.port()));
    form.EEmailUserName->setText("alerts@station.test");
    form.EEmailPasswd->setText("mail pw");
    form.EEMailTo->setPlainText("ops@x.test\nboss@x.test");
    // The server's certificate is trusted only through the file as typed: nothing is stored.
    form.EEmailCaFile->setText(certificates.cert("localhost"));

    form.BTN_TestEmail->click();

    // An empty message list means no error was reported, and the override cursor is gone once the
    // send returns.
    EXPECT_TRUE(window.messages.empty()) << window.messageTexts().join(" | ").toStdString();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The SMTP peer writes the envelope of each message to msg-N.json and the raw message to
    // msg-N.eml; a msg-2 file would mean a second send.
    const QJsonObject envelope = QJsonDocument::fromJson(readFile(out + "/msg-1.json")).object();
    ASSERT_FALSE(envelope.isEmpty()) << "no message arrived";
    EXPECT_TRUE(envelope["tls"].toBool());
    EXPECT_TRUE(envelope["authenticated"].toBool());
    EXPECT_EQ(envelope["rcpt_tos"].toArray().toVariantList(), QVariantList({"ops@x.test", "boss@x.test"}));
    EXPECT_EQ(envelope["subject"].toString(), "Halvern Vandrelix - Test");
    const QByteArray message = readFile(out + "/msg-1.eml");
    // The body after the blank CRLF line that ends the headers is exactly the test message
    // followed by CRLF.
    EXPECT_TRUE(message.endsWith(QByteArray("\r\n\r\n") + kTestMessage + "\r\n")) << message.toStdString();
    EXPECT_FALSE(QFile::exists(out + "/msg-2.json"));
    EXPECT_FALSE(QFile::exists(machineConfigPath()));
}

TEST_F(ConfigDialogTest, TestEmailTakesThePortBoxAsANumberElse587UnderTheHourglass) {
    struct Call {
        QString host;
        int port;
        QString addressees;
        std::optional<QString> caFile;
        bool busy;
    };
    std::vector<Call> calls;
    TConfigFRM form(nullptr);
    form.show();
    // The stub records host, port, addressees, CA file and whether a wait cursor is up during the
    // call, instead of sending anything.
    form.AlertClients.sendEmail = [&](const QString& host, int port, const QString&, const QString&,
                                      const QString& addressees, const QString&, const QString&,
                                      const std::optional<QString>& caFile) {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        calls.push_back({host, port, addressees, caFile, cursor && cursor->shape() == Qt::WaitCursor});
        return -1;
    };
    form.CB_SendEmail->click();
    form.EEmailHost->setText("mail.example");
    form.EEMailTo->setPlainText("ops@x.test");
    const struct {
        const char* box;
        int port;
    } cases[] = {{"", 587}, {"2525", 2525}, {"abc", 587}, {"99999", 587}};
    for (const auto& c : cases) {
        form.EEmailPort->setText(c.box);
        form.BTN_TestEmail->click();
    }
    ASSERT_EQ(calls.size(), std::size(cases));
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(cases[i].box);
        EXPECT_EQ(calls[i].port, cases[i].port);
        EXPECT_EQ(calls[i].host, "mail.example");
        EXPECT_EQ(calls[i].addressees, "ops@x.test");
        // An empty CA box is passed as an engaged optional that holds an empty string, not as
        // nullopt.
        EXPECT_EQ(calls[i].caFile, std::optional<QString>(""));
        EXPECT_TRUE(calls[i].busy);
    }
    // The wait cursor is removed after every call, and no settings file appears.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(QFile::exists(machineConfigPath()));
}

TEST_F(ConfigDialogTest, FolderBrowserStartsAtTheTypedFolderAndTakesAnExistingChoice) {
    QDir().mkpath(homePath("exports/a"));
    QDir().mkpath(homePath("exports/b"));
    TConfigFRM form(nullptr);
    form.show();
    form.EDirExport->setText(homePath("exports/a"));

    // The dialog must open in directory mode at the folder typed in the box; the handler then
    // moves it to folder b and accepts.
    WhenOpen<QFileDialog>([this](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select the working directory:");
        EXPECT_EQ(QDir(dialog.directory()).absolutePath(), QDir(homePath("exports/a")).absolutePath());
        EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
        dialog.setDirectory(homePath("exports/b"));
        static_cast<QDialog&>(dialog).accept();  // as the dialog's own Choose button does
    });
    form.SBExportDir->click();
    EXPECT_EQ(QDir(form.EDirExport->text()).absolutePath(), QDir(homePath("exports/b")).absolutePath());

    // A rejected dialog leaves the box at the earlier choice, b.
    WhenOpen<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
    form.SBExportDir->click();
    EXPECT_EQ(QDir(form.EDirExport->text()).absolutePath(), QDir(homePath("exports/b")).absolutePath());
}

// The dialog and the language picker on a station with its database: what their OK changes is on record.
class SettingsAuditTest : public DataModuleTest {
  protected:
    // Returns the audit rows as (what, old value, new value) in insertion order.
    QList<QStringList> entries() const {
        QList<QStringList> result;
        for (const QVariantList& row : rows("select what, oldvalue, newvalue from audit_trail order by id"))
            result << QStringList{row[0].toString(), row[1].toString(), row[2].toString()};
        return result;
    }
};

TEST_F(SettingsAuditTest, OkRecordsOnlyTheSettingsItChangedAndNoPassword) {
    WriteSetting(kSmsPhones, "+351 910000000");
    WriteSetting(kSmsPassword, "old pw");
    QFile::remove(homePath("vandrelix.dic"));
    // The shipped dictionary replaces any dictionary in the home, so the main window has PT-PT to
    // offer in the picker.
    ASSERT_TRUE(QFile::copy(SHIPPED_DICTIONARY, homePath("vandrelix.dic")));
    startDataModule();
    {
        TConfigFRM form(nullptr);
        form.show();
        form.ECellphones->setText("+351 910000001");
        form.EPassword->setText("n3w pw");
        form.BTNOk->click();
        ASSERT_EQ(form.result(), QDialog::Accepted);
    }
    {
        TConfigFRM form(nullptr);
        form.show();
        form.EEmailHost->setText("mail.example");
        form.BTNCancel->click();
    }
    // Only the two settings that changed are recorded, the password first with "(hidden)" as both
    // values; the cancelled dialog adds no row for the e-mail host.
    EXPECT_EQ(entries(),
              (QList<QStringList>{{"Setting SMS_USERPASSWORD", "(hidden)", "(hidden)"},
                                  {"Setting SMS_CELLPHONES", "+351 910000000", "+351 910000001"}}));
    // No row holds any text containing "pw", so neither the old nor the new password reached the
    // table.
    EXPECT_EQ(rows("select * from audit_trail where oldvalue like '%pw%' or newvalue like '%pw%'").size(), 0);

    // The language picker's choice, through the main window.
    WriteSetting(kLanguageIndex, "EN-GB");
    TMainFRM window(station.get());
    RecordingWindow boxes;
    WhenOpen<TPickLanguageFRM>([&window](TPickLanguageFRM& form) {
        // The row is found from the translator's own language list, so the test does not depend on
        // the order of that list.
        form.ListBox->setCurrentRow(
            Child<TKelTranslator>(window, "Translator").Dictionary()->GetLanguages().indexOf("PT-PT"));
        form.BTNOk->click();
    });
    // The menu action opens the language picker; the stored choice and its audit row are checked
    // after it closes.
    window.findChild<QAction*>("Lingua1")->trigger();
    ASSERT_EQ(ReadSetting(kLanguageIndex).toString(), "PT-PT");
    EXPECT_TRUE(entries().contains(QStringList({"Setting LANGUAGE_LANGINDEX", "EN-GB", "PT-PT"})))
        << entries().size();
}

}  // namespace

namespace {

TEST_F(ConfigDialogTest, AlarmRulesAndSecondListsAreLoadedSavedAndMinutesMustBeWhole) {
    RecordingWindow window;
    {
        TConfigFRM form(nullptr);
        form.show();
        // The defaults: silence after 30 minutes, no delay, no second warning.
        EXPECT_EQ(form.ESilentMinutes->text(), "30");
        EXPECT_EQ(form.EDelayMinutes->text(), "0");
        EXPECT_EQ(form.EEscalateMinutes->text(), "0");
        EXPECT_FALSE(form.CB_AlarmSound->isChecked()) << "the alarm sound is off until asked for";
        form.CB_AlarmSound->setChecked(true);
        form.ECellphones2->setText("+351 920000000");
        form.EEMailTo2->setPlainText("chefe@x.test\nqualidade@x.test");
        form.ESilentMinutes->setText("45");
        form.EDelayMinutes->setText("");
        form.EEscalateMinutes->setText("20");
        form.BTNOk->click();
        // An empty minute box is refused with the Alarms page in front and nothing stored.
        EXPECT_EQ(form.result(), QDialog::Rejected);
        ASSERT_EQ(window.boxes.size(), 1u);
        EXPECT_EQ(window.boxes[0].text, "Enter the minutes as a whole number, 0 or more.");
        EXPECT_EQ(form.PC_Config->currentWidget(), form.TS_Alarms);
        // Nothing was stored: the silent minutes still read empty, not 45.
        EXPECT_EQ(ReadRegValue(skString, "ALARM", "SILENT_MINUTES").toString(), "");
        form.EDelayMinutes->setText("2");
        form.BTNOk->click();
        EXPECT_EQ(form.result(), QDialog::Accepted);
    }
    EXPECT_EQ(ReadSetting(kAlarmSilentMinutes).toInt(), 45);
    EXPECT_EQ(ReadSetting(kAlarmDelayMinutes).toInt(), 2);
    EXPECT_EQ(ReadSetting(kAlarmEscalateMinutes).toInt(), 20);
    EXPECT_TRUE(ReadSetting(kAlarmSound).toBool());
    EXPECT_EQ(ReadSetting(kSmsPhones2).toString(), "+351 920000000");
    // The second e-mail list is stored joined with "; ", like the first one.
    EXPECT_EQ(ReadSetting(kEmailTo2).toString(), "chefe@x.test; qualidade@x.test");

    TConfigFRM again(nullptr);
    again.show();
    EXPECT_EQ(again.ESilentMinutes->text(), "45");
    EXPECT_TRUE(again.CB_AlarmSound->isChecked());
    EXPECT_EQ(again.EEMailTo2->toPlainText(), "chefe@x.test\nqualidade@x.test");
    EXPECT_EQ(again.ECellphones2->text(), "+351 920000000");
    // A digit box takes no sign: "-5" cannot even be typed.
    again.EDelayMinutes->clear();
    QTest::keyClicks(again.EDelayMinutes, "-5");
    EXPECT_EQ(again.EDelayMinutes->text(), "5");
}

}  // namespace
