/*
 * A borderless frame widget: it strokes a 1.5-pixel rounded outline inset from its edges in a
 * settable colour and emits pressed on any mouse press.
 */
#include "gui/common/outline_shape.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kMargin = 5;
constexpr qreal kRadius = 8;
}  // namespace

OutlineShape::OutlineShape(QWidget* parent) : QWidget(parent) {
    // Mouse events must reach the widget, or the pressed signal could never fire.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void OutlineShape::setOutlineColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void OutlineShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour_, 1.5));
    painter.setBrush(Qt::NoBrush);
    // Inset by kMargin on all sides: a 100x40 widget gets its outline in the rect at 5,5 sized
    // 90x30, with corner radius 8.
    painter.drawRoundedRect(QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin), kRadius, kRadius);
}

void OutlineShape::mousePressEvent(QMouseEvent* event) {
    emit pressed();
    // Accepting the press keeps it from propagating to the parent widget.
    event->accept();
}
