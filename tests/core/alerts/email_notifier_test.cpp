/*
 * Tests SendEmail against a scripted SMTP peer process, and the port parser EmailPortFromSetting.
 * Each test starts the peer with SmtpOptions, sometimes stores settings with WriteRegValue, then
 * calls SendEmail with explicit arguments or with empty ones that make it read the settings. It
 * then checks three things: the return code (0 delivered, -1 failed, -4 switched off, as the tests
 * expect), the entries caught by a RecordingWindow, and what the peer left in its events.log and
 * msg-N files. Test certificates are made once per suite and shared by every test, and TearDown
 * stops the peer before the temporary home goes away.
 */
#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <memory>

#include "core/alerts/email_notifier.h"
#include "core/foundation/add_message.h"
#include "core/foundation/process_flags.h"
#include "core/foundation/settings.h"
#include "support/peer_process.h"
#include "support/recording_window.h"
#include "support/temp_home.h"
#include "support/test_certificates.h"

using namespace std::chrono_literals;

namespace {

// kSendError is the whole entry for failures before any SMTP exchange. The detailed form is only a
// prefix, followed by the server's reply or a reason of the sender's own.
const char kSendError[] = "Error while trying to send email.";
const char kSendErrorWithDetail[] = "Error while trying to send email. Error: ";

// Surrounding blanks are accepted (" 25 " gives 25). Everything else falls back to 587: an empty
// or non-numeric text, trailing letters, a decimal, zero, a negative number, or a value out of
// range such as 70000.
TEST(EmailPortSetting, WholeNumbersInRangeElse587) {
    const struct {
        const char* text;
        int port;
    } cases[] = {{"465", 465},   {" 25 ", 25}, {"587", 587}, {"", 587},    {"abc", 587},
                 {"12abc", 587}, {"2.5", 587}, {"0", 587},   {"-25", 587}, {"70000", 587}};
    for (const auto& c : cases)
        EXPECT_EQ(EmailPortFromSetting(c.text), c.port) << '"' << c.text << '"';
}

// Each field becomes a command-line flag for the peer in startSmtp. A default-constructed value
// gives a plain server with no TLS and no login that accepts every addressee.
struct SmtpOptions {
    QString certificate = {};  // empty: no STARTTLS
    QString user = {};         // set: a login is required, with this user and password only
    QString password = {};
    // Passes --auth-without-tls, for the test that checks credentials stay unsent over a
    // connection that was never encrypted.
    bool authWithoutTls = false;
    // Each address is passed as --reject-rcpt; the refusal test expects a 550 reply for it.
    QStringList rejectedAddressees = {};
};

// One message as the peer stored it: the JSON summary from msg-N.json, and the raw msg-N.eml split
// into headers and body.
struct ReceivedMail {
    QJsonObject envelope;  // mail_from, rcpt_tos, tls, authenticated, decoded subject/from/to
    QByteArray headers;
    QByteArray body;
};

class EmailTest : public TempHomeTest {
  protected:
    // Shared by every test in the suite. startSmtp and trust check error() first, so a failed
    // generation fails the test with its reason instead of handing out empty paths.
    static void SetUpTestSuite() { certificates_ = std::make_unique<TestCertificates>(); }
    static void TearDownTestSuite() { certificates_.reset(); }

    // The peer is stopped before TempHomeTest::TearDown so it no longer writes into outFolder. The
    // timeouts are reset because the silent-peer case shortens them.
    void TearDown() override {
        smtp_.stop();
        SetNetworkTimeoutsForTesting(0ms, 0ms);
        TempHomeTest::TearDown();
    }

    // Uses ASSERT inside a helper, which only returns from the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void startSmtp(const SmtpOptions& options) {
        QStringList arguments{"--out", outFolder()};
        if (!options.certificate.isEmpty()) {
            ASSERT_TRUE(certificates_->error().isEmpty()) << certificates_->error().toStdString();
            arguments << "--cert" << certificates_->cert(options.certificate) << "--key"
                      << certificates_->key(options.certificate);
        }
        if (!options.user.isEmpty())
            arguments << "--user" << options.user << "--password" << options.password;
        if (options.authWithoutTls)
            arguments << "--auth-without-tls";
        for (const QString& address : options.rejectedAddressees)
            arguments << "--reject-rcpt" << address;
        // An empty string means the peer started; otherwise it holds the reason it did not.
        const QString error = smtp_.start("smtp_peer.py", arguments);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    // Stores the certificate as EMAIL/CAFILE for the sender to verify the server against. Without
    // this step the peer's certificate stays untrusted, which is exactly the untrusted_certificate
    // case.
    void trust(const QString& certificate) {
        ASSERT_TRUE(certificates_->error().isEmpty()) << certificates_->error().toStdString();
        WriteRegValue(skString, "EMAIL", "CAFILE", certificates_->cert(certificate));
    }

    QString outFolder() const { return homePath("smtp"); }
    QStringList serverEvents() const {
        return QString::fromUtf8(readFile(outFolder() + "/events.log")).split('\n', Qt::SkipEmptyParts);
    }
    // Reads msg-1, msg-2 and so on until the first missing .json, and splits each .eml at its
    // first blank line. For "A: b\r\n\r\nhi" the split is 4, so headers are "A: b\r\n" and body is
    // "hi". Headers keep their last CRLF so a header can be searched as "\r\nName:", except on the
    // first line.
    std::vector<ReceivedMail> receivedMail() const {
        std::vector<ReceivedMail> mail;
        for (int n = 1; QFile::exists(outFolder() + QString("/msg-%1.json").arg(n)); ++n) {
            const QByteArray raw = readFile(outFolder() + QString("/msg-%1.eml").arg(n));
            const qsizetype split = raw.indexOf("\r\n\r\n");
            mail.push_back(
                {QJsonDocument::fromJson(readFile(outFolder() + QString("/msg-%1.json").arg(n))).object(),
                 raw.left(split + 2), split < 0 ? QByteArray() : raw.mid(split + 4)});
        }
        return mail;
    }

    // Sets both the stored switch and the in-process flag, so the log is on for this run whatever
    // the sender reads.
    void enableDebugLog() {
        WriteRegValue(skBoolean, "DEBUG", "APP", true);  // DEBUG_APP, kept beside the other settings
        DebugEnabled = true;
    }
    QString debugLog() const { return QString::fromUtf8(readFile(homePath("debug.txt"))); }

    static inline std::unique_ptr<TestCertificates> certificates_;
    PeerProcess smtp_;
};

// A value that is not an array yields an empty list.
QStringList ToStrings(const QJsonValue& array) {
    QStringList out;
    for (const QJsonValue& value : array.toArray())
        out << value.toString();
    return out;
}

// The addressee list mixes commas, semicolons and blanks and ends in separators, yet exactly three
// addressees are expected. The body's LF, CRLF and lone CR all arrive as CRLF, with a final CRLF
// added. The line starting with a dot arrives as typed, so the SMTP dot handling round-trips.
TEST_F(EmailTest, DeliversThePlainTextMessageToEveryAddressee) {
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startSmtp({}));
    // A non-ASCII subject must come back equal once the peer decodes it, even though every header
    // byte must stay 7-bit.
    const QString subject = QString::fromUtf8(
        "Sensor 3 \xE2\x80\x94 temp\xC3\xA9rature 31,5 \xC2\xB0"
        "C au-dessus de la limite haute");

    EXPECT_EQ(
        SendEmail("127.0.0.1", smtp_.port(), "", "", " a@x.test, b@x.test;c@x.test ; ", subject,
                  QString::fromUtf8("Line 1\nLine 2\r\nLine 3\rLine 4\n.dot line\n\nd\xC3\xA9j\xC3\xA0")),
        0);

    EXPECT_TRUE(window.messages.empty()) << window.messageTexts().join(" | ").toStdString();
    const auto mail = receivedMail();
    ASSERT_EQ(mail.size(), 1u);
    // The expected sender domain mirrors the host name, with localhost standing in when the host
    // name is empty.
    QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        host = "localhost";
    const QStringList addressees{"a@x.test", "b@x.test", "c@x.test"};
    EXPECT_EQ(mail[0].envelope["mail_from"].toString(), "Vandrelix@" + host);
    EXPECT_EQ(ToStrings(mail[0].envelope["rcpt_tos"]), addressees);
    EXPECT_EQ(ToStrings(mail[0].envelope["to"]), addressees);
    EXPECT_EQ(mail[0].envelope["subject"].toString(), subject);
    EXPECT_TRUE(mail[0].envelope["from"].toString().contains("Vandrelix@" + host));
    EXPECT_FALSE(mail[0].envelope["tls"].toBool());
    EXPECT_EQ(mail[0].body,
              "Line 1\r\nLine 2\r\nLine 3\r\nLine 4\r\n.dot line\r\n\r\nd\xC3\xA9j\xC3\xA0\r\n");
    EXPECT_TRUE(mail[0].headers.contains("\r\nContent-Type: text/plain; charset=UTF-8\r\n"))
        << mail[0].headers.toStdString();
    // Date may be the first header, which has no CRLF before it in the stored headers.
    EXPECT_TRUE(mail[0].headers.startsWith("Date: ") || mail[0].headers.contains("\r\nDate: "));
    EXPECT_TRUE(mail[0].headers.contains("\r\nMessage-ID: <"));
    for (const char c : mail[0].headers)
        ASSERT_LT(uchar(c), 128u) << "headers must be 7-bit: " << mail[0].headers.toStdString();
}

// Empty host, port 0 and empty addressees make SendEmail take everything from the stored settings.
// The password is stored in its scrambled form, and the envelope sender becomes the login name.
TEST_F(EmailTest, StoredSettingsLogInAfterStartTls) {
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(
        startSmtp({.certificate = "localhost", .user = "alerts@station.test", .password = "s3cret pw"}));
    ASSERT_NO_FATAL_FAILURE(trust("localhost"));
    WriteRegValue(skBoolean, "EMAIL", "SENDEMAIL", true);
    WriteRegValue(skString, "EMAIL", "HOST", "127.0.0.1");
    WriteRegValue(skString, "EMAIL", "PORT", QString::number(smtp_.port()));
    WriteRegValue(skString, "EMAIL", "USERNAME", "alerts@station.test");
    WriteRegValue(skString, "EMAIL", "PASSWD", ScramblePassword("s3cret pw"));
    WriteRegValue(skString, "EMAIL", "TO", "ops@x.test;night@x.test");

    EXPECT_EQ(SendEmail("", 0, "", "", "", "Alarm", "Temperature high"), 0);

    EXPECT_TRUE(window.messages.empty()) << window.messageTexts().join(" | ").toStdString();
    const auto mail = receivedMail();
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_TRUE(mail[0].envelope["tls"].toBool());
    EXPECT_TRUE(mail[0].envelope["authenticated"].toBool());
    EXPECT_EQ(mail[0].envelope["mail_from"].toString(), "alerts@station.test");
    EXPECT_EQ(ToStrings(mail[0].envelope["rcpt_tos"]), QStringList({"ops@x.test", "night@x.test"}));
    const QStringList events = serverEvents();
    EXPECT_TRUE(events.contains("LOGIN alerts@station.test accepted")) << events.join(" | ").toStdString();
    // Every AUTH event must be tagged tls=1, meaning the login only happened after STARTTLS.
    for (const QString& event : events) {
        if (event.startsWith("AUTH")) {
            EXPECT_TRUE(event.endsWith("tls=1")) << event.toStdString();
        }
    }
}

// The peer offers a login but no STARTTLS, so the sender connects and then gives up. It logs an
// entry mentioning the lack of encryption, and the peer records no AUTH or LOGIN event.
TEST_F(EmailTest, CredentialsAreNotSentWhenTheServerOffersNoStartTls) {
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startSmtp({.user = "u", .password = "pw", .authWithoutTls = true}));

    EXPECT_EQ(SendEmail("127.0.0.1", smtp_.port(), "u", "pw", "ops@x.test", "Alarm", "body"), -1);

    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].kind, mkInformation);
    EXPECT_TRUE(window.messages[0].text.startsWith(kSendErrorWithDetail))
        << window.messages[0].text.toStdString();
    EXPECT_TRUE(window.messages[0].text.contains("no encryption")) << window.messages[0].text.toStdString();
    const QStringList events = serverEvents();
    EXPECT_TRUE(events.contains("CONNECT"));
    EXPECT_TRUE(events.filter("AUTH").isEmpty() && events.filter("LOGIN").isEmpty())
        << events.join(" | ").toStdString();
    EXPECT_TRUE(receivedMail().empty());
}

// With no user the missing STARTTLS is acceptable, and the message goes through unauthenticated.
TEST_F(EmailTest, WithoutCredentialsAServerWithoutStartTlsStillGetsTheMessage) {
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startSmtp({}));

    EXPECT_EQ(SendEmail("127.0.0.1", smtp_.port(), "", "", "ops@x.test", "Alarm", "body"), 0);

    EXPECT_TRUE(window.messages.empty());
    ASSERT_EQ(receivedMail().size(), 1u);
    EXPECT_FALSE(receivedMail()[0].envelope["authenticated"].toBool());
}

// A refusal during the conversation: one Information entry carrying the server's own reply.
struct RefusalCase {
    const char* name;
    const char* password;
    const char* addressees;
    const char* serverText;
};

// Lets gtest print the case name in failure output instead of the struct's raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class EmailRefusal : public EmailTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(EmailRefusal, ShowsTheServersReplyAndSendsNothing) {
    const RefusalCase& c = GetParam();
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startSmtp(
        {.certificate = "localhost", .user = "u", .password = "pw", .rejectedAddressees = {"bad@x.test"}}));
    ASSERT_NO_FATAL_FAILURE(trust("localhost"));

    EXPECT_EQ(SendEmail("127.0.0.1", smtp_.port(), "u", c.password, c.addressees, "Alarm", "body"), -1);

    ASSERT_EQ(window.messages.size(), 1u) << window.messageTexts().join(" | ").toStdString();
    EXPECT_EQ(window.messages[0].kind, mkInformation);
    EXPECT_TRUE(window.messages[0].text.startsWith(kSendErrorWithDetail))
        << window.messages[0].text.toStdString();
    EXPECT_TRUE(window.messages[0].text.contains(c.serverText)) << window.messages[0].text.toStdString();
    EXPECT_TRUE(receivedMail().empty());
}

// The last argument names each instance after its name field, e.g.
// Server/EmailRefusal.ShowsTheServersReplyAndSendsNothing/wrong_password.
INSTANTIATE_TEST_SUITE_P(Server, EmailRefusal,
                         ::testing::Values(RefusalCase{"wrong_password", "wrong", "ok@x.test",
                                                       "535 5.7.8 Authentication credentials invalid"},
                                           RefusalCase{"rejected_addressee", "pw", "ok@x.test; bad@x.test",
                                                       "550 5.1.1 <bad@x.test>: Recipient address rejected"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Failures before the conversation: the plain entry, on screen and in the debug log.
enum class Unreachable {
    // The server's certificate is never stored as CAFILE.
    UntrustedCertificate,
    // The certificate is trusted but was issued for a name other than the host connected to.
    CertificateForAnotherHost,
    NothingListening,
    EmptyHost,
    // Accepts the connection and never answers.
    SilentPeer
};

struct UnreachableCase {
    const char* name;
    Unreachable how;
};

void PrintTo(const UnreachableCase& c, std::ostream* os) {
    *os << c.name;
}

class EmailUnreachable : public EmailTest, public ::testing::WithParamInterface<UnreachableCase> {};

// All five cases fail before any reply is read. Each leaves exactly the bare kSendError, with no
// detail, on screen and in the debug log.
TEST_P(EmailUnreachable, ReportsThePlainErrorAndSendsNothing) {
    RecordingWindow window;
    enableDebugLog();
    PeerProcess silent;
    QString host = "127.0.0.1";
    quint16 port = 0;
    switch (GetParam().how) {
        case Unreachable::UntrustedCertificate:
            ASSERT_NO_FATAL_FAILURE(startSmtp({.certificate = "localhost"}));
            port = smtp_.port();
            break;
        case Unreachable::CertificateForAnotherHost:
            ASSERT_NO_FATAL_FAILURE(startSmtp({.certificate = "elsewhere"}));
            ASSERT_NO_FATAL_FAILURE(trust("elsewhere"));
            port = smtp_.port();
            break;
        case Unreachable::NothingListening:
            port = UnusedLocalPort();
            break;
        case Unreachable::EmptyHost:
            ASSERT_NO_FATAL_FAILURE(startSmtp({}));
            // A peer is listening on the port, so only the empty host can make this send fail.
            host = "";
            port = smtp_.port();
            break;
        case Unreachable::SilentPeer: {
            const QString error = silent.start("silent_peer.py", {});
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            port = silent.port();
            // Shortened so waiting on the silent peer ends within seconds; TearDown resets them.
            SetNetworkTimeoutsForTesting(500ms, 1500ms);
            break;
        }
    }

    EXPECT_EQ(SendEmail(host, port, "", "", "ops@x.test", "Alarm", "body"), -1);

    ASSERT_EQ(window.messages.size(), 1u) << window.messageTexts().join(" | ").toStdString();
    EXPECT_EQ(window.messages[0].kind, mkInformation);
    EXPECT_EQ(window.messages[0].text, kSendError);
    EXPECT_TRUE(debugLog().contains(kSendError)) << debugLog().toStdString();
    EXPECT_TRUE(receivedMail().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Connect, EmailUnreachable,
    ::testing::Values(UnreachableCase{"untrusted_certificate", Unreachable::UntrustedCertificate},
                      UnreachableCase{"certificate_for_another_host", Unreachable::CertificateForAnotherHost},
                      UnreachableCase{"nothing_listening", Unreachable::NothingListening},
                      UnreachableCase{"empty_host", Unreachable::EmptyHost},
                      UnreachableCase{"silent_peer_times_out", Unreachable::SilentPeer}),
    [](const auto& info) { return std::string(info.param.name); });

// A line break in an addressee would start a header of its own (or an SMTP command): such a list is
// refused before any connection, whether typed or stored.
TEST_F(EmailTest, AddresseeWithALineBreakIsRefusedAndNothingIsSent) {
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startSmtp({}));
    // Covers a CRLF, a lone LF after a semicolon list, a lone CR that would form an RCPT command,
    // and an LF kept in the stored TO setting.
    const struct {
        const char* name;
        const char* addressees;
        bool stored;
    } cases[] = {
        {"crlf_header", "ops@x.test\r\nBcc: evil@x.test", false},
        {"lf_header", "ops@x.test; night@x.test\nBcc: evil@x.test", false},
        {"cr_command", "ops@x.test\rRCPT TO:<evil@x.test>", false},
        {"stored_lf", "ops@x.test,\nBcc: evil@x.test", true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.messages.clear();
        int result = 0;
        if (c.stored) {
            WriteRegValue(skBoolean, "EMAIL", "SENDEMAIL", true);
            WriteRegValue(skString, "EMAIL", "HOST", "127.0.0.1");
            WriteRegValue(skString, "EMAIL", "PORT", QString::number(smtp_.port()));
            WriteRegValue(skString, "EMAIL", "TO", c.addressees);
            // Confirms the line break survived storage, so the stored case really sends a stored
            // LF.
            ASSERT_EQ(ReadRegValue(skString, "EMAIL", "TO").toString(), c.addressees);
            result = SendEmail("", 0, "", "", "", "Alarm", "body");
        } else {
            result = SendEmail("127.0.0.1", smtp_.port(), "", "", c.addressees, "Alarm", "body");
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(window.messageTexts(),
                  QStringList{QString(kSendErrorWithDetail) +
                              "an addressee holds a line break (CR or LF); nothing was sent."});
        for (const auto& message : window.messages)
            EXPECT_EQ(message.kind, mkInformation);
    }
    // No event at all, not even CONNECT: every refusal happened before connecting.
    EXPECT_TRUE(serverEvents().isEmpty()) << serverEvents().join(" | ").toStdString();
    EXPECT_TRUE(receivedMail().empty());
}

// SENDEMAIL absent and SENDEMAIL false both return -4, even with host, port and addressee stored.
// Nothing connects, nothing is shown, and nothing reaches the debug log although it is enabled.
TEST_F(EmailTest, SwitchedOffConnectsToNobody) {
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startSmtp({}));
    enableDebugLog();
    WriteRegValue(skString, "EMAIL", "HOST", "127.0.0.1");
    WriteRegValue(skString, "EMAIL", "PORT", QString::number(smtp_.port()));
    WriteRegValue(skString, "EMAIL", "TO", "ops@x.test");

    EXPECT_EQ(SendEmail("", 0, "", "", "", "Alarm", "body"), -4);  // SENDEMAIL absent: off by default
    WriteRegValue(skBoolean, "EMAIL", "SENDEMAIL", false);
    EXPECT_EQ(SendEmail("", 0, "", "", "", "Alarm", "body"), -4);

    EXPECT_TRUE(serverEvents().isEmpty()) << serverEvents().join(" | ").toStdString();
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(debugLog().isEmpty());
}

TEST_F(EmailTest, PasswordAppearsInNoLog) {
    const QString password = "Zq9 pw+%";
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startSmtp({.certificate = "localhost", .user = "u", .password = password}));
    ASSERT_NO_FATAL_FAILURE(trust("localhost"));
    enableDebugLog();
    ServiceRole = true;  // on-screen kinds then reach standard error as well
    ::testing::internal::CaptureStderr();

    // A refused login, a delivery and an unreachable port, so the password passes through failure,
    // success and connect-error paths. Only the two failures are expected on screen.
    EXPECT_EQ(SendEmail("127.0.0.1", smtp_.port(), "u", password + "x", "ops@x.test", "Alarm", "body"), -1);
    EXPECT_EQ(SendEmail("127.0.0.1", smtp_.port(), "u", password, "ops@x.test", "Alarm", "body"), 0);
    EXPECT_EQ(SendEmail("127.0.0.1", UnusedLocalPort(), "u", password, "ops@x.test", "Alarm", "body"), -1);

    const QString standardError = QString::fromStdString(::testing::internal::GetCapturedStderr());
    // Proves the capture really caught the refusal, so an empty capture cannot make the leak
    // checks pass.
    EXPECT_TRUE(standardError.contains("535")) << standardError.toStdString();
    ASSERT_EQ(window.messages.size(), 2u);
    const QStringList logs = window.messageTexts() << debugLog() << standardError;
    for (const QString& log : logs) {
        // The password's first characters must not appear in any log in plain form.
        EXPECT_FALSE(log.contains("Zq9")) << log.toStdString();
        // Also rules out the base64 AUTH PLAIN credential for user u, the form in which the
        // password crosses the wire.
        EXPECT_FALSE(
            log.contains(QString::fromLatin1((QByteArray("\0u\0", 3) + password.toUtf8()).toBase64())))
            << log.toStdString();
    }
}

}  // namespace
