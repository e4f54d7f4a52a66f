#pragma once

#include <QString>

// Where the station's desktop notifications go: the session's notification service, or a test's record.
class DesktopNotifier {
  public:
    virtual ~DesktopNotifier() = default;
    // Shows one notification. Never blocks and never fails loudly: a desktop without a notification
    // service just shows none.
    virtual void notify(const QString& summary, const QString& body) = 0;
};
