/*
 * Paints a button as bare text in the theme colour of its role; sizeHint adds 4 to the text's
 * width and paintEvent takes the same 4 off again, so the two must change together.
 */
#include "views/text_button.h"

#include <QFontMetricsF>
#include <QPainter>

#include "views/view_text.h"

namespace korvane {

TextButton::TextButton(QFont font, TextRole role, QWidget* parent)
    : PaintedButton(parent), font_(std::move(font)), role_(role) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextButton::sizeHint() const {
    const QFontMetricsF metrics(font_);
    // Two points around the text leave room for the focus ring.
    return {ceilToInt(metrics.horizontalAdvance(text()) + 4), ceilToInt(metrics.height() + 2)};
}

void TextButton::paintEvent(QPaintEvent*) {
    // Brings the accessible name into line with text() at paint time, and only when they differ.
    if (accessibleName() != text()) {
        setAccessibleName(text());
    }
    QPainter painter(this);
    painter.setFont(font_);
    QColor color = textColor(theme(), role_);
    // Scales the colour's own alpha, so a translucent role colour also fades when pressed.
    if (isDown()) {
        color.setAlphaF(color.alphaF() * 0.7f);
    }
    painter.setPen(color);
    const QString shown =
        QFontMetricsF(font_).elidedText(text(), Qt::ElideRight, width() - 4 + 0.5);
    painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, shown);
    paintFocusRingIfDue(painter, QRectF(rect()), 4);
}

}  // namespace korvane
