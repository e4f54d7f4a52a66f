/*
 * Reports a failure that nothing caught, on up to three channels in a fixed order. The message
 * always goes to standard error, then to the debug log when DebugEnabled is set. Last, it goes to
 * the presenter the window library installed, unless a stop was requested.
 */
#include "core/foundation/general_error.h"

#include <cstdio>

#include "core/foundation/debug_log.h"
#include "core/foundation/paths.h"
#include "core/foundation/process_flags.h"
#include "core/foundation/termination_signal_watcher.h"

namespace {
std::function<void(const QString&)>& Presenter() {
    // Initialized on first use, so a report made during start-up still finds a valid object.
    static std::function<void(const QString&)> presenter;
    return presenter;
}
}  // namespace

void SetGeneralErrorPresenter(std::function<void(const QString&)> presenter) {
    Presenter() = std::move(presenter);
}

void ReportGeneralError(const QString& message) {
    std::fprintf(stderr, "%s: %s\n", kApplicationTitle, message.toLocal8Bit().constData());
    std::fflush(stderr);
    if (DebugEnabled) {
        try {
            WriteDebugLog(message);
        } catch (const DebugLogError& e) {
            std::fprintf(stderr, "%s: %s\n", kApplicationTitle, e.what());
        }
    }
    // A station asked to stop says it on standard error only: a box would hold the stop.
    if (Presenter() && !TerminationRequested())
        Presenter()(message);
}
