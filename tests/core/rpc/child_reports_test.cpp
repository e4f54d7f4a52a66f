/*
 * Drives ChildReports, which makes a report by running a separate program. It passes the request
 * as --name=value arguments, reads back the file named by --out=, and turns the way the child
 * ended into an RpcFault text. The first fixture writes a small shell script per case and sets it
 * as the program, to check arguments, environment, descriptor inheritance, how exits and signals
 * map to faults, the time limit, the limit on concurrent runs, and killAll. The second fixture
 * runs the station's own program through the RPC server's GetReport call, with the memory cap
 * taken from settings and applied by applyRpcSettings.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <future>
#include <thread>

#include "core/foundation/settings_keys.h"
#include "core/rpc/child_reports.h"
#include "core/rpc/report_server.h"
#include "core/rpc/rpc_digest.h"
#include "core/rpc/rpc_fault.h"
#include "support/data_module_fixture.h"

namespace {

// These texts must match the server's fault messages exactly, since Outcome returns fault.what()
// for comparison.
const char kMemoryFault[] = "The report needs more memory than the report server allows.";
const char kTimeFault[] = "The report took longer than the report server allows.";
const char kBusyFault[] = "The report server is busy; try again in a moment.";
const char kStoppedFault[] = "The report server stopped before the report was done.";

// The fault text of a run, or "bytes:" and what the child wrote.
std::string Outcome(ChildReports& reports, const ChildReportRequest& request) {
    // The "bytes:" prefix keeps a report whose content happens to equal a fault text from passing
    // as that fault. Every fault must carry kFaultMethod.
    try {
        const std::vector<unsigned char> bytes = reports.run(request);
        return "bytes:" + std::string(bytes.begin(), bytes.end());
    } catch (const RpcFault& fault) {
        EXPECT_EQ(fault.code(), kFaultMethod);
        return fault.what();
    }
}

// The fields are report 1, the from and to dates, sensors "101,7", measures "0" and the MIME type.
// The child receives them in a different order; the argument test below shows which.
const ChildReportRequest kRequest{1, QDate(2024, 1, 2), QDate(2024, 1, 31), "101,7", "0", "text/html"};

// Child programs that stand in for the station's, to drive the server's side: each is a shell script
// that finds its --out= argument in $OUT.
class ChildReportsTest : public ::testing::Test {
  protected:
    // Each call writes a new numbered script, whose prelude copies the --out= argument into OUT.
    // The script is made executable for its owner only and becomes the program for every later
    // run, replacing the previous one.
    QString program(const QString& body) {
        const QString path = folder.filePath(QString("child%1.sh").arg(++scripts));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            ("#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --out=*) OUT=\"${a#--out=}\";; esac; done\n" +
             body + "\n")
                .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        reports.setProgram(path);
        return path;
    }
    // Scripts append markers to this file, so the tests can see in what order runs started and
    // ended.
    QString log() const { return folder.filePath("log"); }

    QTemporaryDir folder;
    int scripts = 0;
    ChildReports reports;
};

TEST_F(ChildReportsTest, HandsTheRequestOnAndReadsTheFileBack) {
    // The script records its arguments one per line and its QT_QPA_PLATFORM value. It writes
    // "page", a NUL byte and "end", so the file must be read back as binary.
    program("printf '%s\\n' \"$@\" > " + folder.filePath("args") +
            "; printf 'page\\0end' > \"$OUT\"; echo \"$QT_QPA_PLATFORM\" > " + folder.filePath("env"));
    const std::string outcome = Outcome(reports, kRequest);
    // 14 is the length including the NUL; a plain C string would stop at it.
    EXPECT_EQ(outcome, std::string("bytes:page\0end", 14));
    QFile args(folder.filePath("args"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts);
    // Seven arguments: report, out, from, to, mime, sensors, measures, with --out= second.
    ASSERT_EQ(lines.size(), 7) << lines.join(' ').toStdString();
    EXPECT_EQ(lines[0], "--report=1");
    EXPECT_EQ(lines.mid(2), (QStringList{"--from=2024-01-02", "--to=2024-01-31", "--mime=text/html",
                                         "--sensors=101,7", "--measures=0"}));
    // The file lived in a private folder that is gone with it.
    const QString out = lines[1].mid(6);
    // The directory holding that path must no longer exist once run returns.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(out).path())) << out.toStdString();
    QFile env(folder.filePath("env"));
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    // The child runs with the offscreen Qt platform.
    EXPECT_EQ(env.readAll().trimmed(), "offscreen");
}

// The station's sockets (listener, client connections) are not the child's: a connection the server
// closes must close for the client, not linger in a running report.
TEST_F(ChildReportsTest, TheChildInheritsNoDescriptorOfTheStation) {
    // A socket opened in the test process; any descriptor number below 3 would be one of the
    // standard streams.
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket, 3);
    // The script writes "inherited" if that descriptor number is open in its own /proc entry, and
    // "clean" otherwise.
    program(
        QString("if [ -e /proc/$$/fd/%1 ]; then echo inherited; else echo clean; fi > \"$OUT\"").arg(socket));
    EXPECT_EQ(Outcome(reports, kRequest), "bytes:clean\n");
    ::close(socket);
}

TEST_F(ChildReportsTest, HowTheChildEndsDecidesTheFault) {
    // A child that exits with 1 or 2 and writes lines prefixed "vandrelix: " to stderr gets the
    // prefix-stripped text as the fault; with two such lines, the second is used. Exit 1 with no
    // stderr, or exit 0 without writing the file, gives the generic text. Exit 3, SIGSEGV and exit
    // 127 all map to the memory fault.
    const struct {
        const char* body;
        std::string fault;
    } cases[] = {
        {"echo 'vandrelix: Error loading dictionary' >&2; echo 'vandrelix: cannot write x: disk full' >&2; "
         "exit 1",
         "cannot write x: disk full"},
        {"echo 'vandrelix: bad date for --from' >&2; exit 2", "bad date for --from"},
        {"exit 1", "The report could not be made."},
        {"exit 3", kMemoryFault},
        {"kill -SEGV $$", kMemoryFault},
        {"exit 127", kMemoryFault},
        {"exit 0", "The report could not be made."},
    };
    for (const auto& c : cases) {
        program(c.body);
        EXPECT_EQ(Outcome(reports, kRequest), c.fault) << c.body;
    }
    // Nothing left holding a turn.
    EXPECT_EQ(reports.running(), 0);
}

TEST_F(ChildReportsTest, AReportOverTheTimeLimitIsKilled) {
    // The script saves its pid before sleeping, so the test can check afterwards that the process
    // is gone.
    program("echo $$ > " + folder.filePath("pid") + "; sleep 30; echo late > \"$OUT\"");
    // The second limit, 1, is the allowance the 30 s sleep overruns, and the third allows two runs
    // at once.
    reports.setLimits(ChildReportLimits{512, 1, 2});
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Outcome(reports, kRequest), kTimeFault);
    // A hang check, not a speed goal: without the kill the call lasts the child's 30 s.
    EXPECT_LT(timer.elapsed(), 20000);
    QFile pid(folder.filePath("pid"));
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    // A /proc entry for the pid would mean the child was left running after the fault.
    EXPECT_FALSE(QFileInfo::exists("/proc/" + pid.readAll().trimmed())) << "the child still runs";
    // A later run must succeed, so the killed run held no turn.
    program("echo fine > \"$OUT\"");
    EXPECT_EQ(Outcome(reports, kRequest), "bytes:fine\n");
}

// Three calls at once with room for one: with a short wait the two late ones are sent away, with a long
// one they run one after the other.
TEST_F(ChildReportsTest, OnlyTheAllowedNumberRunsAtOnce) {
    // Each run lasts about a second and logs "start" and "end", so two runs overlapping would show
    // as two starts in a row.
    program("echo start >> " + log() + "; sleep 1; echo end >> " + log() + "; echo done > \"$OUT\"");
    reports.setLimits(ChildReportLimits{512, 60, 1});
    for (const bool patient : {false, true}) {
        QFile::remove(log());
        // With one run allowed at a time, a 200 ms wait is shorter than a run, so the two late
        // calls get the busy fault. A 20 s wait lets them run one after another.
        reports.setTurnWait(std::chrono::milliseconds(patient ? 20000 : 200));
        std::vector<std::future<std::string>> calls;
        for (int i = 0; i < 3; ++i)
            calls.push_back(std::async(std::launch::async, [this] { return Outcome(reports, kRequest); }));
        std::map<std::string, int> outcomes;
        for (auto& call : calls)
            ++outcomes[call.get()];
        QFile file(log());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString runs = QString::fromUtf8(file.readAll()).simplified();
        if (patient) {
            EXPECT_EQ(outcomes, (std::map<std::string, int>{{"bytes:done\n", 3}}));
            EXPECT_EQ(runs, "start end start end start end");
        } else {
            EXPECT_EQ(outcomes, (std::map<std::string, int>{{"bytes:done\n", 1}, {kBusyFault, 2}}));
            EXPECT_EQ(runs, "start end");
        }
    }
}

// One call holds the single turn and runs a 30 s script; the second waits up to 30 s for a turn.
TEST_F(ChildReportsTest, KillAllEndsRunningAndWaitingCallsAtOnce) {
    program("echo start >> " + log() + "; sleep 30; echo done > \"$OUT\"");
    reports.setLimits(ChildReportLimits{512, 60, 1});
    reports.setTurnWait(std::chrono::milliseconds(30000));
    auto running = std::async(std::launch::async, [this] { return Outcome(reports, kRequest); });
    auto waiting = std::async(std::launch::async, [this] { return Outcome(reports, kRequest); });
    QElapsedTimer timer;
    timer.start();
    // Waits up to 10 s for the log to appear, which means the first child has started before
    // killAll is called.
    while (!QFileInfo::exists(log()) && timer.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    reports.killAll();
    EXPECT_EQ(running.get(), kStoppedFault);
    EXPECT_EQ(waiting.get(), kStoppedFault);
    // A hang check: without the kill both calls last 30 s.
    EXPECT_LT(timer.elapsed(), 20000);
    // After killAll the object stays usable: a new run returns its bytes.
    program("echo fine > \"$OUT\"");
    EXPECT_EQ(Outcome(reports, kRequest), "bytes:fine\n");
}

// The station's own program under the memory cap, through the server's call and its settings.
class ChildReportsStationTest : public DataModuleTest {
  protected:
    // Prepares a database with sensor 101 and RPC credentials "r"/"pw", starts the data module,
    // and points child reports at the station's own program.
    void SetUp() override {
        DataModuleTest::SetUp();
        prepareDatabase(kSensorTable +
                        "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION) VALUES (101, 5001, 'Estufa');");
        WriteSetting(kRpcUser, "r");
        WriteSetting(kRpcPassword, "pw");
        startDataModule();
        station->rpcServer().childReports().setProgram(VANDRELIX_PROGRAM);
    }

    // Builds a ReportServer.GetReport XML-RPC call and passes it to handleCall. The parameters are
    // the user, the string "n", a digest of the credentials, the salt setting and that same "n",
    // the report id, the text/html MIME type, and the given struct members.
    std::string call(int reportId, const std::string& params) {
        const std::string digest =
            ReportDigest(RpcCredentials{"r", "pw", ReadSetting(kRpcSalt).toString()}, "n");
        return station->rpcServer().handleCall(
            "<?xml version='1.0'?><methodCall><methodName>ReportServer.GetReport</methodName><params>"
            "<param><value><string>r</string></value></param><param><value><string>n</string></value></param>"
            "<param><value><string>" +
            digest + "</string></value></param><param><value><int>" + std::to_string(reportId) +
            "</int></value></param><param><value><string>text/html</string></value></param>"
            "<param><value><struct>" +
            params + "</struct></value></param></params></methodCall>");
    }
};

TEST_F(ChildReportsStationTest, AReportOverTheMemoryCapFailsAndTheNextCallIsAnswered) {
#ifdef VANDRELIX_SANITIZED
    // The test is skipped in sanitizer builds, where the address space cannot be capped.
    GTEST_SKIP() << "a sanitizer build cannot cap a report's address space";
#endif
    // Readings of sensor 101 every minute for ten days: a log that needs about 200 MB to lay out.
    QSqlQuery fill(dm->Database);
    // The recursive query yields n = 0 … 14400, one row each. DATAHORA steps by 1/1440 day, which
    // is one minute, and the value cycles through 20.0 to 24.9.
    ASSERT_TRUE(
        fill.exec("INSERT INTO sensor_log_values (SENSORID, RSSI, DATAHORA, TIPO, VALOR, CNT, "
                  "VALOR_MIN, VALOR_MAX) WITH RECURSIVE q(n) AS (SELECT 0 UNION ALL SELECT n + 1 "
                  "FROM q WHERE n < 14400) SELECT 101, 40, 45000 + n / 1440.0, 0, 20 + n % 50 / 10.0, "
                  "1, 19, 25 FROM q"))
        << fill.lastError().text().toStdString();
    // Asks for the whole year for sensor 101, measure 0, which covers every inserted reading.
    const std::string year =
        "<member><name>dataini</name><value><dateTime.iso8601>20230101T00:00:00"
        "</dateTime.iso8601></value></member><member><name>datafim</name><value>"
        "<dateTime.iso8601>20231231T00:00:00</dateTime.iso8601></value></member>"
        "<member><name>sensors</name><value><string>101</string></value></member>"
        "<member><name>measures</name><value><string>0</string></value></member>";
    // A 150 MB cap takes effect only after applyRpcSettings, and is below the roughly 200 MB the
    // layout needs.
    WriteSetting(kRpcReportMb, 150);
    station->applyRpcSettings();
    const std::string refused = call(1, year);
    EXPECT_NE(refused.find(kMemoryFault), std::string::npos) << refused.substr(0, 400);
    // The memory fault comes back as an XML-RPC fault whose code is 1.
    EXPECT_NE(refused.find("<i4>1</i4>"), std::string::npos);
    // The station is untouched and answers the next call; with the default cap the same report is made.
    const std::string small = call(5, "");
    EXPECT_NE(small.find("<base64>"), std::string::npos) << small.substr(0, 400);
    // Raising the cap to 512 MB lets the same year-long report finish.
    WriteSetting(kRpcReportMb, 512);
    station->applyRpcSettings();
    const std::string made = call(1, year);
    EXPECT_NE(made.find("<base64>"), std::string::npos) << made.substr(0, 400);
}

}  // namespace
