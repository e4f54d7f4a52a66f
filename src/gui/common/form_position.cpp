#include "gui/common/form_position.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "core/foundation/settings.h"
#include "gui/common/screen_fit.h"

namespace {
const QScreen* ScreenOf(const QWidget* window) {
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

QSize ScreenSize(const QWidget* window) {
    const QScreen* screen = ScreenOf(window);
    return screen ? screen->size() : QSize();
}

QMargins FrameOf(const QWidget* window) {
    if (window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return {};
    const QWindow* handle = window->windowHandle();
    const QMargins known = handle ? handle->frameMargins() : QMargins();
    // Until the window manager has framed the window its frame is unknown: leave room for a usual one.
    return known.isNull() ? QMargins(4, 32, 4, 4) : known;
}

// A placement saved on a larger screen, or a first-start size, must not put the status bar off-screen.
void FitToScreen(QWidget* window, bool keepPosition) {
    const QScreen* screen = ScreenOf(window);
    if (!screen || window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const QRect fitted =
        FitToArea(window->geometry(), FrameOf(window), screen->availableGeometry(), window->minimumSize());
    if (keepPosition)
        window->setGeometry(fitted);
    else
        window->resize(fitted.size());
}
}  // namespace

void SaveFormPosition(QWidget* window, const QString& name) {
    FormPlacement p;
    const QSize screen = ScreenSize(window);
    p.screenWidth = screen.width();
    p.screenHeight = screen.height();
    p.windowState = window->isMaximized() ? 3 : window->isMinimized() ? 2 : 1;
    // The normal geometry, so a maximized window comes back to its old size when restored.
    const QRect r =
        window->isMaximized() || window->isMinimized() ? window->normalGeometry() : window->geometry();
    p.width = r.width();
    p.height = r.height();
    p.left = r.left();
    p.top = r.top();
    SaveFormPlacement(name, p);
}

void RestoreFormPosition(QWidget* window, const QString& name) {
    const QSize screen = ScreenSize(window);
    const auto p = LoadFormPlacement(name, screen.width(), screen.height());
    if (!p) {
        // Where it goes is the window manager's choice; only its size has to fit.
        FitToScreen(window, false);
        return;
    }
    switch (p->windowState) {
        case 1:
            window->setWindowState(window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
            break;
        case 2:
            window->setWindowState((window->windowState() & ~Qt::WindowMaximized) | Qt::WindowMinimized);
            break;
        case 3:
            window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
            break;
        default:
            break;
    }
    if (!window->windowState().testFlag(Qt::WindowMaximized))
        window->setGeometry(p->left, p->top, p->width, p->height);
    FitToScreen(window, true);
}
