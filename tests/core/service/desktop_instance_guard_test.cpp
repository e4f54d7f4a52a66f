#include "core/service/desktop_instance_guard.h"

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
class DesktopInstanceGuardTest : public TempHomeTest {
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
    DesktopInstanceGuard& startHolder() {
        holder_ = std::make_unique<DesktopInstanceGuard>(homePath());
        holder_->moveToThread(&holderThread_);
        holderThread_.start();
        DesktopInstanceGuard::Claim claim{};
        QMetaObject::invokeMethod(
            holder_.get(), [&] { claim = holder_->claim(); }, Qt::BlockingQueuedConnection);
        EXPECT_EQ(claim, DesktopInstanceGuard::Claim::First);
        return *holder_;
    }

    QByteArray savedRuntime_;
    QThread holderThread_;
    std::unique_ptr<DesktopInstanceGuard> holder_;
};

TEST_F(DesktopInstanceGuardTest, ALaterStartHandsOverToTheFirstOfItsFolderOnly) {
    DesktopInstanceGuard& first = startHolder();
    std::atomic<int> handOvers{0};
    QObject::connect(
        &first, &DesktopInstanceGuard::handOverRequested, &first, [&] { ++handOvers; }, Qt::DirectConnection);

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
    DesktopInstanceGuard second(homePath("alias") + '/');
    EXPECT_EQ(second.socketPath(), first.socketPath());
    EXPECT_EQ(second.claim(), DesktopInstanceGuard::Claim::HandedOver);
    // Answered before the signal leaves: give the holder's thread a moment.
    for (int i = 0; i < 50 && handOvers == 0; ++i)
        QThread::msleep(20);
    EXPECT_EQ(handOvers, 1);

    // Another program folder runs a station of its own.
    QDir().mkpath(homePath("other"));
    DesktopInstanceGuard other(homePath("other"));
    EXPECT_NE(other.socketPath(), first.socketPath());
    EXPECT_EQ(other.claim(), DesktopInstanceGuard::Claim::First);
}

TEST_F(DesktopInstanceGuardTest, TheLockOfAHolderThatDiedIsTakenOver) {
    // A holder killed without a chance to clean up: its lock names a process that is gone, and its socket
    // file stays behind.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    DesktopInstanceGuard guard(homePath());
    QDir().mkpath(homePath("run/halvern-vandrelix"));
    writeFile(guard.lockPath(), QByteArray::number(dead) + '\n' +
                                    QCoreApplication::applicationName().toUtf8() + '\n' +
                                    QSysInfo::machineHostName().toUtf8() + '\n');
    writeFile(guard.socketPath(), "");

    EXPECT_EQ(guard.claim(), DesktopInstanceGuard::Claim::First);
    QLocalSocket probe;
    probe.connectToServer(guard.socketPath());
    EXPECT_TRUE(probe.waitForConnected(2000)) << "the new holder listens in place of the stale socket";
}

TEST_F(DesktopInstanceGuardTest, AHolderThatNeverAnswersStartsNoSecondStation) {
    DesktopInstanceGuard guard(homePath());
    QDir().mkpath(homePath("run/halvern-vandrelix"));
    QLockFile hung(guard.lockPath());
    ASSERT_TRUE(hung.tryLock(0));

    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(guard.claim(500), DesktopInstanceGuard::Claim::NoAnswer);
    EXPECT_LT(timer.elapsed(), 3000);
}

TEST_F(DesktopInstanceGuardTest, AFolderOthersMayWriteIsNotTrusted) {
    const QString dir = homePath("run/halvern-vandrelix");
    QDir().mkpath(dir);
    ::chmod(QFile::encodeName(dir).constData(), 0777);
    DesktopInstanceGuard guard(homePath());
    EXPECT_EQ(guard.claim(500), DesktopInstanceGuard::Claim::Unguarded);
    EXPECT_FALSE(QFile::exists(guard.lockPath()));
}

}  // namespace
