// Small drawing helpers of the painted views: text measured and cut to its
// box, colours with opacity, and the clip of a rounded card.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <string>

class QPainter;

namespace korvane {

QColor withAlpha(QColor color, qreal opacity);

// One line of `text` in `box`, cut with an ellipsis when it does not fit.
void drawElided(QPainter& painter, const QFont& font, const QColor& color, const QRectF& box,
                const std::string& text, Qt::Alignment align);

qreal textWidth(const QFont& font, const QString& text);
qreal lineHeight(const QFont& font);

// Drawing flags of a one-line text vertically centred in its box.
int singleLineFlags(Qt::Alignment alignment);

// The inner shape of a rounded card (inside its 1-point outline), in the
// coordinates of `target`, one of the card's descendants, so that children
// stay inside the card's corners.
QPainterPath cardClipPath(const QWidget* card, const QWidget* target, qreal radius);

}  // namespace korvane
