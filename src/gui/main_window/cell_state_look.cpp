/*
 * Gives a live grid cell's state a colour, a tinted background and a small icon. Background and
 * marker both start from StateColour, and a state with no valid colour gets neither. Each marker
 * is drawn into a 16 by 16 unit square at pixel ratios 1 and 2. The finished icons are cached for
 * the life of the process, keyed by state and direction.
 */
#include "gui/main_window/cell_state_look.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Logical size of a marker, in pixels. Every coordinate in the drawing helpers below assumes a 16
// by 16 square.
constexpr int kMarkerPixels = 16;

// Linear blend of each channel: share 0 gives base and 1 gives tint. For example, a white base's
// red of 1.0 mixed with a red of 0.5 at share 0.45 gives 1.0 + (0.5 − 1.0) × 0.45 = 0.775.
QColor Mixed(const QColor& base, const QColor& tint, double share) {
    return QColor::fromRgbF(float(base.redF() + (tint.redF() - base.redF()) * share),
                            float(base.greenF() + (tint.greenF() - base.greenF()) * share),
                            float(base.blueF() + (tint.blueF() - base.blueF()) * share));
}

// The up triangle has its apex at (8, 2) and its base at y 13.5; the down triangle is the same
// shape flipped.
QPainterPath Triangle(bool up) {
    QPainterPath path;
    if (up) {
        path.moveTo(8, 2);
        path.lineTo(14.5, 13.5);
        path.lineTo(1.5, 13.5);
    } else {
        path.moveTo(1.5, 2.5);
        path.lineTo(14.5, 2.5);
        path.lineTo(8, 14);
    }
    path.closeSubpath();
    return path;
}

// scale shrinks the tick and its pen toward the centre (8, 8). At 0.7 the point (3, 8.5) maps to
// (4.5, 8.35).
void DrawCheck(QPainter& p, const QColor& colour, double scale) {
    p.setPen(QPen(colour, 2.2 * scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF centre(8, 8);
    auto at = [&](double x, double y) { return centre + (QPointF(x, y) - centre) * scale; };
    p.drawPolyline(QList<QPointF>{at(3, 8.5), at(6.5, 12), at(13, 4)});
}

void DrawMarker(QPainter& p, CellState state, bool above) {
    const QColor colour = StateColour(state);
    // States without a case draw nothing; StateMarker never gets that far with them, because
    // StateColour gives them no valid colour.
    switch (state) {
        case CellState::InRange:
            DrawCheck(p, colour, 1.0);
            break;
        case CellState::Waiting:
            // Hollow: out of range, but not an alarm yet.
            p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(Triangle(above));
            break;
        // A filled triangle with a darker edge, so it is heavier than the hollow Waiting one.
        case CellState::Alarm:
            p.setPen(QPen(colour.darker(130), 1));
            p.setBrush(colour);
            p.drawPath(Triangle(above));
            break;
        // A ring around a smaller tick.
        case CellState::Acknowledged:
            p.setPen(QPen(colour, 1.6));
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            DrawCheck(p, colour, 0.7);
            break;
        case CellState::Silent:
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawRect(QRectF(3.5, 2.5, 3, 11));
            p.drawRect(QRectF(9.5, 2.5, 3, 11));
            break;
        // Battery outline, a filled terminal on the right, and a short level bar inside.
        case CellState::LowBattery:
            p.setPen(QPen(colour, 1.4));
            p.drawRect(QRectF(1.5, 4.5, 11.5, 7));
            p.setBrush(colour);
            p.drawRect(QRectF(13, 6.5, 1.8, 3));
            p.setPen(Qt::NoPen);
            p.drawRect(QRectF(3, 6, 3, 4));
            break;
        default:
            break;
    }
}

}  // namespace

QColor StateColour(CellState state) {
    // Mid tones: each stands out on a white and on a near-black base.
    switch (state) {
        case CellState::InRange:
            return QColor(0x2E, 0x9E, 0x44);
        case CellState::Waiting:
            return QColor(0xE0, 0x9A, 0x00);
        case CellState::Alarm:
            return QColor(0xE0, 0x30, 0x30);
        case CellState::Acknowledged:
            return QColor(0x3A, 0x7B, 0xD5);
        case CellState::Silent:
            return QColor(0x9C, 0x4D, 0xCC);
        case CellState::LowBattery:
            return QColor(0xE8, 0x71, 0x0A);
        default:
            return QColor();
    }
}

QColor StateBackground(CellState state, const QPalette& palette) {
    const QColor colour = StateColour(state);
    // InRange has a colour but no background: only states that need attention tint the cell.
    if (!colour.isValid() || state == CellState::InRange)
        return QColor();
    // An alarm nobody acknowledged stands out most.
    const double share = state == CellState::Alarm ? 0.45 : 0.25;
    // For example, Alarm mixes 45% of its red into the palette's base, and the other coloured
    // states mix 25%.
    return Mixed(palette.color(QPalette::Base), colour, share);
}

QIcon StateMarker(CellState state, bool above) {
    if (!StateColour(state).isValid())
        return QIcon();
    static QHash<int, QIcon> made;
    // state × 2 is even and above adds 0 or 1, so each state and direction pair gets its own key.
    const int key = int(state) * 2 + (above ? 1 : 0);
    if (const auto it = made.constFind(key); it != made.constEnd())
        return *it;
    QIcon icon;
    for (int ratio : {1, 2}) {
        // The 32-pixel copy carries a device pixel ratio of 2, so both pixmaps measure 16 logical
        // pixels and the icon picks the one that suits the screen.
        QPixmap pixmap(kMarkerPixels * ratio, kMarkerPixels * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        DrawMarker(p, state, above);
        // The painter is ended before the pixmap is handed to the icon.
        p.end();
        icon.addPixmap(pixmap);
    }
    made.insert(key, icon);
    return icon;
}
