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

// One line of a value ending at `right` on `baseline`. In the monospaced
// design its words outside ASCII (Chinese units: 次, 小时) take the standard
// design a little smaller, at the digits' height, where a monospaced CJK face
// draws them a size larger; a value wider than `available` is cut with an
// ellipsis in one font.
void drawValue(QPainter& painter, const QFont& font, const QString& text, qreal right,
               qreal baseline, qreal available);

// The font a value is drawn in: the missing value's em dash always in the
// proportional design (a monospaced one is as narrow as an en dash, and the
// two would read as two different signs for "none").
QFont valueFontFor(const QString& text, const QFont& font);
qreal lineHeight(const QFont& font);

// Drawing flags of a one-line text vertically centred in its box.
int singleLineFlags(Qt::Alignment alignment);

// The inner shape of a rounded card (inside its 1-point outline), in the
// coordinates of `target`, one of the card's descendants, so that children
// stay inside the card's corners.
QPainterPath cardClipPath(const QWidget* card, const QWidget* target, qreal radius);

}  // namespace korvane
