/*
 * Checks the history kept by the MessageLog singleton. Entries added through AddMessage and
 * AddAlarmMessage are kept oldest first with consecutive serials, capped at kHistoryLimit, without
 * debug traces. When several threads add at once, no entry is lost and each thread's own order is
 * kept.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/foundation/add_message.h"
#include "core/foundation/message_log.h"

namespace {

class MessageLogHistoryTest : public ::testing::Test {
  protected:
    // The singleton outlives each test, so its history is cleared before every one.
    void SetUp() override { log.clearHistory(); }
    MessageLog& log = MessageLog::instance();
};

TEST_F(MessageLogHistoryTest, KeepsTheNewestThousandOldestFirst) {
    // 25 entries past the limit push out texts "0" to "24", so the oldest kept is "25".
    const int total = MessageLog::kHistoryLimit + 25;
    for (int i = 0; i < total; ++i)
        AddAlarmMessage(mkLimitMax, QString::number(i), i % 3);
    const std::vector<MessageLog::Entry> kept = log.history();
    ASSERT_EQ(kept.size(), size_t(MessageLog::kHistoryLimit));
    EXPECT_EQ(kept.front().text, "25");
    EXPECT_EQ(kept.back().text, QString::number(total - 1));
    EXPECT_EQ(kept.back().kind, mkLimitMax);
    EXPECT_EQ(kept.back().alarmId, (total - 1) % 3);
    // Consecutive serials show no entry was dropped from the middle.
    for (size_t i = 1; i < kept.size(); ++i)
        ASSERT_EQ(kept[i].serial, kept[i - 1].serial + 1);
}

TEST_F(MessageLogHistoryTest, DebugTracesAreNotKept) {
    AddMessage(mkDebug, "trace");
    AddMessage(mkInformation, "shown");
    const std::vector<MessageLog::Entry> kept = log.history();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text, "shown");
}

TEST_F(MessageLogHistoryTest, ThreadsAddingAtOnceKeepEveryEntryInEachThreadsOrder) {
    constexpr int kThreads = 4;
    // 4 × 200 = 800 entries in all.
    constexpr int kEntries = 200;  // together below the limit: nothing is dropped
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int k = 0; k < kEntries; ++k)
                AddMessage(mkNormal, QStringLiteral("%1:%2").arg(t).arg(k));
        });
    }
    for (auto& thread : threads)
        thread.join();
    const std::vector<MessageLog::Entry> kept = log.history();
    ASSERT_EQ(kept.size(), size_t(kThreads * kEntries));
    std::vector<int> next(kThreads, 0);
    // Threads may interleave freely; only each thread's own numbers must arrive in order 0, 1, 2
    // and so on.
    for (const MessageLog::Entry& entry : kept) {
        const QStringList parts = entry.text.split(':');
        const int t = parts[0].toInt();
        EXPECT_EQ(parts[1].toInt(), next[size_t(t)]);
        ++next[size_t(t)];
    }
}

}  // namespace
