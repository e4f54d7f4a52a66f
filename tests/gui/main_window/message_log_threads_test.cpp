// Entries added from several threads at once reach the main window's message table on the UI thread,
// each once and in each thread's order, while the UI thread handles packets; the debug log keeps every
// line whole.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include "core/foundation/add_message.h"
#include "core/foundation/messages_model.h"
#include "core/store/measure.h"
#include "core/transceiver/packet_intake.h"
#include "gui/main_window/main_window.h"
#include "support/data_module_fixture.h"
#include "support/find_child.h"

namespace {

// Fixture with nothing of its own; station, dm and the database come from DataModuleTest.
class MessageLogThreadsTest : public DataModuleTest {};

TEST_F(MessageLogThreadsTest, FourThreadsAndThePacketPathLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kEntries = 400;
    // DEBUG_APP=1 in the machine config makes the run write the debug.txt log checked at the end.
    writeFile(machineConfigPath(), "[VANDRELIX]\nDEBUG_APP=1\n");
    prepareDatabase(kSensorTable +
                    "INSERT INTO sensor (SENSORID, SERIAL, DESCRIPTION) VALUES (101, 1, 'Estufa');");
    startDataModule();
    TMainFRM window(station.get());
    auto* grid = window.findChild<QTableView*>("GridMessages");
    ASSERT_NE(grid, nullptr);
    const int rowsBefore = grid->model()->rowCount();

    // running counts the workers still adding, so the UI thread knows when to stop feeding
    // packets; failures counts exceptions thrown by AddMessage.
    std::atomic<int> running{kThreads};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &running, &failures] {
            for (int k = 0; k < kEntries; ++k) {
                try {
                    // The mkLimitMin entries reach the grid, while the mkDebug traces go only to
                    // the debug log.
                    AddMessage(mkLimitMin, QStringLiteral("thread %1 entry %2").arg(t).arg(k));
                    AddMessage(mkDebug,
                               QStringLiteral("thread %1 trace %2 ").arg(t).arg(k) + QString(60, 'x'));
                } catch (...) {
                    ++failures;
                }
            }
            --running;
        });
    }
    int packets = 0;
    // The UI thread keeps receiving packets and processing events while the workers log, so
    // entries arrive interleaved with packet handling.
    while (running > 0) {
        // Each packet carries its own time, one second after the last, and values cycle from 2000
        // to 2099.
        const TransceiverPacket p{101, 40, 1700000000 + packets, mTemperature, 2000 + packets % 100};
        PacketReceived(&p);
        ++packets;
        QCoreApplication::processEvents();
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);

    QAbstractItemModel* table = grid->model();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return table->rowCount() >= rowsBefore + kThreads * kEntries; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(table->rowCount(), rowsBefore + kThreads * kEntries);
    std::vector<int> next(kThreads, 0);
    // A single digit is enough for thread numbers 0 to 3.
    static const QRegularExpression entry("^thread (\\d) entry (\\d+)$");
    for (int row = rowsBefore; row < table->rowCount(); ++row) {
        const auto match = entry.match(table->index(row, MessagesModel::MSGDESC).data().toString());
        ASSERT_TRUE(match.hasMatch()) << row;
        const int t = match.captured(1).toInt();
        EXPECT_EQ(match.captured(2).toInt(), next[size_t(t)]) << "thread " << t << " out of order";
        ++next[size_t(t)];
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kEntries));
    // Every packet sent in the loop was saved as one online reading.
    EXPECT_EQ(dm->TableOnline.readingCount(), size_t(packets));

    // Every line of the debug log is one whole entry: its date, one message, the two closing blanks.
    const QStringList lines =
        QString::fromUtf8(readFile(homePath("debug.txt"))).split("\r\n", Qt::SkipEmptyParts);
    static const QRegularExpression whole(
        "^\\d{4}-\\d\\d-\\d\\d( \\d\\d:\\d\\d:\\d\\d)? - (thread (\\d) trace (\\d+) x{60}|"
        "Received Transceiver Packet: saving it to table online!|DB opened!)  $");
    int traces = 0, packetTraces = 0;
    for (const QString& line : lines) {
        const auto match = whole.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        // Group 3 is captured only by the trace branch, so it tells traces apart from the other
        // two kinds of line.
        if (match.hasCaptured(3))
            ++traces;
        else if (line.contains("Received Transceiver Packet"))
            ++packetTraces;
    }
    EXPECT_EQ(traces, kThreads * kEntries);
    EXPECT_EQ(packetTraces, packets);
}

// Entries logged before the window exists, one of them from another thread, reach its grid once
// and in order when it opens; debug entries do not.
TEST_F(MessageLogThreadsTest, EntriesFromBeforeTheWindowFillItsGridOnceWhenItOpens) {
    startDataModule();
    AddMessage(mkInformation, "before the window");
    std::thread([] { AddMessage(mkWarning, "from the alert sender"); }).join();
    AddMessage(mkDebug, "a trace");
    QCoreApplication::processEvents();

    TMainFRM window(station.get());
    window.show();
    QCoreApplication::processEvents();
    AddMessage(mkNormal, "after it opened");
    QCoreApplication::processEvents();

    QStringList texts;
    QList<int> kinds;
    for (const MessagesModel::Entry& entry : Child<MessagesModel>(window, "TableMessages").entries()) {
        texts << entry.text;
        kinds << entry.kind;
    }
    EXPECT_EQ(texts.count("before the window"), 1);
    EXPECT_EQ(texts.count("from the alert sender"), 1);
    EXPECT_EQ(texts.count("after it opened"), 1);
    EXPECT_FALSE(texts.contains("a trace"));
    EXPECT_LT(texts.indexOf("before the window"), texts.indexOf("from the alert sender"));
    EXPECT_LT(texts.indexOf("from the alert sender"), texts.indexOf("after it opened"));
    EXPECT_EQ(kinds[texts.indexOf("from the alert sender")], mkWarning);
}

}  // namespace
