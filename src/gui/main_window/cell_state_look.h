#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>

#include "core/alerts/sensor_state.h"

// How the live grid shows a value cell's state: a colour and, for readers who cannot tell colours
// apart, a marker of its own shape. Invalid colour / null icon: the state is shown plainly.
QColor StateColour(CellState state);
// The cell's background: the state's colour mixed into the palette's base, so text in the palette's
// own text colour reads on light and dark palettes alike. Invalid for states that need no attention.
QColor StateBackground(CellState state, const QPalette& palette);
// A triangle points up for an excursion above the range, down for one below it.
QIcon StateMarker(CellState state, bool above);
