/*
 * Keeps one registered main window in a file-local pointer; ShowMessageBox asks it for the box, or
 * returns the caller's fallback when none is registered.
 */
#include "app/window_interface.h"

namespace {
IMainWindow* registeredWindow = nullptr;
}

void RegisterMainWindow(IMainWindow* window) {
    registeredWindow = window;
}

void UnregisterMainWindow(IMainWindow* window) {
    // A different window registered later stays registered.
    if (registeredWindow == window)
        registeredWindow = nullptr;
}

IMainWindow* RegisteredMainWindow() {
    return registeredWindow;
}

int ShowMessageBox(const QString& text, const QString& caption, int flags, int fallback) {
    IMainWindow* window = RegisteredMainWindow();
    return window ? window->showMessageBox(text, caption, flags) : fallback;
}
