#include "app/launcher.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

#include "core/foundation/paths.h"
#include "core/service/service_control.h"

namespace {

bool InDesktopSession() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    return false;
}

// Detached: a notifier that waits for its daemon must not hold the launcher. A missing notifier is no
// fault; standard error has said it already.
void NotifyDesktop(const QString& text) {
    if (InDesktopSession())
        QProcess::startDetached("notify-send", {"--app-name", kApplicationTitle, kApplicationTitle, text});
}

}  // namespace

int RunLauncher() {
    const std::optional<QByteArray> answer = SendServiceControl(kServiceName, SHOW_MAIN_WINDOW_CONTROL);
    if (answer == kControlAccepted)
        return 0;
    const QString text =
        answer == kControlNoWindow
            ? QStringLiteral(
                  "The station runs as a service without a display and cannot show its window "
                  "here; it goes on receiving and storing readings.")
            : QStringLiteral("The station's service did not take the request to show its window.");
    std::fprintf(stderr, "vandrelix: %s\n", text.toLocal8Bit().constData());
    NotifyDesktop(text);
    return kExitNoWindow;
}
