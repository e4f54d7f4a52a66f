/*
 * Computes where a window should go so that its outer rect, the client rect plus the frame
 * margins, lies inside a screen's available area. It caps the outer size at the area, then raises
 * it to the minimum client size grown by the frame. It then clamps the outer position into the
 * area and returns the client rect again.
 */
#include "gui/common/screen_fit.h"

#include <algorithm>

QRect FitToArea(const QRect& client, const QMargins& frame, const QRect& available, const QSize& minimum) {
    if (available.isEmpty())
        return client;
    // The minimum is a client size, so the frame is added to compare it with outer sizes.
    const QSize outerMinimum = minimum.grownBy(frame);
    const int width = std::max(std::min(client.width() + frame.left() + frame.right(), available.width()),
                               outerMinimum.width());
    const int height = std::max(std::min(client.height() + frame.top() + frame.bottom(), available.height()),
                                outerMinimum.height());
    // A window larger than the area even at its minimum keeps its title bar on screen.
    const int left = std::clamp(client.left() - frame.left(), available.left(),
                                std::max(available.left(), available.right() + 1 - width));
    const int top = std::clamp(client.top() - frame.top(), available.top(),
                               std::max(available.top(), available.bottom() + 1 - height));
    // Removing the frame turns the fitted outer rect back into a client rect, the form the caller
    // passed in.
    return QRect(left, top, width, height).marginsRemoved(frame);
}
