#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// The client rect of a window moved and shrunk so that, with its frame, it lies in the available area
// of a screen; never smaller than the window's minimum size.
QRect FitToArea(const QRect& client, const QMargins& frame, const QRect& available, const QSize& minimum);
