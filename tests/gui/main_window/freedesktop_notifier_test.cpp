/*
 * Checks the desktop notifier over a real D-Bus session bus that the fixture starts. On one
 * connection, a virtual object stands in for the notification service. The notifier talks on a
 * second connection, so the test sees the exact Notify call, its signature and its hints. The
 * second test first registers no service, then uses no bus at all. It checks that unavailability
 * is written to the debug log only once per notifier.
 */
#include "gui/main_window/freedesktop_notifier.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include "core/foundation/process_flags.h"
#include "support/temp_home.h"

namespace {

// The desktop's notification service as far as the station uses it: records each Notify and answers it.
class NotificationService : public QDBusVirtualObject {
  public:
    // The notifier needs no introspection, so nothing is described.
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Returning false leaves any other member unhandled by this object.
        if (message.member() != "Notify")
            return false;
        calls << message;
        // Replies with the call count as the notification id (1 for the first call), since Notify
        // returns a uint.
        connection.send(message.createReply(QVariant::fromValue(uint(calls.size()))));
        return true;
    }
    QList<QDBusMessage> calls;
};

// A private session bus of the test's own, run by the system's dbus-daemon.
class FreedesktopNotifierTest : public TempHomeTest {
  protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // --nofork keeps the daemon as this child process so kill() stops it, and
        // --print-address=1 writes the bus address to standard output for readLine below.
        bus_.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        ASSERT_TRUE(bus_.waitForStarted(5000));
        // Waiting for output ensures the address line has arrived before it is read.
        ASSERT_TRUE(bus_.waitForReadyRead(5000));
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        ASSERT_FALSE(address_.isEmpty());
    }
    void TearDown() override {
        // Named connections are dropped before the daemon is killed.
        for (const QString& name : connections_)
            QDBusConnection::disconnectFromBus(name);
        if (bus_.state() != QProcess::NotRunning) {
            bus_.kill();
            bus_.waitForFinished(5000);
        }
        TempHomeTest::TearDown();
    }
    QDBusConnection connect(const QString& name) {
        connections_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }
    // Polls for up to 5 seconds, processing queued D-Bus traffic in 20 ms slices between checks.
    static void waitUntil(const std::function<bool()>& done) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

  private:
    QProcess bus_;
    QString address_;
    QStringList connections_;
};

TEST_F(FreedesktopNotifierTest, TheNotificationReachesTheServiceAsACriticalOne) {
    QDBusConnection desktop = connect("desktop");
    NotificationService service;
    // This path and well-known name are the ones the freedesktop notification specification
    // defines, so the notifier finds this service there.
    ASSERT_TRUE(desktop.registerVirtualObject("/org/freedesktop/Notifications", &service));
    ASSERT_TRUE(desktop.registerService("org.freedesktop.Notifications"));

    FreedesktopNotifier notifier(connect("station"));
    notifier.notify("Alarm: Cold room, Temperature above 8", "Temperature - Sensor \"Cold room\" (7) ...");
    waitUntil([&] { return !service.calls.isEmpty(); });
    ASSERT_EQ(service.calls.size(), 1);
    const QDBusMessage& call = service.calls[0];
    EXPECT_EQ(call.interface(), "org.freedesktop.Notifications");
    // The specification's Notify arguments in order: application name, replaced id, icon, summary,
    // body, actions, hints, timeout.
    EXPECT_EQ(call.signature(), "susssasa{sv}i");
    const QList<QVariant> args = call.arguments();
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), "Halvern Vandrelix");
    EXPECT_EQ(args[3].toString(), "Alarm: Cold room, Temperature above 8");
    EXPECT_EQ(args[4].toString(), "Temperature - Sensor \"Cold room\" (7) ...");
    const QVariantMap hints = qdbus_cast<QVariantMap>(args[6]);
    EXPECT_EQ(hints.value("urgency").toInt(), 2) << "critical: it stays until the operator closes it";
}

TEST_F(FreedesktopNotifierTest, WithoutAServiceTheDebugLogSaysSoOnce) {
    DebugEnabled = true;
    FreedesktopNotifier notifier(connect("station"));
    notifier.notify("Alarm: a", "one");
    notifier.notify("Alarm: b", "two");
    const QString log = homePath("debug.txt");
    waitUntil([&] { return readFile(log).contains("Desktop notifications are not available"); });
    // Gives a second log line time to appear before counting.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(readFile(log).count("Desktop notifications are not available"), 1)
        << readFile(log).toStdString();

    // No bus at all: said at once, and nothing else happens.
    FreedesktopNotifier busless(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), "none"));
    // With no bus the message is logged during the first call, without waiting, and the second
    // call adds nothing.
    busless.notify("Alarm: c", "three");
    busless.notify("Alarm: d", "four");
    EXPECT_EQ(readFile(log).count("Desktop notifications are not available"), 2)
        << readFile(log).toStdString();
    QDBusConnection::disconnectFromBus("none");
}

}  // namespace
