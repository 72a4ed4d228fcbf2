/*
 * Sizes and paints a text button in one of three styles, fixed at construction. Primary and
 * destructive share font weight, padding and a borderless fill, and differ in fill colour;
 * secondary has an outline and a lighter weight. labelFont and padding feed both sizeHint and
 * paintEvent, which keeps the measured and the drawn label in step.
 */
#include "views/vell_button.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "views/metrics.h"
#include "views/view_fonts.h"

namespace korvane {

namespace {
constexpr qreal kRadius = 7;
}  // namespace

VellButton::VellButton(Style style, QWidget* parent) : PaintedButton(parent), style_(style) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Delegates first, so both constructors end with the same focus, cursor and size settings.
VellButton::VellButton(Style style, const QString& text, QWidget* parent)
    : VellButton(style, parent) {
    setText(text);
}

QFont VellButton::labelFont() const {
    return viewFont(TypeRole::control,
                    style_ != Style::secondary ? QFont::DemiBold : QFont::Medium);
}

QMarginsF VellButton::padding() const {
    const qreal horizontal = style_ != Style::secondary ? 14 : 12;
    return {horizontal, 6, horizontal, 6};
}

// Example: a primary label 50.3 wide gives 50.3 + 28 = 78.3, rounded up to 79; the same advance in
// a secondary button would give 74.3 and so 75.
QSize VellButton::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    const QMarginsF pad = padding();
    return QSize(
        static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + pad.left() + pad.right())),
        static_cast<int>(std::ceil(metrics.height() + pad.top() + pad.bottom())));
}

bool VellButton::event(QEvent* event) {
    // The accessible name follows the label, also after a language change.
    if (event->type() == QEvent::Polish || event->type() == QEvent::DynamicPropertyChange) {
        setAccessibleName(text());
    }
    // Passed on in every case: setting the name is an addition and does not consume the event.
    return Themed::event(event);
}

void VellButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Half a pen inside, so the 1-point outline lands on whole pixels.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool pressed = isDown();
    // Set before anything is drawn, so fill, outline and label all fade together.
    if (!isEnabled()) {
        painter.setOpacity(0.5);
    }
    if (style_ != Style::secondary) {
        QColor fill =
            style_ == Style::primary ? theme().accent() : theme().statusColor(StatusSeverity::bad);
        if (pressed) {
            fill.setAlphaF(fill.alphaF() * 0.82f);
        }
        // A ring over the accent fill would not show: the focused fill
        // shrinks, and the ring runs in the gap around it.
        const qreal inset = showsFocusRing() ? metrics::kFocusRingWidth + 1 : 0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        // The corner radius shrinks by half the inset. With an inset of 3, for example, it falls
        // from 7 to 5.5; without a focus ring the fill covers the whole button.
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                                kRadius - inset / 2, kRadius - inset / 2);
    } else {
        painter.setPen(QPen(theme().borderStrong(), 1));
        painter.setBrush(pressed ? theme().surfaceMuted() : theme().surface());
        painter.drawRoundedRect(shape, kRadius, kRadius);
    }
    // Drawn at the full button bounds, outside the shrunken fill of the filled styles.
    paintFocusRingIfDue(painter, QRectF(rect()), kRadius);
    painter.setFont(labelFont());
    painter.setPen(style_ != Style::secondary ? QColor(Qt::white) : theme().textPrimary());
    const QMarginsF pad = padding();
    const QRectF textRect = QRectF(rect()).marginsRemoved(pad);
    // The half unit of slack keeps a label that just fits from being elided through rounding.
    const QString label =
        QFontMetricsF(labelFont()).elidedText(text(), Qt::ElideRight, textRect.width() + 0.5);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, label);
}

}  // namespace korvane
