#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include "gui/main_window/desktop_notifier.h"

// Desktop notifications through the session bus's org.freedesktop.Notifications service, marked critical
// so that they stay until the operator has seen them. Without a session bus or a service on it, the
// first attempt says so in the debug log and nothing else happens.
class FreedesktopNotifier : public QObject, public DesktopNotifier {
    Q_OBJECT
  public:
    // On the session bus, or on the bus given (tests).
    explicit FreedesktopNotifier(QObject* parent = nullptr);
    FreedesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    void notify(const QString& summary, const QString& body) override;

  private:
    void noteUnavailable(const QString& reason);

    QDBusConnection bus_;
    bool unavailableNoted_ = false;
};
