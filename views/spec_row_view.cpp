/*
 * Lays out, measures and draws a key at the left and a value at the right of one line. The drawing
 * is in static functions that take all they need as arguments, so another view can draw the same
 * line; the row widget holds the strings and passes them in. setRow changes that state, and
 * painting, size hints, tooltip area and copy entries are then worked out from it on demand. The
 * measuring methods and the painting have to agree on the same insets, gap and divider height.
 */
#include "views/spec_row_view.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "views/tooltip_text.h"
#include "views/view_fonts.h"

namespace korvane {

namespace {
constexpr qreal kMinRowHeight = SpecLine::kMinHeight;
constexpr qreal kLabelToValue = SpecLine::kKeyToValue;

QFont keyFont() {
    return SpecLine::keyFont();
}
}  // namespace

// Takes the tail off, elides what is left and puts the tail back. For "Macintosh HD +3 more" with
// the tail "+3 more", the head is "Macintosh HD" and the gap one space, so the cut falls inside
// the name.
QString elidedKeepingTail(const QFontMetricsF& metrics, const QString& text, const QString& tail,
                          qreal available) {
    // Without a tail to keep, or when the text does not end with it, this is a plain cut at the
    // end.
    if (tail.isEmpty() || !text.endsWith(tail)) {
        return metrics.elidedText(text, Qt::ElideRight, available);
    }
    QString head = text.chopped(tail.size());
    // The space before the tail is set aside, so that it is counted with the tail and an ellipsis
    // follows the head's letters directly.
    const QString gap = head.endsWith(QLatin1Char(' ')) ? QStringLiteral(" ") : QString();
    head.chop(gap.size());
    const qreal room = available - metrics.horizontalAdvance(gap + tail);
    // Room is negative when the tail alone is too wide. It is then taken as 0, and the tail is
    // still returned whole, so the result can be wider than `available`.
    const QString shown = metrics.elidedText(head, Qt::ElideRight, std::max<qreal>(0, room));
    return shown.isEmpty() ? tail : shown + gap + tail;
}

QFont SpecLine::keyFont() {
    return viewFont(TypeRole::body);
}

QRectF SpecLine::textBox(const QRectF& line) {
    return line.adjusted(kFocusRoom, 0, -kFocusRoom, 0);
}

void SpecLine::paint(QPainter& painter, const QRectF& row, const QString& key, const QString& value,
                     const QFont& valueFont, const QColor& valueColor, const VellTheme& theme,
                     const QString& keptTail) {
    const QRectF line = textBox(row);
    const QFont font = keyFont();
    const QFontMetricsF keyMetrics(font);
    const qreal keyWidth = keyMetrics.horizontalAdvance(key);
    // Key and value on one baseline, the key's: a monospaced value centred
    // in the line on its own sits a point below.
    const qreal baseline =
        line.top() + (line.height() - keyMetrics.height()) / 2 + keyMetrics.ascent();
    painter.setFont(font);
    painter.setPen(theme.textSecondary());
    painter.drawText(QPointF(line.left(), baseline), key);
    const qreal left = line.left() + keyWidth + kKeyToValue;
    // A key that fills the row leaves the value a width of 0, not a negative one.
    const qreal available = std::max<qreal>(0, line.right() - left);
    painter.setPen(valueColor);
    const QFont shownFont = valueFontFor(value, valueFont);
    const QFontMetricsF valueMetrics(shownFont);
    // The tail matters only when the value is too wide; a value that fits goes the ordinary way
    // below.
    if (!keptTail.isEmpty() && valueMetrics.horizontalAdvance(value) > available) {
        const QString shown = elidedKeepingTail(valueMetrics, value, keptTail, available);
        // The width passed here is the shortened text's own, which can exceed `available` when the
        // tail alone does.
        drawValue(painter, shownFont, shown, line.right(), baseline,
                  valueMetrics.horizontalAdvance(shown));
        return;
    }
    drawValue(painter, shownFont, value, line.right(), baseline, available);
}

SpecRowView::SpecRowView(QWidget* parent) : Themed(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The comparison has to come before the moves. Past it, both the size hints and the picture may be
// out of date, hence updateGeometry as well as update.
void SpecRowView::setRow(std::string key, std::string value, bool isMono, bool showDivider) {
    if (key == key_ && value == value_ && isMono == isMono_ && showDivider == showDivider_) {
        return;
    }
    key_ = std::move(key);
    value_ = std::move(value);
    isMono_ = isMono;
    showDivider_ = showDivider;
    // Built from the members, since the parameters have been moved from by now.
    setAccessibleName(toQString(key_ + ": " + value_));
    updateGeometry();
    update();
}

// The first entry copies the bare value, the second the "key: value" pair.
std::vector<CopyMenuEntry> SpecRowView::copyItems() const {
    if (value_.empty() || value_ == kMissingValue) {
        return {};
    }
    return {CopyItem{l10n_.format("context.copy_value", {value_}), value_},
            CopyItem{l10n_.text("context.copy_item"), key_ + ": " + value_}};
}

QFont SpecRowView::valueFont() const {
    return viewFont(TypeRole::body, QFont::Medium,
                    isMono_ ? FontDesign::monospaced : FontDesign::monospacedDigits);
}

QSize SpecRowView::sizeHint() const {
    const qreal textHeight = std::max(lineHeight(keyFont()), lineHeight(valueFont()));
    // The divider gets one extra unit below the row: a 29 high row becomes 30. valueRect and
    // paintEvent take the same unit off again, so the text stays centred above the line.
    const qreal height = std::max(kMinRowHeight, textHeight) + (showDivider_ ? 1 : 0);
    // With a key 80 wide and a value 100 wide this gives 80 + 28 + 100 + 12 = 220.
    const qreal width = textWidth(keyFont(), toQString(key_)) + kLabelToValue +
                        textWidth(valueFont(), toQString(value_)) + 2 * SpecLine::kFocusRoom;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QSize SpecRowView::minimumSizeHint() const {
    // The label is never cut; the value may shrink to its ellipsis.
    const qreal width = textWidth(keyFont(), toQString(key_)) + kLabelToValue +
                        textWidth(valueFont(), QStringLiteral("\u2026")) + 2 * SpecLine::kFocusRoom;
    return {static_cast<int>(std::ceil(width)), sizeHint().height()};
}

// The area that answers with the tooltip. In a row 300 wide with a key of 80, the text runs from 6
// to 294 and the value may start at 114, which leaves 180. A value of 100 then gives a rectangle
// from 194 to 300.
QRectF SpecRowView::valueRect() const {
    const qreal rowHeight = rect().height() - (showDivider_ ? 1 : 0);
    const QRectF text = SpecLine::textBox(QRectF(0, 0, rect().width(), rowHeight));
    const qreal left = text.left() + textWidth(keyFont(), toQString(key_)) + kLabelToValue;
    const qreal available = std::max<qreal>(0, text.right() - left);
    const qreal width = std::min(available, textWidth(valueFont(), toQString(value_)));
    // Out to the row's edge: the room beside the value shows its tooltip too.
    return {text.right() - width, 0, width + SpecLine::kFocusRoom, rowHeight};
}

bool SpecRowView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QRectF value = valueRect();
        if (!value_.empty() && value.contains(help->pos())) {
            // Given the value's rectangle, Qt hides the tip once the pointer leaves it.
            QToolTip::showText(help->globalPos(), wrappingToolTip(toQString(value_)), this,
                               value.toAlignedRect());
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        // Handled in both cases, so the base class does not show a tooltip of its own.
        return true;
    }
    return Themed::event(event);
}

void SpecRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const qreal rowHeight = rect().height() - (showDivider_ ? 1 : 0);
    SpecLine::paint(painter, QRectF(0, 0, rect().width(), rowHeight), toQString(key_),
                    toQString(value_), valueFont(), theme().textPrimary(), theme());

    if (showDivider_) {
        const QRectF text = SpecLine::textBox(QRectF(0, 0, rect().width(), rowHeight));
        // The line spans the text box, not the whole row, and sits just below the height used for
        // the text.
        painter.fillRect(QRectF(text.left(), rowHeight, text.width(), 1), theme().border());
    }
    // Drawn last, so that it lies over the text, and around the row without its divider.
    paintFocusRingIfDue(painter, QRectF(0, 0, rect().width(), rowHeight), 4);
}

void SpecRowView::contextMenuEvent(QContextMenuEvent* event) {
    openCopyMenu(this, event->globalPos(), copyItems(), onCopy);
}

}  // namespace korvane
