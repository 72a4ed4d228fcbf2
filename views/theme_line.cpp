/*
 * Fills the whole widget with one of two theme colours; a length above 0 is fixed at construction.
 */
#include "views/theme_line.h"

#include <QPainter>

namespace korvane {

ThemeLine::ThemeLine(Color color, QSize size, QWidget* parent) : Themed(parent), color_(color) {
    // A length left at 0 stretches with the layout.
    setSizePolicy(size.width() > 0 ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                  size.height() > 0 ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    if (size.width() > 0) {
        setFixedWidth(size.width());
    }
    if (size.height() > 0) {
        setFixedHeight(size.height());
    }
}

void ThemeLine::setOpacity(qreal opacity) {
    opacity_ = opacity;
    update();
}

void ThemeLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Multiplies with the colour's own alpha: an opacity of 0.5 over an alpha of 0.4 gives 0.2.
    painter.setOpacity(opacity_);
    painter.fillRect(rect(), color_ == Color::border ? theme().border() : theme().borderStrong());
}

}  // namespace korvane
