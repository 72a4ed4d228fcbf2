/*
 * Gives the painted buttons their keyboard, hover and label behaviour, asking for a repaint only
 * when the text, hover or enabled state changes and passing events on to QAbstractButton, except
 * Return and Enter, which end here.
 */
#include "views/painted_button.h"

#include <QKeyEvent>

namespace korvane {

PaintedButton::PaintedButton(QWidget* parent) : Themed(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// QAbstractButton::setText is not virtual, so a call through a base pointer skips the accessible
// name.
void PaintedButton::setText(const QString& text) {
    if (text == QAbstractButton::text()) {
        return;
    }
    QAbstractButton::setText(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

void PaintedButton::setHovered(bool hovered) {
    if (hovered_ == hovered) {
        return;
    }
    hovered_ = hovered;
    update();
}

void PaintedButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click() runs the clicked handlers before it returns; animateClick() releases the button
        // on a timer, so they run later.
        returnClicksAtOnce_ ? click() : animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PaintedButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void PaintedButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void PaintedButton::hideEvent(QHideEvent* event) {
    setHovered(false);
    QAbstractButton::hideEvent(event);
}

void PaintedButton::changeEvent(QEvent* event) {
    // A disabled button paints its resting look.
    if (event->type() == QEvent::EnabledChange) {
        update();
    }
    QAbstractButton::changeEvent(event);
}

}  // namespace korvane
