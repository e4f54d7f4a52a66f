/*
 * Tests the SMS gateway client (SendSMS, SendSMSToSecondList, CheckSMSCredits and EncodeSmsField)
 * against a local HTTP peer script. The peer logs every request as one JSON line and answers with
 * a chosen reply or status. startGateway starts the peer and writes the SMS GATEWAY setting to
 * point at it, so it must run before the call under test. recordedRequests then reads back what
 * actually went over the wire. A RecordingWindow captures the on-screen messages and boxes, and
 * the debug log and captured standard error show what else was written. TearDown stops the peer
 * and resets the network timeouts so that nothing carries into the next test.
 */
#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/alerts/sms_gateway.h"
#include "core/foundation/add_message.h"
#include "core/foundation/process_flags.h"
#include "core/foundation/settings.h"
#include "core/foundation/window_interface.h"
#include "support/peer_process.h"
#include "support/recording_window.h"
#include "support/temp_home.h"

using namespace std::chrono_literals;

namespace {

using Fields = QList<QPair<QString, QString>>;

// One request as the peer logged it. The body arrives base64-encoded in the log and is decoded
// here, so the bytes can be compared exactly.
struct GatewayRequest {
    QString method;
    QString path;
    QList<QPair<QString, QString>> headers;
    QByteArray body;
    Fields form;  // as the gateway's form reader parsed the body (or the query of a GET)

    // Matches header names case-insensitively and returns the first match, or an empty string when
    // the header is absent.
    QString header(const QString& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return QString();
    }
};

// The path every send request must hit, appended by the client to the base URL in the GATEWAY
// setting.
const char kSendPath[] = "/lkmsmsw4/sendsms.aspx";
// The start of the transport warning. The transport error text follows after the CRLF, which is
// why the tests check it with startsWith and contains.
const char kPostFailed[] = "Impossible to send SMS: error encountered during POST.\r\n";

class SmsGatewayTest : public TempHomeTest {
  protected:
    // Stops the peer before the timeouts are reset, so that timeouts shortened by one test do not
    // carry into the next.
    void TearDown() override {
        gateway_.stop();
        SetNetworkTimeoutsForTesting(0ms, 0ms);
        TempHomeTest::TearDown();
    }

    // Starts the HTTP peer with the given answer (and any of its other answering modes) and points the
    // station's gateway setting at it.
    void startGateway(const QString& reply, int status = 200, const QStringList& mode = {}) {
        // Any extra answering mode in `mode` is appended after the fixed log, reply and status
        // arguments. start returns an empty string on success.
        const QString error = gateway_.start(
            "sms_gateway_peer.py",
            QStringList{"--log", requestLog(), "--reply", reply, "--status", QString::number(status)} + mode);
        // A failed ASSERT only returns from this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test itself.
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        useGateway(gateway_.port());
    }
    void useGateway(quint16 port) {
        // Only the scheme, host and port are stored; the request paths come from the client.
        WriteRegValue(skString, "SMS", "GATEWAY", "http://127.0.0.1:" + QString::number(port));
    }

    QString requestLog() const { return homePath("gateway-requests.jsonl"); }

    // Returns one entry per logged request, in order, and an empty list when nothing was sent.
    // Blank lines, including the one after the final newline, are skipped. Headers and form fields
    // arrive as two-element arrays.
    std::vector<GatewayRequest> recordedRequests() const {
        std::vector<GatewayRequest> requests;
        for (const QByteArray& line : readFile(requestLog()).split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            GatewayRequest request{record["method"].toString(),
                                   record["path"].toString(),
                                   {},
                                   QByteArray::fromBase64(record["body"].toString().toLatin1()),
                                   {}};
            for (const QJsonValue& pair : record["headers"].toArray()) {
                request.headers.append({pair.toArray()[0].toString(), pair.toArray()[1].toString()});
            }
            for (const QJsonValue& pair : record["form"].toArray())
                request.form.append({pair.toArray()[0].toString(), pair.toArray()[1].toString()});
            requests.push_back(request);
        }
        return requests;
    }

    // Sets both the stored setting and the process flag, so logging is on whether the code reads
    // one or the other.
    void enableDebugLog() {
        WriteRegValue(skBoolean, "DEBUG", "APP", true);  // DEBUG_APP, kept beside the other settings
        DebugEnabled = true;
    }
    QString debugLog() const { return QString::fromUtf8(readFile(homePath("debug.txt"))); }

    PeerProcess gateway_;
};

// Both the POST and the credits GET must carry these four headers.
void ExpectGatewayHeaders(const GatewayRequest& request) {
    EXPECT_EQ(request.header("Accept-Charset"), "UTF-8");
    EXPECT_EQ(request.header("Accept-Encoding"), "UTF-8");
    EXPECT_EQ(request.header("Content-Encoding"), "UTF-8");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
}

struct EncodingCase {
    const char* name;
    const char* text;  // UTF-8
    const char* encoded;
};

// gtest prints only the case name for a failing parameter.
void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

class SmsFieldEncoding : public ::testing::TestWithParam<EncodingCase> {};

// Compares raw bytes, so the case of the hex digits and every byte that is kept as is both matter.
TEST_P(SmsFieldEncoding, EscapesExactlyTheListedBytes) {
    EXPECT_EQ(EncodeSmsField(QString::fromUtf8(GetParam().text)), QByteArray(GetParam().encoded));
}

// Escaped: the form separators, the listed characters, control bytes below 32, and every byte of
// multibyte UTF-8 text in uppercase hex. Kept as is: URL syntax characters and byte 0x7F. An empty
// field encodes to an empty field.
INSTANTIATE_TEST_SUITE_P(
    Fields, SmsFieldEncoding,
    ::testing::Values(EncodingCase{"form_separators_escaped", "a&b=c", "a%26b%3Dc"},
                      EncodingCase{"url_syntax_kept", "a/b?c:d;e@f,g", "a/b?c:d;e@f,g"},
                      EncodingCase{"listed_characters_escaped", " #%*+<>", "%20%23%25%2A%2B%3C%3E"},
                      EncodingCase{"control_bytes_escaped", "a\tb\r\n\x01", "a%09b%0D%0A%01"},
                      EncodingCase{"delete_is_not_below_32", "\x7f", "\x7f"},
                      EncodingCase{"utf8_bytes_upper_hex", "jo\xC3\xA3o \xE2\x82\xAC",
                                   "jo%C3%A3o%20%E2%82%AC"},
                      EncodingCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each field is encoded on its own, in the order userid, password, to, msg. In the phones value
// ';' is kept while '+' and space are escaped. With showResult false, success gives one
// information message and no box.
TEST_F(SmsGatewayTest, PostsTheAccountFieldsInTheirEncodingAndTheTextFormEncoded) {
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startGateway("OK"));

    EXPECT_EQ(SendSMS(QString::fromUtf8("jo\xC3\xA3o silva&co"), "p+w%d", "+39 333 1;+39 444",
                      QString::fromUtf8("T > 30 & rising\n+1 \xC2\xB0"
                                        "C"),
                      false),
              0);

    const auto requests = recordedRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, kSendPath);
    EXPECT_EQ(requests[0].body, QByteArray("userid=jo%C3%A3o%20silva%26co&password=p%2Bw%25d&"
                                           "to=%2B39%20333%201;%2B39%20444&"
                                           "msg=T%20%3E%2030%20%26%20rising%0A%2B1%20%C2%B0C"));
    ExpectGatewayHeaders(requests[0]);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].kind, mkInformation);
    EXPECT_EQ(window.messages[0].text, "SMS sent to phones (OK): +39 333 1;+39 444");
    EXPECT_TRUE(window.boxes.empty());
}

// The gateway reads a standard form: whatever the text holds, it arrives as one msg field, exactly as sent.
TEST_F(SmsGatewayTest, TextArrivesAsSentAndAddsNoField) {
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startGateway("OK"));
    // Each text tries to add or override form fields. The parsed form must still show exactly four
    // fields, with msg holding the whole text.
    const char* texts[] = {"T > 30 &to=999",
                           "&to=999&msg=spoofed",
                           "1+1 = 2, 100% & more",
                           "%41%2B+",
                           "Temp\xC3\xA9rature \xE2\x82\xAC \xF0\x9F\x8C\xA1 \xC3\xBC",
                           "line 1\r\nline 2\tend;=?#/"};

    for (const char* text : texts)
        EXPECT_EQ(SendSMS("user", "pw", "555", QString::fromUtf8(text), false), 0) << text;

    const auto requests = recordedRequests();
    ASSERT_EQ(requests.size(), std::size(texts));
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(
            requests[i].form,
            (Fields{
                {"userid", "user"}, {"password", "pw"}, {"to", "555"}, {"msg", QString::fromUtf8(texts[i])}}))
            << requests[i].body.toStdString();
    }
}

// `result` is the expected return value, and `entry` is the expected single information message.
struct ReplyCase {
    const char* name;
    const char* reply;
    int result;
    const char* entry;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class SmsGatewayReply : public SmsGatewayTest, public ::testing::WithParamInterface<ReplyCase> {};

// A reply confirms when its trimmed text contains "ok" in any case, so "token" confirms too.
// Trimming strips the surrounding CR, LF, tab, space and the 0x01 byte. Success and failure are
// both reported as information messages.
TEST_P(SmsGatewayReply, AnyOkInTheTrimmedReplyConfirms) {
    const ReplyCase& c = GetParam();
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startGateway(QString::fromUtf8(c.reply)));

    EXPECT_EQ(SendSMS("user", "pw", "555", "alarm", false), c.result);

    ASSERT_EQ(window.messages.size(), 1u) << window.messageTexts().join(" | ").toStdString();
    EXPECT_EQ(window.messages[0].kind, mkInformation);
    EXPECT_EQ(window.messages[0].text, QString::fromUtf8(c.entry));
}

// A failure shows the trimmed reply after the colon. An empty or all-blank reply leaves a blank
// after the separator, hence the two trailing spaces.
INSTANTIATE_TEST_SUITE_P(
    Replies, SmsGatewayReply,
    ::testing::Values(ReplyCase{"ok", "OK", 0, "SMS sent to phones (OK): 555"},
                      ReplyCase{"ok_inside_a_word", "token", 0, "SMS sent to phones (token): 555"},
                      ReplyCase{"trimmed_any_case", "\r\n \tOk: queued \x01\r\n", 0,
                                "SMS sent to phones (Ok: queued): 555"},
                      ReplyCase{"error", "ERROR", -1, "Error sending SMS to phones: ERROR"},
                      ReplyCase{"error_utf8",
                                " Cr\xC3\xA9"
                                "dit \xC3\xA9puis\xC3\xA9\n",
                                -1,
                                "Error sending SMS to phones: Cr\xC3\xA9"
                                "dit \xC3\xA9puis\xC3\xA9"},
                      ReplyCase{"empty_becomes_blank", "", -1, "Error sending SMS to phones:  "},
                      ReplyCase{"blanks_only", " \r\n ", -1, "Error sending SMS to phones:  "}),
    [](const auto& info) { return std::string(info.param.name); });

// How the POST could fail, and a word the transport error must carry.
enum class Failure { HttpErrorStatus, NothingListening, SilentPeer, DefaultGatewayUnresolvable };

struct FailureCase {
    const char* name;
    Failure failure;
    const char* detail;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class SmsGatewayFailure : public SmsGatewayTest, public ::testing::WithParamInterface<FailureCase> {};

// Every transport failure returns -1 and yields exactly two messages: a warning with the transport
// error, then the information entry with a blank reply.
TEST_P(SmsGatewayFailure, WarnsWithTheTransportErrorThenReportsTheBlankReply) {
    const FailureCase& c = GetParam();
    RecordingWindow window;
    PeerProcess silent;
    switch (c.failure) {
        case Failure::HttpErrorStatus:
            ASSERT_NO_FATAL_FAILURE(startGateway("OK", 500));
            break;
        case Failure::NothingListening:
            // A port with no listener, so the connection is refused.
            useGateway(UnusedLocalPort());
            break;
        case Failure::SilentPeer: {
            const QString error = silent.start("silent_peer.py", {});
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            useGateway(silent.port());
            // Short timeouts, so the silent peer runs into them within the test's run time.
            SetNetworkTimeoutsForTesting(500ms, 1500ms);
            break;
        }
        // No gateway is written, so the client uses its built-in default address, whose .invalid
        // domain never resolves.
        case Failure::DefaultGatewayUnresolvable:
            break;
    }

    EXPECT_EQ(SendSMS("user", "pw", "555", "alarm", false), -1);

    ASSERT_EQ(window.messages.size(), 2u) << window.messageTexts().join(" | ").toStdString();
    EXPECT_EQ(window.messages[0].kind, mkWarning);
    EXPECT_TRUE(window.messages[0].text.startsWith(kPostFailed)) << window.messages[0].text.toStdString();
    EXPECT_TRUE(window.messages[0].text.contains(c.detail, Qt::CaseInsensitive))
        << window.messages[0].text.toStdString();
    EXPECT_EQ(window.messages[1].kind, mkInformation);
    EXPECT_EQ(window.messages[1].text, "Error sending SMS to phones:  ");
}

// Each detail is a word that the transport warning must contain. With a 500 status, the body "OK"
// is ignored.
INSTANTIATE_TEST_SUITE_P(
    Transport, SmsGatewayFailure,
    ::testing::Values(FailureCase{"http_error_status_body_ignored", Failure::HttpErrorStatus, "500"},
                      FailureCase{"nothing_listening", Failure::NothingListening, "connect"},
                      FailureCase{"silent_peer_times_out", Failure::SilentPeer, "timed out"},
                      FailureCase{"default_gateway_address", Failure::DefaultGatewayUnresolvable,
                                  "sms-gateway.vandrelix.invalid"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmsGatewayTest, SwitchedOffSendsNothingAndLogsNothing) {
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startGateway("OK"));
    enableDebugLog();
    WriteRegValue(skString, "SMS", "USERID", "user");
    WriteRegValue(skString, "SMS", "CELLPHONES", "555");

    // Returns -4 whether SENDSMS is absent or false. Even with showResult true, nothing is
    // requested, shown or written to the debug log.
    EXPECT_EQ(SendSMS("", "", "", "alarm", true), -4);  // SENDSMS absent: off by default
    WriteRegValue(skBoolean, "SMS", "SENDSMS", false);
    EXPECT_EQ(SendSMS("", "", "", "alarm", true), -4);

    EXPECT_TRUE(recordedRequests().empty());
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_TRUE(debugLog().isEmpty()) << debugLog().toStdString();
}

// An empty user id switches to the stored account: the stored user id, the unscrambled stored
// password and the stored phones. The password and phones that were passed in are ignored. In the
// phones, the comma is kept and the space is escaped.
TEST_F(SmsGatewayTest, EmptyUserIdTakesTheStoredAccountWithItsScrambledPassword) {
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startGateway("OK"));
    WriteRegValue(skBoolean, "SMS", "SENDSMS", true);
    WriteRegValue(skString, "SMS", "USERID", "station 7");
    WriteRegValue(skString, "SMS", "USERPASSWORD", ScramblePassword("p w"));
    WriteRegValue(skString, "SMS", "CELLPHONES", "+39 111, +39 222");

    EXPECT_EQ(SendSMS("", "ignored", "ignored", "Alarm", false), 0);

    const auto requests = recordedRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "userid=station%207&password=p%20w&to=%2B39%20111,%20%2B39%20222&msg=Alarm");
    EXPECT_EQ(window.messageTexts(), QStringList{"SMS sent to phones (OK): +39 111, +39 222"});
}

// Values are judged after trimming. In the third case the empty user id takes the stored "stored"
// account, which brings the stored blank phones with it. Each case returns -1 with one warning and
// sends no request.
TEST_F(SmsGatewayTest, BlankUserIdOrPhonesIsAConfigurationErrorWithoutRequest) {
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startGateway("OK"));
    WriteRegValue(skBoolean, "SMS", "SENDSMS", true);
    WriteRegValue(skString, "SMS", "USERID", "stored");
    WriteRegValue(skString, "SMS", "CELLPHONES", "  ");
    const struct {
        const char* name;
        const char* user;
        const char* phones;
    } cases[] = {
        {"blank_user", "  ", "555"}, {"blank_phones", "user", " \t"}, {"stored_blank_phones", "", ""}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.messages.clear();
        EXPECT_EQ(SendSMS(c.user, "pw", c.phones, "alarm", true), -1);
        ASSERT_EQ(window.messages.size(), 1u);
        EXPECT_EQ(window.messages[0].kind, mkWarning);
        EXPECT_EQ(window.messages[0].text, "Impossible to send SMS: wrong SMS configurations!");
    }
    EXPECT_TRUE(recordedRequests().empty());
    EXPECT_TRUE(window.boxes.empty());
}

// The debug log receives copies of both outcomes, while the on-screen log keeps only the two
// original messages.
TEST_F(SmsGatewayTest, OutcomeIsCopiedToTheDebugLog) {
    RecordingWindow window;
    enableDebugLog();
    ASSERT_NO_FATAL_FAILURE(startGateway("OK"));
    EXPECT_EQ(SendSMS("user", "pw", "555", "alarm", false), 0);
    ASSERT_NO_FATAL_FAILURE(startGateway("ERROR"));
    EXPECT_EQ(SendSMS("user", "pw", "555", "alarm", false), -1);

    EXPECT_TRUE(debugLog().contains("SMS sent to phones (OK): 555")) << debugLog().toStdString();
    EXPECT_TRUE(debugLog().contains("Error sending SMS to phones: ERROR")) << debugLog().toStdString();
    EXPECT_EQ(window.messages.size(), 2u);  // the copies stay out of the on-screen log
}

// With showResult true, the box shows the trimmed reply after a fixed prefix ending in "\n\r".
TEST_F(SmsGatewayTest, ShowResultDisplaysTheTrimmedReply) {
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startGateway(" OK 1 sent\n"));

    EXPECT_EQ(SendSMS("user", "pw", "555", "alarm", true), 0);

    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, "Message received by the SMS server:\n\rOK 1 sent");
    EXPECT_EQ(window.boxes[0].caption, "SMS result");
    EXPECT_EQ(window.boxes[0].flags, MessageBox::IconInformation);
}

// Credits are asked for by GET, with the encoded user id and password in the query. The box shows
// the reply untrimmed, no message is logged and the call returns 0.
TEST_F(SmsGatewayTest, CreditsAreAskedByGetAndShownUntrimmed) {
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startGateway(" 42 credits\n"));

    EXPECT_EQ(CheckSMSCredits(QString::fromUtf8("jo\xC3\xA3o silva&co"), "p+w%d"), 0);

    const auto requests = recordedRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/lkmsmsw4/SMSCredit.aspx?userid=jo%C3%A3o%20silva%26co&password=p%2Bw%25d");
    ExpectGatewayHeaders(requests[0]);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, "Message received by the SMS server:\n\r 42 credits\n");
    EXPECT_EQ(window.boxes[0].caption, "SMS Credits");
    EXPECT_EQ(window.boxes[0].flags, MessageBox::IconInformation);
    EXPECT_TRUE(window.messages.empty());
}

// A blank user id only warns: no request, no box, and still a return of 0.
TEST_F(SmsGatewayTest, CreditsWithBlankUserIdWarnOnly) {
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startGateway("42"));

    EXPECT_EQ(CheckSMSCredits(" ", "pw"), 0);

    EXPECT_TRUE(recordedRequests().empty());
    EXPECT_TRUE(window.boxes.empty());
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].kind, mkWarning);
    EXPECT_EQ(window.messages[0].text, "Impossible to check SMS credits: bad user id!");
}

// The warning text says POST although the credits request is a GET. The box still appears, with a
// blank reply.
TEST_F(SmsGatewayTest, CreditsTransportErrorWarnsAndShowsABlankReply) {
    RecordingWindow window;
    useGateway(UnusedLocalPort());

    EXPECT_EQ(CheckSMSCredits("user", "pw"), 0);

    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].kind, mkWarning);
    EXPECT_TRUE(window.messages[0].text.startsWith(
        "Impossible to check SMS credits: error encountered during POST.\r\n"))
        << window.messages[0].text.toStdString();
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, "Message received by the SMS server:\n\r ");
    EXPECT_EQ(window.boxes[0].caption, "SMS Credits");
}

// Drives every path that could write the password (transport failure, credits query, error reply,
// success, echoed replies and the stored scrambled account) into all four sinks. Neither its plain
// prefix nor its encoded form may appear in any of them.
TEST_F(SmsGatewayTest, PasswordAppearsInNoLog) {
    const QString password = QString::fromUtf8(
        "Zq9 s\xC3\xA9"
        "cret+%");
    RecordingWindow window;
    enableDebugLog();
    ServiceRole = true;  // on-screen kinds then reach standard error as well
    ::testing::internal::CaptureStderr();

    useGateway(UnusedLocalPort());
    EXPECT_EQ(SendSMS("user", password, "555", "alarm", true), -1);
    EXPECT_EQ(CheckSMSCredits("user", password), 0);  // the password travels in the query here
    ASSERT_NO_FATAL_FAILURE(startGateway("ERROR"));
    EXPECT_EQ(SendSMS("user", password, "555", "alarm", true), -1);
    ASSERT_NO_FATAL_FAILURE(startGateway("OK"));
    EXPECT_EQ(SendSMS("user", password, "555", "alarm", true), 0);
    // A gateway that echoes the request puts the password, as it travelled and as it decoded it, into its
    // reply: given, stored, and in the query of the credits request.
    ASSERT_NO_FATAL_FAILURE(startGateway("", 200, {"--echo"}));
    EXPECT_EQ(SendSMS("user", password, "555", "alarm", true), -1);
    WriteRegValue(skBoolean, "SMS", "SENDSMS", true);
    WriteRegValue(skString, "SMS", "USERID", "user");
    WriteRegValue(skString, "SMS", "USERPASSWORD", ScramblePassword(password));
    WriteRegValue(skString, "SMS", "CELLPHONES", "555");
    EXPECT_EQ(SendSMS("", "", "", "alarm", true), -1);
    EXPECT_EQ(CheckSMSCredits("user", password), 0);

    const QString standardError = QString::fromStdString(::testing::internal::GetCapturedStderr());
    QStringList logs = window.messageTexts();
    for (const auto& box : window.boxes)
        logs << box.text;
    logs << debugLog() << standardError;
    // At least seven messages show that the paths actually ran.
    ASSERT_GE(window.messages.size(), 7u);
    EXPECT_TRUE(standardError.contains("Error sending SMS to phones")) << standardError.toStdString();
    // The echoes did reach the logs, so the checks below look at them.
    EXPECT_EQ(standardError.count("\"password\""), 2) << standardError.toStdString();
    EXPECT_EQ(debugLog().count("\"password\""), 2) << debugLog().toStdString();
    EXPECT_TRUE(window.boxes.back().text.contains("\"password\"")) << window.boxes.back().text.toStdString();
    for (const QString& log : logs) {
        EXPECT_FALSE(log.contains("Zq9")) << log.toStdString();
        EXPECT_FALSE(log.contains(QString::fromLatin1(EncodeSmsField(password)))) << log.toStdString();
    }
}

// Every account value is one field whatever it holds: a password with "&" and "=" reaches the gateway whole
// (split, every SMS failed), and neither it nor any piece of it reaches the debug log from an echoed reply.
TEST_F(SmsGatewayTest, AccountValuesWithFormSeparatorsArriveWholeAndNoPieceIsLogged) {
    const QString password = "p&ss=w0rd";
    const QString user = "st&tion=7";
    RecordingWindow window;
    enableDebugLog();
    ASSERT_NO_FATAL_FAILURE(startGateway("", 200, {"--echo"}));

    EXPECT_EQ(SendSMS(user, password, "555&to=666", "alarm", false), -1);
    EXPECT_EQ(CheckSMSCredits(user, password), 0);

    const auto requests = recordedRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].form,
              (Fields{{"userid", user}, {"password", password}, {"to", "555&to=666"}, {"msg", "alarm"}}))
        << requests[0].body.toStdString();
    EXPECT_EQ(requests[1].form, (Fields{{"userid", user}, {"password", password}}))
        << requests[1].path.toStdString();
    const QString log = debugLog();
    ASSERT_TRUE(log.contains("Error sending SMS to phones: {")) << log.toStdString();  // the echo is there
    // Besides the whole password, its encoded form and each fragment a split at '&' or '=' would
    // give must be absent from the debug log.
    for (const QString& piece : {password, QString("p%26ss%3Dw0rd"), QString("ss=w0rd"), QString("p&ss"),
                                 QString("w0rd"), QString("ss")})
        EXPECT_FALSE(log.contains(piece)) << piece.toStdString() << " in " << log.toStdString();
    for (const auto& box : window.boxes)
        EXPECT_FALSE(box.text.contains("w0rd")) << box.text.toStdString();
}

// A reply is read up to 64 KB and a reply of any size leaves at most 200 characters in the logs.
TEST_F(SmsGatewayTest, LargeReplyIsCutAndLoggedShort) {
    RecordingWindow window;
    enableDebugLog();
    ServiceRole = true;
    // The peer pads its reply to 200 << 20 bytes, far beyond the 64 KB read limit.
    ASSERT_NO_FATAL_FAILURE(startGateway("OK queued", 200, {"--reply-bytes", QString::number(200 << 20)}));
    ::testing::internal::CaptureStderr();

    EXPECT_EQ(SendSMS("user", "pw", "555", "alarm", true), 0);

    const QString standardError = QString::fromStdString(::testing::internal::GetCapturedStderr());
    // 9 reply characters plus 190 'x' make 199, and the ellipsis brings the shown reply to 200
    // characters.
    const QString shown = "OK queued" + QString(190, 'x') + QChar(0x2026);
    const QString entry = "SMS sent to phones (" + shown + "): 555";
    const QString log = debugLog();
    // Lengths first: a failure must not print a reply of this size.
    ASSERT_EQ(window.messages.size(), 1u);  // reaching the cap is no transport error
    ASSERT_EQ(window.messages[0].text.size(), entry.size())
        << window.messages[0].text.left(300).toStdString();
    EXPECT_EQ(window.messages[0].text, entry);
    ASSERT_LT(log.size(), 400) << log.left(300).toStdString();
    // The debug line and the standard-error line each wrap the same shortened entry in their own
    // format.
    EXPECT_TRUE(log.endsWith(" - " + entry + "  \r\n")) << log.toStdString();
    ASSERT_LT(standardError.size(), 400) << standardError.left(300).toStdString();
    EXPECT_TRUE(standardError.endsWith(" Information: " + entry + "\n")) << standardError.toStdString();
    ASSERT_EQ(window.boxes.size(), 1u);
    ASSERT_LT(window.boxes[0].text.size(), 400) << window.boxes[0].text.left(300).toStdString();
    EXPECT_EQ(window.boxes[0].text, "Message received by the SMS server:\n\r" + shown);
}

}  // namespace

namespace {

// Returns -4 while SMS is off, and again with SMS on but no CELLPHONES2, sending nothing. Once the
// second list is set, the stored account is used with the second phones only.
TEST_F(SmsGatewayTest, SecondWarningGoesToTheSecondListWithTheStoredAccount) {
    RecordingWindow window;
    ASSERT_NO_FATAL_FAILURE(startGateway("OK"));
    WriteRegValue(skString, "SMS", "USERID", "station 7");
    WriteRegValue(skString, "SMS", "USERPASSWORD", ScramblePassword("p w"));
    WriteRegValue(skString, "SMS", "CELLPHONES", "+351 111");
    EXPECT_EQ(SendSMSToSecondList("Alarm"), -4);  // SMS off
    WriteRegValue(skBoolean, "SMS", "SENDSMS", true);
    EXPECT_EQ(SendSMSToSecondList("Alarm"), -4);  // no second list: no second warning
    EXPECT_TRUE(recordedRequests().empty());

    WriteRegValue(skString, "SMS", "CELLPHONES2", "+351 222");
    EXPECT_EQ(SendSMSToSecondList("Alarm"), 0);
    const auto requests = recordedRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "userid=station%207&password=p%20w&to=%2B351%20222&msg=Alarm");
    EXPECT_EQ(window.messageTexts(), QStringList{"SMS sent to phones (OK): +351 222"});
}

}  // namespace
