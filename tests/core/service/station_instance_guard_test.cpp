#include "core/service/station_instance_guard.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QSysInfo>
#include <QThread>
#include <atomic>
#include <memory>

#include "support/temp_home.h"

namespace {

// Every test gets its own runtime folder; the guard's files land there.
class StationInstanceGuardTest : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        QDir().mkpath(homePath("run"));
        ::chmod(QFile::encodeName(homePath("run")).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", homePath("run").toUtf8());
    }
    void TearDown() override {
        // Deleted on its own thread, as that thread ends.
        if (holder_)
            holder_.release()->deleteLater();
        holderThread_.quit();
        holderThread_.wait();
        qputenv("XDG_RUNTIME_DIR", savedRuntime_);
        TempHomeTest::TearDown();
    }

    // The first start, answering on a thread of its own as the other process's event loop would.
    StationInstanceGuard& startHolder(bool windowAvailable = true) {
        holder_ = std::make_unique<StationInstanceGuard>(homePath());
        holder_->setWindowAvailable(windowAvailable);
        holder_->moveToThread(&holderThread_);
        holderThread_.start();
        StationInstanceGuard::Claim claim{};
        QMetaObject::invokeMethod(
            holder_.get(), [&] { claim = holder_->claim(); }, Qt::BlockingQueuedConnection);
        EXPECT_EQ(claim, StationInstanceGuard::Claim::First);
        return *holder_;
    }

    QByteArray savedRuntime_;
    QThread holderThread_;
    std::unique_ptr<StationInstanceGuard> holder_;
};

TEST_F(StationInstanceGuardTest, ALaterStartHandsOverToTheFirstOfItsFolderOnly) {
    StationInstanceGuard& first = startHolder();
    std::atomic<int> handOvers{0};
    QObject::connect(
        &first, &StationInstanceGuard::handOverRequested, &first, [&] { ++handOvers; }, Qt::DirectConnection);

    // A stranger's line is no request to come to the front.
    {
        QLocalSocket stranger;
        stranger.connectToServer(first.socketPath());
        ASSERT_TRUE(stranger.waitForConnected(2000));
        stranger.write("HELLO\n");
        stranger.waitForBytesWritten(2000);
        stranger.waitForDisconnected(2000);
    }
    QThread::msleep(100);
    EXPECT_EQ(handOvers, 0);

    // The same folder named through a link is the same station.
    ASSERT_TRUE(QFile::link(homePath(), homePath("alias")));
    StationInstanceGuard second(homePath("alias") + '/');
    EXPECT_EQ(second.socketPath(), first.socketPath());
    EXPECT_EQ(second.claim(), StationInstanceGuard::Claim::HandedOver);
    // Answered before the signal leaves: give the holder's thread a moment.
    for (int i = 0; i < 50 && handOvers == 0; ++i)
        QThread::msleep(20);
    EXPECT_EQ(handOvers, 1);

    // Another program folder runs a station of its own.
    QDir().mkpath(homePath("other"));
    StationInstanceGuard other(homePath("other"));
    EXPECT_NE(other.socketPath(), first.socketPath());
    EXPECT_EQ(other.claim(), StationInstanceGuard::Claim::First);
}

// The service role's start: it asks the running station nothing, whichever role that is.
TEST_F(StationInstanceGuardTest, AnUnattendedStartFindsTheHolderWithoutAskingIt) {
    StationInstanceGuard& first = startHolder();
    std::atomic<int> handOvers{0};
    QObject::connect(
        &first, &StationInstanceGuard::handOverRequested, &first, [&] { ++handOvers; }, Qt::DirectConnection);

    StationInstanceGuard second(homePath());
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(second.claimQuietly(), StationInstanceGuard::Claim::Held);
    EXPECT_LT(timer.elapsed(), 1000);
    QThread::msleep(100);
    EXPECT_EQ(handOvers, 0);
    // The holder still answers a desktop start.
    EXPECT_EQ(second.claim(), StationInstanceGuard::Claim::HandedOver);

    QDir().mkpath(homePath("other"));
    StationInstanceGuard other(homePath("other"));
    EXPECT_EQ(other.claimQuietly(), StationInstanceGuard::Claim::First);
    // Its own lock is held now: a third start of that folder is turned away too.
    EXPECT_EQ(StationInstanceGuard(homePath("other")).claimQuietly(), StationInstanceGuard::Claim::Held);
}

// A service without a display holds the folder: a desktop start learns it cannot get a window, not that
// one came to the front.
TEST_F(StationInstanceGuardTest, AHolderWithoutAWindowSaysSo) {
    StationInstanceGuard& first = startHolder(false);
    std::atomic<int> handOvers{0};
    QObject::connect(
        &first, &StationInstanceGuard::handOverRequested, &first, [&] { ++handOvers; }, Qt::DirectConnection);

    StationInstanceGuard second(homePath());
    EXPECT_EQ(second.claim(), StationInstanceGuard::Claim::NoWindow);
    QThread::msleep(100);
    EXPECT_EQ(handOvers, 0);
}

TEST_F(StationInstanceGuardTest, TheLockOfAHolderThatDiedIsTakenOver) {
    // A holder killed without a chance to clean up: its lock names a process that is gone, and its socket
    // file stays behind.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    StationInstanceGuard guard(homePath());
    QDir().mkpath(homePath("run/halvern-vandrelix-station"));
    writeFile(guard.lockPath(), QByteArray::number(dead) + '\n' +
                                    QCoreApplication::applicationName().toUtf8() + '\n' +
                                    QSysInfo::machineHostName().toUtf8() + '\n');
    writeFile(guard.socketPath(), "");

    EXPECT_EQ(guard.claim(), StationInstanceGuard::Claim::First);
    QLocalSocket probe;
    probe.connectToServer(guard.socketPath());
    EXPECT_TRUE(probe.waitForConnected(2000)) << "the new holder listens in place of the stale socket";
}

TEST_F(StationInstanceGuardTest, AHolderThatNeverAnswersStartsNoSecondStation) {
    StationInstanceGuard guard(homePath());
    QDir().mkpath(homePath("run/halvern-vandrelix-station"));
    QLockFile hung(guard.lockPath());
    ASSERT_TRUE(hung.tryLock(0));

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(guard.claim(500), StationInstanceGuard::Claim::NoAnswer);
    EXPECT_LT(timer.elapsed(), 3000);
}

TEST_F(StationInstanceGuardTest, AFolderOthersMayWriteIsNotTrusted) {
    const QString dir = homePath("run/halvern-vandrelix-station");
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0777);
    StationInstanceGuard guard(homePath());
    EXPECT_EQ(guard.claim(500), StationInstanceGuard::Claim::Unguarded);
    EXPECT_FALSE(QFile::exists(guard.lockPath()));
}

}  // namespace
