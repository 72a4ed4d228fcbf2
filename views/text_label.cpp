/*
 * Turns a text role into a theme colour and paints a label in one of two modes. A single line has
 * a fixed height and is elided when too long. A wrapping label reports its height through
 * heightForWidth, which measures with the same wrap and alignment flags that paintEvent draws
 * with, so both break the lines alike.
 */
#include "views/text_label.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "views/view_text.h"

namespace korvane {

QColor textColor(const VellTheme& theme, TextRole role) {
    switch (role) {
        case TextRole::primary:
            return theme.textPrimary();
        case TextRole::secondary:
            return theme.textSecondary();
        case TextRole::tertiary:
            return theme.textTertiary();
        case TextRole::accent:
            return theme.accent();
    }
    return theme.textPrimary();
}

TextLabel::TextLabel(QFont font, TextRole role, QWidget* parent)
    : Themed(parent), font_(std::move(font)), role_(role) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TextLabel::setText(const QString& text) {
    if (text_ == text) {
        return;
    }
    text_ = text;
    // Holds the full text, even when the painted line is elided.
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TextLabel::setWrapping(bool wrapping) {
    wrapping_ = wrapping;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Kept in step with hasHeightForWidth(), which returns `wrapping_`; turning wrapping off
    // brings back the constructor's policy.
    policy.setHeightForWidth(wrapping);
    setSizePolicy(wrapping ? policy : QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed));
    updateGeometry();
}

void TextLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    // Alignment only moves the text inside the widget and no size hint depends on it, so a repaint
    // is enough.
    update();
}

qreal TextLabel::baseline() const {
    const QFontMetricsF metrics(font_);
    // sizeHint rounds the height up, and the spare part is split evenly: a height of 15.4 becomes
    // 16, which puts the baseline 0.3 below the ascent.
    return (sizeHint().height() - metrics.height()) / 2 + metrics.ascent();
}

QSize TextLabel::sizeHint() const {
    const QFontMetricsF metrics(font_);
    return {ceilToInt(metrics.horizontalAdvance(text_)), ceilToInt(metrics.height())};
}

QSize TextLabel::minimumSizeHint() const {
    const QFontMetricsF metrics(font_);
    // Room for an ellipsis at least; the rest is elided.
    return {wrapping_ ? 0 : ceilToInt(metrics.horizontalAdvance(QStringLiteral("…"))),
            ceilToInt(metrics.height())};
}

int TextLabel::heightForWidth(int width) const {
    if (!wrapping_) {
        return sizeHint().height();
    }
    const QFontMetricsF metrics(font_);
    // The height of 100000 stands for no limit, so only the width shapes the result.
    const QRectF bounds =
        metrics.boundingRect(QRectF(0, 0, width, 100000),
                             Qt::TextWordWrap | static_cast<int>(alignment_.toInt()), text_);
    // Never less than one line, which also covers an empty text.
    return std::max(ceilToInt(bounds.height()), ceilToInt(metrics.height()));
}

void TextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(textColor(theme(), role_));
    if (wrapping_) {
        painter.drawText(QRectF(rect()), Qt::TextWordWrap | static_cast<int>(alignment_.toInt()),
                         text_);
        return;
    }
    const QFontMetricsF metrics(font_);
    // The extra half unit keeps small rounding differences from eliding a text that fits.
    const QString shown = metrics.elidedText(text_, Qt::ElideRight, width() + 0.5);
    painter.drawText(QRectF(rect()), Qt::TextSingleLine | static_cast<int>(alignment_.toInt()),
                     shown);
}

}  // namespace korvane
