/*
 * Draws a fixed-size button that takes keyboard focus and shows a press only by a stronger symbol
 * colour, read from the theme at each paint.
 */
#include "views/sheet_close_button.h"

#include <QPainter>

#include "views/symbols.h"

namespace korvane {

SheetCloseButton::SheetCloseButton(QWidget* parent) : PaintedButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
}

void SheetCloseButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The symbol at 11 points, centred in the 24-point frame.
    constexpr qreal kSymbol = 11;
    // In the fixed frame this leaves (24 - 11) / 2 = 6.5 on each side.
    const QRectF box((width() - kSymbol) / 2, (height() - kSymbol) / 2, kSymbol, kSymbol);
    QColor color = theme().textSecondary();
    if (isDown()) {
        color = theme().textPrimary();
    }
    paintSymbol(painter, Symbol::xmark, box, color);
    paintFocusRingIfDue(painter, QRectF(rect()), 6);
}

}  // namespace korvane
