/*
 * Sizes and paints a button that shows an optional symbol followed by a title. The setters store a
 * change and schedule a repaint, and Qt then calls sizeHint and paintEvent, which read that stored
 * state. Both work from the same font, padding and symbol constants, so a new element in one has
 * to be added to the other, or the title gets elided at the button's own preferred width.
 */
#include "views/toolbar_action_button.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <cmath>

#include "views/view_fonts.h"

namespace korvane {

namespace {
constexpr qreal kRadius = 6;
constexpr qreal kPaddingX = 10;
constexpr qreal kSpacing = 5;
constexpr qreal kSymbolSize = 11;
constexpr float kActiveOutlineOpacity = 0.32f;
constexpr qreal kDisabledOpacity = 0.5;

QFont titleFont() {
    return viewFont(TypeRole::control, QFont::Medium);
}
}  // namespace

ToolbarActionButton::ToolbarActionButton(QWidget* parent) : PaintedButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover, true);
}

void ToolbarActionButton::setTitle(const QString& title) {
    if (text() == title) {
        return;
    }
    setText(title);
    setAccessibleName(title);
    // The width depends on the title, so the layout has to ask for sizeHint again; update() alone
    // would repaint at the old width.
    updateGeometry();
    update();
}

void ToolbarActionButton::setSymbol(std::optional<Symbol> symbol) {
    if (symbol_ == symbol) {
        return;
    }
    symbol_ = symbol;
    updateGeometry();
    update();
}

// No updateGeometry() here: the active look changes colours and outline, while sizeHint does not
// read the flag.
void ToolbarActionButton::setActive(bool active) {
    if (isActive_ == active) {
        return;
    }
    isActive_ = active;
    update();
}

// Example: a title 40.2 wide gives 20 + 40.2 = 60.2, and a symbol adds 11 + 5 for 76.2, which
// rounds up to 77. Rounding down would leave the title short of room.
QSize ToolbarActionButton::sizeHint() const {
    const QFontMetricsF metrics(titleFont());
    qreal width = 2 * kPaddingX + metrics.horizontalAdvance(text());
    if (symbol_) {
        width += kSymbolSize + kSpacing;
    }
    return QSize(static_cast<int>(std::ceil(width)), kHeight);
}

void ToolbarActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setOpacity(isEnabled() ? 1.0 : kDisabledOpacity);
    // A disabled button is not hoverable: it shows its resting look.
    const bool hovered = isHovered() && isEnabled();

    // Half a pen inside, so the 1-point outline lands on whole pixels.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Active wins over hovered, so an active button does not change its fill or text colour under
    // the pointer.
    if (isActive_) {
        QColor outline = theme().accent();
        outline.setAlphaF(outline.alphaF() * kActiveOutlineOpacity);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(theme().accentSoft());
        painter.drawRoundedRect(shape, kRadius, kRadius);
    } else if (hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme().surfaceMuted());
        painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
    }
    paintFocusRingIfDue(painter, QRectF(rect()), kRadius);

    const QColor foreground = isActive_ ? theme().accent()
                              : hovered ? theme().textPrimary()
                                        : theme().textSecondary();
    // The same horizontal padding as in sizeHint; the symbol then moves the left edge by the 16
    // that sizeHint added for it.
    QRectF content = QRectF(rect()).adjusted(kPaddingX, 0, -kPaddingX, 0);
    if (symbol_) {
        const QRectF box(content.left(), (height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize);
        paintSymbol(painter, *symbol_, box, foreground);
        content.setLeft(content.left() + kSymbolSize + kSpacing);
    }
    const QFont font = titleFont();
    painter.setFont(font);
    painter.setPen(foreground);
    // The extra half unit absorbs rounding, so a title that just fits is not shortened; a narrower
    // button gets an ellipsis at the right.
    const QString title =
        QFontMetricsF(font).elidedText(text(), Qt::ElideRight, content.width() + 0.5);
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

}  // namespace korvane
