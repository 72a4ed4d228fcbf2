// Reading a rendered widget in its own points, so that a pixel test holds
// at any device-pixel ratio (the suites also run at QT_SCALE_FACTOR=2).
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>

namespace korvane::testing {

inline QColor pixelAt(const QImage& image, QPoint at) {
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(at.x() * ratio), static_cast<int>(at.y() * ratio));
}

inline QColor pixelAt(const QImage& image, int x, int y) {
    return pixelAt(image, QPoint(x, y));
}

}  // namespace korvane::testing
