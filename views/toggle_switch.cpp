#include "views/toggle_switch.h"

#include <QPainter>
#include <QPainterPath>

#include "views/metrics.h"
#include "views/view_text.h"

namespace korvane {

namespace {
// The small switch: a 32 x 18 track with a round knob.
constexpr qreal kSwitchWidth = 32;
constexpr qreal kSwitchHeight = 18;
constexpr qreal kKnobInset = 2;
}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : PaintedButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    // Room for the focus ring around the track.
    return {ceilToInt(kSwitchWidth + 2 * metrics::kFocusRingWidth),
            ceilToInt(kSwitchHeight + 2 * metrics::kFocusRingWidth)};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (!isEnabled()) {
        painter.setOpacity(0.5);
    }
    const QRectF track((width() - kSwitchWidth) / 2, (height() - kSwitchHeight) / 2, kSwitchWidth,
                       kSwitchHeight);
    const qreal radius = kSwitchHeight / 2;
    if (isChecked()) {
        QColor fill = theme().accent();
        if (isDown()) {
            fill.setAlphaF(0.82f);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(track, radius, radius);
    } else {
        // Off: a grey track, darker while pressed, so the white knob stands out
        // on a white sheet too.
        QColor fill = theme().borderStrong();
        if (isDown()) {
            fill.setAlphaF(std::min(1.0f, fill.alphaF() * 1.6f));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(track, radius, radius);
    }
    const qreal knob = kSwitchHeight - 2 * kKnobInset;
    const qreal knobX = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    const QRectF knobRect(knobX, track.top() + kKnobInset, knob, knob);
    // A faint shadow below the knob, as a raised part of the control.
    QColor shade(Qt::black);
    shade.setAlphaF(0.18f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawEllipse(knobRect.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setBrush(QColor(Qt::white));
    painter.drawEllipse(knobRect);
    paintFocusRingIfDue(painter,
                        track.adjusted(-metrics::kFocusRingWidth, -metrics::kFocusRingWidth,
                                       metrics::kFocusRingWidth, metrics::kFocusRingWidth),
                        radius + metrics::kFocusRingWidth);
}

}  // namespace korvane
