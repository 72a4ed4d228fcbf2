#include "views/paint_helpers.h"

#include "views/view_fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "views/view_text.h"

namespace korvane {

QColor withAlpha(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(static_cast<qreal>(color.alphaF()) * opacity));
    return color;
}

QFont valueFontFor(const QString& text, const QFont& font) {
    if (text != QStringLiteral("\u2014")) {
        return font;
    }
    // The standard design at the same size and weight.
    QFont standard = viewFont(TypeRole::body, static_cast<QFont::Weight>(font.weight()));
    standard.setPointSizeF(font.pointSizeF());
    return standard;
}

qreal textWidth(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

qreal lineHeight(const QFont& font) {
    return QFontMetricsF(font).height();
}

int singleLineFlags(Qt::Alignment alignment) {
    return static_cast<int>((alignment | Qt::AlignVCenter).toInt()) | Qt::TextSingleLine;
}

QPainterPath cardClipPath(const QWidget* card, const QWidget* target, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(card->rect()).adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    return path.translated(-QPointF(target->mapTo(card, QPoint(0, 0))));
}

void drawElided(QPainter& painter, const QFont& font, const QColor& color, const QRectF& box,
                const std::string& text, Qt::Alignment align) {
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, singleLineFlags(align),
                     QFontMetricsF(font).elidedText(toQString(text), Qt::ElideRight,
                                                    std::max<qreal>(0, box.width()) + 0.5));
}

}  // namespace korvane
