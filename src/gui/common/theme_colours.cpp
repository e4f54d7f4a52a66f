/*
 * Maps a theme number to its four colours and brightens a colour toward white. Themes 1 to 3 take
 * the toolbar text colour from the application palette, and theme 1 also takes its gradient end
 * from it, so they follow the system look.
 */
#include "gui/common/theme_colours.h"

#include <QGuiApplication>
#include <QPalette>

ThemeColours themeOf(int theme) {
    // Read on every call, so a palette change shows up the next time a theme is asked for.
    const QPalette system = QGuiApplication::palette();
    const QColor window = system.color(QPalette::Window);
    const QColor text = system.color(QPalette::WindowText);
    // Each brace list fills gradientStart, gradientEnd, toolbarText and outline in that order.
    switch (theme) {
        case 1:
            return {QColor(QRgb(0xDAD6B6)), window, text, QColor(QRgb(0x9A9A9A))};
        case 2:
            return {QColor(QRgb(0x8EB2E6)), QColor(QRgb(0xDEECFE)), text, QColor(QRgb(0xD1D1D1))};
        case 3:
            return {QColor(QRgb(0xB1C08C)), QColor(QRgb(0xEAF0CF)), text, QColor(QRgb(0x9A9A9A))};
        case 4:
            return {QColor(QRgb(0x80848A)), QColor(QRgb(0x18202B)), QColor(QRgb(0xFFFFFF)),
                    QColor(QRgb(0xD1D1D1))};
        default:
            return {QColor(QRgb(0x000000)), QColor(QRgb(0x000000)), QColor(QRgb(0x000000)),
                    QColor(QRgb(0xD1D1D1))};
    }
}

QColor Lighten(const QColor& colour, int amount) {
    const QColor rgb = colour.toRgb();
    // Each channel moves amount/255 of its distance to 255, with integer division truncating: c =
    // 100, amount = 51 gives 100 + 7905/255 = 131. An amount of 0 keeps the colour and 255 gives
    // white.
    auto channel = [amount](int c) { return c + ((255 - c) * amount) / 255; };
    return QColor(channel(rgb.red()), channel(rgb.green()), channel(rgb.blue()));
}
