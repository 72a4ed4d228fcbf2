#include "views/spec_row_view.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "views/view_fonts.h"

namespace korvane {

namespace {
constexpr qreal kMinRowHeight = 29;
constexpr qreal kSpacing = 10;
constexpr qreal kMinGap = 8;
// Label, spacing, the flexible gap, spacing.
constexpr qreal kLabelToValue = kSpacing + kMinGap + kSpacing;

QFont keyFont() {
    return viewFont(12.5);
}
}  // namespace

SpecRowView::SpecRowView(QWidget* parent) : Themed(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SpecRowView::setRow(std::string key, std::string value, bool isMono, bool showDivider) {
    if (key == key_ && value == value_ && isMono == isMono_ && showDivider == showDivider_) {
        return;
    }
    key_ = std::move(key);
    value_ = std::move(value);
    isMono_ = isMono;
    showDivider_ = showDivider;
    setAccessibleName(toQString(key_ + ": " + value_));
    updateGeometry();
    update();
}

std::vector<CopyMenuEntry> SpecRowView::copyItems() const {
    if (value_.empty() || value_ == kMissingValue) {
        return {};
    }
    return {CopyItem{l10n_.format("context.copy_value", {value_}), value_},
            CopyItem{l10n_.text("context.copy_item"), key_ + ": " + value_}};
}

QFont SpecRowView::valueFont() const {
    return viewFont(12.5, QFont::Medium,
                    isMono_ ? FontDesign::monospaced : FontDesign::monospacedDigits);
}

QSize SpecRowView::sizeHint() const {
    const qreal textHeight = std::max(lineHeight(keyFont()), lineHeight(valueFont()));
    const qreal height = std::max(kMinRowHeight, textHeight) + (showDivider_ ? 1 : 0);
    const qreal width = textWidth(keyFont(), toQString(key_)) + kLabelToValue +
                        textWidth(valueFont(), toQString(value_));
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QSize SpecRowView::minimumSizeHint() const {
    // The label is never cut; the value may shrink to its ellipsis.
    const qreal width = textWidth(keyFont(), toQString(key_)) + kLabelToValue +
                        textWidth(valueFont(), QStringLiteral("\u2026"));
    return {static_cast<int>(std::ceil(width)), sizeHint().height()};
}

QRectF SpecRowView::valueRect() const {
    const qreal rowHeight = rect().height() - (showDivider_ ? 1 : 0);
    const qreal left = textWidth(keyFont(), toQString(key_)) + kLabelToValue;
    const qreal available = std::max<qreal>(0, rect().width() - left);
    const qreal width = std::min(available, textWidth(valueFont(), toQString(value_)));
    return {rect().width() - width, 0, width, rowHeight};
}

bool SpecRowView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QRectF value = valueRect();
        if (!value_.empty() && value.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), toQString(value_), this, value.toAlignedRect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return Themed::event(event);
}

void SpecRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const qreal rowHeight = rect().height() - (showDivider_ ? 1 : 0);
    const QFont key = keyFont();
    const qreal keyWidth = textWidth(key, toQString(key_));
    painter.setFont(key);
    painter.setPen(theme().textSecondary());
    painter.drawText(QRectF(0, 0, keyWidth + 1, rowHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, toQString(key_));

    const QFont value = valueFont();
    const qreal left = keyWidth + kLabelToValue;
    const qreal available = std::max<qreal>(0, rect().width() - left);
    const QString shown =
        QFontMetricsF(value).elidedText(toQString(value_), Qt::ElideRight, available);
    painter.setFont(value);
    painter.setPen(theme().textPrimary());
    painter.drawText(QRectF(left, 0, available, rowHeight),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shown);

    if (showDivider_) {
        painter.fillRect(QRectF(0, rowHeight, rect().width(), 1), theme().border());
    }
    paintFocusRingIfDue(painter, QRectF(0, 0, rect().width(), rowHeight), 4);
}

void SpecRowView::contextMenuEvent(QContextMenuEvent* event) {
    openCopyMenu(this, event->globalPos(), copyItems(), onCopy);
}

void SpecRowView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void SpecRowView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

}  // namespace korvane
