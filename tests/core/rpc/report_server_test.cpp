#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <iostream>

#include "core/foundation/add_message.h"
#include "core/foundation/datetime.h"
#include "core/foundation/message_log.h"
#include "core/foundation/paths.h"
#include "core/foundation/settings_keys.h"
#include "core/i18n/dictionary.h"
#include "core/i18n/translate_text.h"
#include "core/rpc/report_server.h"
#include "core/rpc/rpc_digest.h"
#include "core/store/measure.h"
#include "core/transceiver/packet_intake.h"
#include "support/data_module_fixture.h"

namespace {

const QString kPassword = QStringLiteral("  s3gredo  ");  // blanks around it do not enter the digest
const QString kUser = QStringLiteral("relatorios");

const QString kSensors =
    kSensorTable +
    "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, DELETED, TEMPERATURE) "
    "VALUES (101, 5001, 'Estufa', 0, 1);"
    "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION, DELETED) VALUES (102, 5002, 'Velho', 1);"
    "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION) VALUES (103, 5003, 'A & B <x>');";

// Runs the client script to its end while this thread keeps handling events (report 4's snapshot of the
// live table is taken here); returns its exit code, its output in output.
int RunClient(const QStringList& arguments, QString* output, const std::function<void()>& meanwhile = {}) {
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(PEER_PYTHON, QStringList{RPC_CLIENT_CHECKS} + arguments);
    if (!client.waitForStarted(10000))
        return -1;
    QElapsedTimer timer;
    timer.start();
    while (client.state() != QProcess::NotRunning && timer.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (meanwhile)
            meanwhile();
        client.waitForFinished(5);
    }
    *output = QString::fromUtf8(client.readAll());
    return client.state() == QProcess::NotRunning && client.exitStatus() == QProcess::NormalExit
               ? client.exitCode()
               : -2;
}

quint16 UnusedLocalPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, 0) ? probe.serverPort() : 0;
}

bool Answers(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(2000);
}

class RpcServerTest : public DataModuleTest {
  protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        prepareDatabase(kSensors);
        port = UnusedLocalPort();
        ASSERT_NE(port, 0);
        WriteSetting(kRpcActive, true);
        WriteSetting(kRpcPort, port);
        WriteSetting(kRpcUser, kUser);
        WriteSetting(kRpcPassword, kPassword);
    }

    // The station's reports are made by the built program, not by this test binary.
    void startDataModule() {
        DataModuleTest::startDataModule();
        station->rpcServer().childReports().setProgram(VANDRELIX_PROGRAM);
    }

    QStringList clientArguments() const {
        return {QString::number(port), kUser, kPassword, ReadSetting(kRpcSalt).toString()};
    }

    // A temperature reading of sensor 101 stamped now, through the intake as the transceiver hands it over.
    void feedReading(int hundredths) {
        const qint64 now = DateTimeToUnixSeconds(DateTimeFromQt(QDateTime::currentDateTime()));
        station->intake().handleReading(TransceiverPacket{101, 40, now, mTemperature, hundredths},
                                        QDateTime::currentDateTime());
    }

    quint16 port = 0;
};

TEST(RpcDigest, CaseBlanksAndMissingPassword) {
    const RpcCredentials credentials{"ana", " pw ", "SALT"};
    // md5("anapwnonceSALT")
    const std::string digest = ReportDigest(credentials, "nonce");
    ASSERT_EQ(digest.size(), 32u);
    EXPECT_EQ(digest, ReportDigest(RpcCredentials{"ana", "pw", "SALT"}, "nonce"));
    EXPECT_EQ(
        QCryptographicHash::hash("anapwnonceSALT", QCryptographicHash::Md5).toHex().toUpper().toStdString(),
        digest);
    struct Case {
        RpcCredentials credentials;
        std::string given;
        bool accepted;
    };
    const Case cases[] = {
        {credentials, digest, true},
        {credentials, QByteArray::fromStdString(digest).toLower().toStdString(), true},
        {credentials, digest.substr(0, 31), false},
        {credentials, digest + "0", false},
        {RpcCredentials{"bob", " pw ", "SALT"}, digest, false},
        {RpcCredentials{"ana", " pw ", "OTHER"}, digest, false},
        // No password, no entry: the salt is public.
        {RpcCredentials{"", "", "SALT"}, ReportDigest(RpcCredentials{"", "", "SALT"}, "nonce"), false},
        {RpcCredentials{"ana", "   ", "SALT"}, ReportDigest(RpcCredentials{"ana", "", "SALT"}, "nonce"),
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckPassword(c.credentials, "nonce", c.given), c.accepted) << c.given;
}

TEST_F(RpcServerTest, PythonClientSeesEveryFaultReportAndEncoding) {
    startDataModule();
    ASSERT_TRUE(station->startUpCompleted()) << station->startUpError().toStdString();
    ASSERT_TRUE(station->rpcServer().Active());
    feedReading(2150);
    dm->SaveDataToDB();
    feedReading(2200);  // in the live table, not saved
    dm->recordAudit("auditor", "Sensor \"Estufa\" (101): Temperature Max", "30", "35");
    QString output;
    const int code = RunClient(QStringList{"conformance"} + clientArguments(), &output);
    EXPECT_EQ(code, 0) << output.toStdString();
}

TEST_F(RpcServerTest, FaultTextsAreTranslated) {
    ASSERT_TRUE(QFile::copy(SHIPPED_DICTIONARY, ProgramFileWithExtension(".dic")));
    WriteSetting(kLanguageIndex, "pt-PT");
    startDataModule();
    const std::string answer = station->rpcServer().handleCall(
        "<?xml version='1.0'?><methodCall><methodName>ReportServer.GetReportList</methodName><params>"
        "<param><value><string>u</string></value></param></params></methodCall>");
    EXPECT_NE(answer.find("Parâmetros inválidos"), std::string::npos) << answer;
    EXPECT_NE(answer.find("<i4>1</i4>"), std::string::npos) << answer;
}

TEST_F(RpcServerTest, NoPasswordRefusesEveryCallAndSaysSoOnce) {
    WriteSetting(kRpcPassword, "");
    QStringList warnings;
    const QMetaObject::Connection watch =
        QObject::connect(&MessageLog::instance(), &MessageLog::messageAdded,
                         [&](int kind, const QDateTime&, const QString& text) {
                             if (kind == mkWarning && text.contains("password"))
                                 warnings << text;
                         });
    startDataModule();
    QCoreApplication::processEvents();
    QObject::disconnect(watch);
    EXPECT_EQ(warnings, QStringList{"The report server refuses every call until a password is set."});
    ASSERT_TRUE(station->rpcServer().Active());
    const QString salt = ReadSetting(kRpcSalt).toString();
    const QString digest = QString::fromStdString(ReportDigest(RpcCredentials{kUser, "", salt}, "n"));
    const std::string answer = station->rpcServer().handleCall(
        "<?xml version='1.0'?><methodCall><methodName>ReportServer.GetReportList</methodName><params>"
        "<param><value><string>" +
        kUser.toStdString() +
        "</string></value></param>"
        "<param><value><string>n</string></value></param>"
        "<param><value><string>" +
        digest.toStdString() + "</string></value></param></params></methodCall>");
    EXPECT_NE(answer.find("Invalid user/password combination"), std::string::npos) << answer;
}

TEST_F(RpcServerTest, NewPortAppliesOnlyAfterARestartAndCredentialsAreSwapped) {
    startDataModule();
    TRPCServer& server = station->rpcServer();
    ASSERT_TRUE(Answers(port));
    const quint16 next = UnusedLocalPort();
    WriteSetting(kRpcPort, next);
    WriteSetting(kRpcPassword, "novo");
    station->applyRpcSettings();
    EXPECT_EQ(server.ListeningPort(), port);
    EXPECT_TRUE(Answers(port));
    EXPECT_FALSE(Answers(next));
    // The new password is in force at once.
    const RpcCredentials fresh{kUser, "novo", ReadSetting(kRpcSalt).toString()};
    const std::string call =
        "<?xml version='1.0'?><methodCall><methodName>ReportServer.GetReportParams</methodName><params>"
        "<param><value><string>x</string></value></param><param><value><string>n</string></value></param>"
        "<param><value><string>" +
        ReportDigest(fresh, "n") +
        "</string></value></param>"
        "<param><value><int>4</int></value></param></params></methodCall>";
    EXPECT_NE(server.handleCall(call).find("&lt;params&gt;"), std::string::npos) << server.handleCall(call);

    WriteSetting(kRpcActive, false);
    station->applyRpcSettings();
    EXPECT_FALSE(server.Active());
    EXPECT_FALSE(Answers(port));
    WriteSetting(kRpcActive, true);
    station->applyRpcSettings();
    EXPECT_EQ(server.ListeningPort(), next);
    EXPECT_TRUE(Answers(next));
}

// A taken port leaves the report server off and the station running; the port is tried again until it
// frees, and the failure is told once.
TEST_F(RpcServerTest, OccupiedPortLeavesTheStationRunningAndIsRetried) {
    qputenv("VANDRELIX_RPC_RETRY_SECONDS", "1");
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, port));
    startDataModule();
    ASSERT_TRUE(station->startUpCompleted()) << station->startUpError().toStdString();
    EXPECT_FALSE(station->rpcServer().Active());
    EXPECT_TRUE(station->rpcServerRetrying());
    EXPECT_TRUE(dm->Database.isOpen());
    EXPECT_TRUE(station->dataModule().TableOnline.isOpen());
    // The credentials are not taken while nobody can call: a digest of the configured password is refused.
    const RpcCredentials configured{kUser, kPassword, ReadSetting(kRpcSalt).toString()};
    const std::string call =
        "<?xml version='1.0'?><methodCall><methodName>ReportServer.GetReportList</methodName><params>"
        "<param><value><string>u</string></value></param><param><value><string>n</string></value></param>"
        "<param><value><string>" +
        ReportDigest(configured, "n") + "</string></value></param></params></methodCall>";
    EXPECT_NE(station->rpcServer().handleCall(call).find("Invalid user/password combination"),
              std::string::npos);
    // Retries while the port stays taken say nothing more.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 2500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(station->rpcServer().Active());
    squatter.close();
    waited.restart();
    while (!station->rpcServer().Active() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(station->rpcServer().Active());
    EXPECT_FALSE(station->rpcServerRetrying());
    EXPECT_TRUE(Answers(port));
    EXPECT_EQ(station->rpcServer().handleCall(call).find("Invalid user/password combination"),
              std::string::npos);
    QStringList told;
    for (const MessageLog::Entry& entry : MessageLog::instance().history()) {
        if (entry.text.startsWith("The report server"))
            told << entry.text;
    }
    ASSERT_EQ(told.size(), 2) << told.join('\n').toStdString();
    EXPECT_TRUE(told[0].startsWith(QString("The report server cannot listen on port %1: ").arg(port)))
        << told[0].toStdString();
    EXPECT_EQ(told[1], QString("The report server listens on port %1.").arg(port));
}

// A second server on a port that one already listens on fails and says why, rather than sharing the
// port and answering some of the calls from another database.
TEST_F(RpcServerTest, SecondServerOnTheSamePortIsRefused) {
    startDataModule();
    ASSERT_TRUE(station->rpcServer().Active());
    TRPCServer second;
    try {
        second.ApplySettings();
        FAIL() << "a second server listens on port " << port;
    } catch (const RpcListenError& e) {
        EXPECT_EQ(
            QString::fromUtf8(e.what()),
            QString("The report server cannot listen on port %1: %2").arg(port).arg(strerror(EADDRINUSE)));
    }
    EXPECT_FALSE(second.Active());
}

// A report 4 request waits for this thread to copy the live table while this thread switches the server
// off (the configuration dialog) and waits for the request: the request gives up at once with a fault.
TEST_F(RpcServerTest, SwitchingOffWhileAReportWaitsForTheLiveTable) {
    startDataModule();
    feedReading(2150);
    QProcess client;
    client.start(PEER_PYTHON, QStringList{RPC_CLIENT_CHECKS, "online"} + clientArguments());
    ASSERT_TRUE(client.waitForStarted(10000));
    // No events handled here: the request cannot have its snapshot yet.
    QThread::sleep(2);
    WriteSetting(kRpcActive, false);
    QElapsedTimer stopping;
    stopping.start();
    station->applyRpcSettings();
    // A hang check, not a speed goal: without the release both threads wait out the request's 30 s.
    EXPECT_LT(stopping.elapsed(), 20000);
    ASSERT_TRUE(client.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(client.readAllStandardOutput()).trimmed(),
              "fault 1 The live readings cannot be read now.");
}

// Sixteen clients fetch reports while readings stream into the live table and quarter-hour saves run on
// this thread; every answer is checked by the client.
TEST_F(RpcServerTest, SixteenClientsWhileReadingsStreamAndSave) {
    startDataModule();
    feedReading(2150);
    dm->SaveDataToDB();
    int fed = 0;
    QElapsedTimer sinceSave;
    sinceSave.start();
    QString output;
    const int code =
        RunClient(QStringList{"load"} + clientArguments() + QStringList{"16", "3"}, &output, [&] {
            feedReading(2000 + (fed++ % 500));
            if (sinceSave.elapsed() > 200) {
                dm->SaveDataToDB();
                sinceSave.restart();
            }
        });
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_GT(fed, 0);
    std::cout << output.toStdString();
}

// Connections that send too little too slowly, or too many from one address, hold no worker past the
// request deadline, and switching the server off ends the ones still open at once.
TEST_F(RpcServerTest, SlowAndSurplusConnectionsAreEnded) {
    startDataModule();
    ASSERT_TRUE(station->rpcServer().Active());
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    auto connect = [&] {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    };
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(slow.waitForConnected(5000));
    QElapsedTimer sinceFirstByte;
    sinceFirstByte.start();
    for (int i = 1; i < TRPCServer::kMaxPerAddress + 5; ++i)
        idle.push_back(connect());
    // Past the bound from this address: refused at once, the rest wait for their request.
    int refused = 0;
    for (const auto& socket : idle) {
        if (socket->waitForReadyRead(socket == idle.back() ? 2000 : 200))
            refused += socket->readAll().startsWith("HTTP/1.1 503");
    }
    EXPECT_EQ(refused, 5);

    // A header a byte at a time: cut off at the deadline, unanswered.
    const QByteArray header =
        "POST /RPC2 HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n" + QByteArray(200, 'X');
    QByteArray answer;
    for (qsizetype at = 0; at < header.size() && slow.state() == QAbstractSocket::ConnectedState; ++at) {
        slow.write(header.mid(at, 1));
        slow.waitForBytesWritten(1000);
        if (slow.waitForReadyRead(500))
            answer += slow.readAll();
        if (sinceFirstByte.elapsed() > 30000)
            break;
    }
    EXPECT_NE(slow.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(answer.isEmpty()) << answer.toStdString();
    // A hang check: the deadline is 10 s.
    EXPECT_LT(sinceFirstByte.elapsed(), 20000);

    // The idle ones within the bound are still open; switching off ends them without waiting.
    WriteSetting(kRpcActive, false);
    QElapsedTimer stopping;
    stopping.start();
    station->applyRpcSettings();
    EXPECT_LT(stopping.elapsed(), 5000);
    for (const auto& socket : idle) {
        if (socket->state() == QAbstractSocket::ConnectedState) {
            EXPECT_TRUE(socket->waitForDisconnected(2000));
        }
    }
}

}  // namespace
