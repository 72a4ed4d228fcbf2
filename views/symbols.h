// The project's own vector drawings standing in for the system symbols the
// views name. Each fills a square box and is stroked or filled in one colour,
// so it follows the theme and stays crisp at any device-pixel ratio.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace korvane {

enum class Symbol { internalDrive, arrowClockwise, info, xmark, chevronDown };

void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color);

}  // namespace korvane
