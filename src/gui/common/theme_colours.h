#pragma once

#include <QColor>

// The colours of a theme of the [VISUAL] THEME setting.
struct ThemeColours {
    QColor gradientStart;
    QColor gradientEnd;
    QColor toolbarText;
    QColor outline;
};

// The theme of a THEME value; an unknown value gives the black theme.
ThemeColours themeOf(int theme);
// Each channel c of the colour becomes c + ((255 - c) * amount) / 255.
QColor Lighten(const QColor& colour, int amount);
