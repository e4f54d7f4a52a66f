#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "core/foundation/background_job.h"

namespace {

// Work that runs until it is cancelled, noting where it ran.
struct Blocker {
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    QThread* ranOn = nullptr;
    BackgroundJob::Work work() {
        return [this](WorkControl& control) {
            ranOn = QThread::currentThread();
            started = true;
            while (control.advance())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stopped = true;
        };
    }
};

// The work runs on a thread of its own and its end reaches the owner's thread; a newer start cancels the
// run in progress and only the newer one's end is delivered.
TEST(BackgroundJob, WorkRunsAwayAndANewerStartSupersedesTheOlder) {
    BackgroundJob job;
    Blocker first;
    QList<int> delivered;
    QThread* doneOn = nullptr;
    job.start(first.work(), [&] { delivered << 1; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.started.load(); }, 5000));
    EXPECT_NE(first.ranOn, QThread::currentThread());
    EXPECT_TRUE(job.running());
    EXPECT_GT(job.progress(), 0);

    job.start([](WorkControl& control) { control.advance(7); },
              [&] {
                  delivered << 2;
                  doneOn = QThread::currentThread();
              });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !job.running(); }, 5000));
    EXPECT_TRUE(first.stopped) << "the superseded run was not cancelled";
    QTest::qWait(50);  // the older run's end would have arrived by now
    EXPECT_EQ(delivered, QList<int>{2});
    EXPECT_EQ(doneOn, QThread::currentThread());
}

// An owner that goes mid-run neither waits nor hears of it; a job destroyed mid-run cancels first.
TEST(BackgroundJob, AbandonedOrDestroyedRunsAreCancelledAndNotDelivered) {
    Blocker abandoned;
    bool delivered = false;
    auto* job = new BackgroundJob;
    QPointer<BackgroundJob> watch(job);
    job->start(abandoned.work(), [&] { delivered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return abandoned.started.load(); }, 5000));
    job->abandon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 5000))
        << "the abandoned job was never deleted";
    EXPECT_TRUE(abandoned.stopped);
    EXPECT_FALSE(delivered);

    Blocker destroyed;
    {
        BackgroundJob scoped;
        scoped.start(destroyed.work(), [&] { delivered = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return destroyed.started.load(); }, 5000));
    }
    EXPECT_TRUE(destroyed.stopped);
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(delivered);
}

}  // namespace
