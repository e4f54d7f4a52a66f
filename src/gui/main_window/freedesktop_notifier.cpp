/*
 * Sends each notification as an asynchronous Notify call on a D-Bus connection: the session bus by
 * default, or one given to the constructor. Both a disconnected bus and an error reply go to
 * noteUnavailable. That writes one debug line for each notifier object and stays quiet after it.
 */
#include "gui/main_window/freedesktop_notifier.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "core/foundation/add_message.h"
#include "core/foundation/paths.h"

namespace {
constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
// In the desktop notifications specification, urgency 2 is critical and a timeout of −1 leaves the
// duration to the server.
constexpr unsigned char kUrgencyCritical = 2;
constexpr int kServerDefaultTimeout = -1;
}  // namespace

FreedesktopNotifier::FreedesktopNotifier(QObject* parent)
    : FreedesktopNotifier(QDBusConnection::sessionBus(), parent) {}

FreedesktopNotifier::FreedesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {}

void FreedesktopNotifier::notify(const QString& summary, const QString& body) {
    if (!bus_.isConnected()) {
        noteUnavailable(bus_.lastError().message());
        return;
    }
    // The service name also serves as the interface name.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
    QVariantMap hints;
    hints.insert("urgency", QVariant::fromValue(kUrgencyCritical));
    hints.insert("category", QStringLiteral("device.error"));
    // Arguments in Notify's order: application name, id of a notification to replace (0 asks for a
    // new one), icon name, summary, body, no actions, hints, timeout.
    call << QString(kApplicationTitle) << 0u << QStringLiteral("dialog-warning") << summary << body
         << QStringList() << hints << kServerDefaultTimeout;
    // The watcher is parented to the notifier and deletes itself once the reply has arrived.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError())
            noteUnavailable(reply.error().message());
        finished->deleteLater();
    });
}

void FreedesktopNotifier::noteUnavailable(const QString& reason) {
    // Only the first failure is logged; later ones are dropped.
    if (unavailableNoted_)
        return;
    unavailableNoted_ = true;
    AddMessage(mkDebug, "Desktop notifications are not available: " + reason);
}
