/*
 * Compares the environment variable with the point's name on every call.
 */
#include "core/foundation/crash_point.h"

#include <csignal>

#include <QByteArray>
#include <QtGlobal>

void CrashPoint(const char* name) {
    if (qgetenv("VANDRELIX_CRASH_AT") == name)
        std::raise(SIGKILL);
}
