#include "core/foundation/window_interface.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>

#include "core/foundation/termination_signal_watcher.h"

namespace {
std::atomic<IMainWindow*> registeredWindow{nullptr};

bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}
}  // namespace

void RegisterMainWindow(IMainWindow* window) {
    registeredWindow.store(window);
}

void UnregisterMainWindow(IMainWindow* window) {
    IMainWindow* expected = window;
    registeredWindow.compare_exchange_strong(expected, nullptr);
}

IMainWindow* registeredMainWindow() {
    return registeredWindow.load();
}

int ShowMessageBox(const QString& text, const QString& caption, int flags, int fallback) {
    // A box belongs to the UI thread; a request thread gets the answer it would get without a window. Once
    // the station is asked to stop, nobody is there to answer: a box open then is closed unanswered.
    if (!OnUiThread() || TerminationRequested())
        return fallback;
    IMainWindow* window = registeredMainWindow();
    if (!window)
        return fallback;
    const int answer = window->showMessageBox(text, caption, flags);
    return TerminationRequested() ? fallback : answer;
}
