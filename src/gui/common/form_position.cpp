#include "gui/common/form_position.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "core/foundation/settings.h"

namespace {
QSize ScreenSize(const QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize();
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
    if (!p)
        return;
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
}
