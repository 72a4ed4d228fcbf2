/*
 * Draws each symbol from strokes and fills placed as fractions of a square's side, so one set of
 * numbers serves every size. paintSymbol centres the largest square that fits in the given box and
 * passes it to the helper for the symbol. The helpers change the pen and brush without putting
 * them back; the save and restore around the switch does that for them, so they should be reached
 * through paintSymbol.
 */
#include "views/symbols.h"

#include <QPainterPath>
#include <QPen>
#include <algorithm>

namespace korvane {

namespace {

// Strokes scale with the box, as a symbol's weight does with its size.
QPen symbolPen(const QColor& color, qreal side, qreal fraction) {
    // The floor of 1 keeps small symbols visible: a side of 10 at 0.075 would give 0.75 and is
    // raised to 1, while a side of 24 gives 1.8.
    QPen pen(color, std::max(1.0, side * fraction));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void paintInternalDrive(QPainter& p, const QRectF& b, const QColor& color) {
    const qreal s = b.width();
    const QPen pen = symbolPen(color, s, 0.075);
    // A drive seen from the front: a wide rounded body with a dividing line
    // above its lower band, and a status light and a slot in that band.
    const QRectF body(b.left() + s * 0.06, b.top() + s * 0.22, s * 0.88, s * 0.56);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, s * 0.12, s * 0.12);
    // The body starts at 0.22 of the side and is 0.56 tall, so the dividing line lies at 0.22 +
    // 0.52 * 0.56, about 0.51 of the side.
    const qreal bandTop = body.top() + body.height() * 0.52;
    // Round caps reach half a pen width past each end, so the line is shortened by that much to
    // stay within the outline's stroke.
    p.drawLine(QPointF(body.left() + pen.widthF() / 2, bandTop),
               QPointF(body.right() - pen.widthF() / 2, bandTop));
    const qreal bandMid = (bandTop + body.bottom()) / 2;
    // The light is filled without a pen, since an outline would enlarge it; the pen comes back for
    // the slot.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(body.right() - s * 0.17, bandMid), s * 0.055, s * 0.055);
    p.setPen(pen);
    p.drawLine(QPointF(body.left() + s * 0.16, bandMid), QPointF(body.left() + s * 0.42, bandMid));
}

void paintArrowClockwise(QPainter& p, const QRectF& b, const QColor& color) {
    const qreal s = b.width();
    p.setPen(symbolPen(color, s, 0.1));
    p.setBrush(Qt::NoBrush);
    // drawArc counts sixteenths of a degree, anticlockwise from three o'clock. The arc starts at
    // 80 degrees, and the negative span takes it 300 degrees clockwise to 140, leaving a gap of
    // 60.
    const QRectF ring = b.adjusted(s * 0.16, s * 0.16, -s * 0.16, -s * 0.16);
    // An open circle from the top, clockwise, ending just left of the top
    // where the arrowhead points on.
    p.drawArc(ring, 80 * 16, -300 * 16);
    const QPointF tip(ring.center().x() + s * 0.06, ring.top());
    QPainterPath head;
    head.moveTo(tip + QPointF(-s * 0.16, -s * 0.14));
    head.lineTo(tip);
    head.lineTo(tip + QPointF(-s * 0.16, s * 0.14));
    p.drawPath(head);
}

void paintInfo(QPainter& p, const QRectF& b, const QColor& color) {
    const qreal s = b.width();
    const QPen pen = symbolPen(color, s, 0.08);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Half the pen width is added so that the ring's outer edge, not its middle, sits 0.06 of the
    // side from the box: for a side of 20 that is 1.2 + 0.8 = 2.
    const qreal inset = s * 0.06 + pen.widthF() / 2;
    p.drawEllipse(b.adjusted(inset, inset, -inset, -inset));
    const QPointF c = b.center();
    p.setPen(symbolPen(color, s, 0.1));
    p.drawLine(QPointF(c.x(), c.y() - s * 0.02), QPointF(c.x(), c.y() + s * 0.22));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(c.x(), c.y() - s * 0.2), s * 0.065, s * 0.065);
}

void paintXmark(QPainter& p, const QRectF& b, const QColor& color) {
    const qreal s = b.width();
    p.setPen(symbolPen(color, s, 0.12));
    const QRectF r = b.adjusted(s * 0.22, s * 0.22, -s * 0.22, -s * 0.22);
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

void paintChevronDown(QPainter& p, const QRectF& b, const QColor& color) {
    const qreal s = b.width();
    p.setPen(symbolPen(color, s, 0.12));
    // drawPath would fill the open path as if it were closed, so a brush left set would turn the
    // chevron into a triangle.
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(b.left() + s * 0.22, b.top() + s * 0.38);
    path.lineTo(b.center().x(), b.top() + s * 0.64);
    path.lineTo(b.right() - s * 0.22, b.top() + s * 0.38);
    p.drawPath(path);
}

}  // namespace

void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color) {
    const qreal side = std::min(box.width(), box.height());
    // A box of 30 by 20 gives a side of 20, moved in by 5 on the left and right.
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // There is no default case: an enumerator added without a case here draws nothing.
    switch (symbol) {
        case Symbol::internalDrive:
            paintInternalDrive(painter, square, color);
            break;
        case Symbol::arrowClockwise:
            paintArrowClockwise(painter, square, color);
            break;
        case Symbol::info:
            paintInfo(painter, square, color);
            break;
        case Symbol::xmark:
            paintXmark(painter, square, color);
            break;
        case Symbol::chevronDown:
            paintChevronDown(painter, square, color);
            break;
    }
    painter.restore();
}

}  // namespace korvane
