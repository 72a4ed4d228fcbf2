/*
 * Draws the one-line summary of a disk's volumes as a button, and the pop-up that lists them one
 * by one. The row hands its key, value and kept tail to SpecLine for painting, and offers the
 * value or the whole line for copying. The pop-up gets its content through setContent and its
 * place through openBelow, which sizes it from sizeHint before showing it. sizeHint and paintEvent
 * walk the entries with the same fonts and gaps, so a change to the layout of one has to be made
 * in the other.
 */
#include "views/volumes_popover.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "views/metrics.h"
#include "views/popup_placement.h"
#include "views/spec_row_view.h"
#include "views/view_fonts.h"
#include "views/view_text.h"

namespace korvane {

namespace {
constexpr qreal kRowMinHeight = SpecLine::kMinHeight;
constexpr qreal kRowLabelToValue = SpecLine::kKeyToValue;
QFont rowKeyFont() {
    return SpecLine::keyFont();
}
QFont rowValueFont() {
    return viewFont(TypeRole::body, QFont::Medium);
}
}  // namespace

VolumesRowButton::VolumesRowButton(QWidget* parent) : PaintedButton(parent) {
    setReturnClicksAtOnce(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void VolumesRowButton::setRow(std::string key, std::string value, std::string keptTail) {
    if (key == key_ && value == value_ && keptTail == keptTail_) {
        return;
    }
    key_ = std::move(key);
    value_ = std::move(value);
    keptTail_ = std::move(keptTail);
    // The button's own text is kept equal to the value although SpecLine does the painting; the
    // accessible name adds the key, as in "key: value".
    setText(toQString(value_));
    setAccessibleName(toQString(key_ + ": " + value_));
    updateGeometry();
    update();
}

// Two entries: the value alone, which also appears in the menu's wording, and the line as "key:
// value". Both use the stored strings, so a value cut short on screen is copied whole.
std::vector<CopyMenuEntry> VolumesRowButton::copyItems() const {
    return {CopyItem{l10n_.format("context.copy_value", {value_}), value_},
            CopyItem{l10n_.text("context.copy_item"), key_ + ": " + value_}};
}

QSize VolumesRowButton::sizeHint() const {
    // The tallest of the minimum row height and the two fonts, so that a larger desktop font grows
    // the row instead of being clipped.
    const qreal height =
        std::max(kRowMinHeight, std::max(lineHeight(rowKeyFont()), lineHeight(rowValueFont())));
    // The focus room is counted twice, once for each side.
    return {ceilToInt(textWidth(rowKeyFont(), toQString(key_)) + kRowLabelToValue +
                      textWidth(rowValueFont(), toQString(value_)) + 2 * SpecLine::kFocusRoom),
            ceilToInt(height)};
}

QSize VolumesRowButton::minimumSizeHint() const {
    // Room for the count of further volumes at least, which is never cut.
    const QString least = keptTail_.empty() ? QStringLiteral("\u2026") : toQString(keptTail_);
    // The key is counted in full here, so only the value gives way when the layout squeezes the
    // row.
    return {ceilToInt(textWidth(rowKeyFont(), toQString(key_)) + kRowLabelToValue +
                      textWidth(rowValueFont(), least) + 2 * SpecLine::kFocusRoom),
            sizeHint().height()};
}

void VolumesRowButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The same value font is used for measuring in sizeHint; the kept tail goes along so that
    // shortening the value can spare it.
    SpecLine::paint(painter, QRectF(rect()), toQString(key_), toQString(value_), rowValueFont(),
                    theme().accent(), theme(), toQString(keptTail_));
    paintFocusRingIfDue(painter, QRectF(rect()), 4);
}

void VolumesRowButton::contextMenuEvent(QContextMenuEvent* event) {
    openCopyMenu(this, event->globalPos(), copyItems(), onCopy);
}

namespace {
constexpr qreal kPopPad = 12;
constexpr qreal kPopSpacing = 8;
constexpr qreal kPopLineGap = 2;
constexpr qreal kPopNameToFormat = 8;
constexpr qreal kPopMinWidth = 260;
constexpr qreal kPopMaxWidth = 560;
QFont popTitleFont() {
    return viewFont(TypeRole::control, QFont::DemiBold);
}
QFont popNameFont() {
    return viewFont(TypeRole::control, QFont::Medium);
}
QFont popFormatFont() {
    return viewFont(TypeRole::caption);
}
QFont popDetailFont() {
    return viewFont(TypeRole::caption, QFont::Normal, FontDesign::monospaced);
}
// Name and format share a row, so the taller of their two fonts sets its height.
qreal popNameRowHeight() {
    return std::max(lineHeight(popNameFont()), lineHeight(popFormatFont()));
}
}  // namespace

VolumesPopover::VolumesPopover(QWidget* parent) : Themed(parent, Qt::Popup) {
    // Opaque with square corners: without a compositor a translucent pop-up
    // shows black corners, so the list has no arrow either.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void VolumesPopover::setContent(std::string title, std::vector<Entry> entries) {
    // The comparison covers whole entries, so a change in an id alone counts too, although the id
    // is not drawn.
    if (title == title_ && entries == entries_) {
        return;
    }
    title_ = std::move(title);
    entries_ = std::move(entries);
    setAccessibleName(toQString(title_));
    // While hidden no resize is needed, as openBelow takes a fresh sizeHint before it shows the
    // list.
    if (isVisible()) {
        resize(sizeHint());
    }
    update();
}

// Finds the widest line and adds up the heights in the order paintEvent draws them. A single entry
// without a stack takes the title, 8, the name row, 2 and the detail line, between two paddings of
// 12.
QSize VolumesPopover::sizeHint() const {
    qreal content = textWidth(popTitleFont(), toQString(title_));
    qreal height = kPopPad + lineHeight(popTitleFont());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        content =
            std::max(content, textWidth(popNameFont(), toQString(entry.name)) + kPopNameToFormat +
                                  textWidth(popFormatFont(), toQString(entry.format)));
        content = std::max(content, textWidth(popDetailFont(), toQString(entry.detail)));
        height += kPopSpacing + popNameRowHeight() + kPopLineGap + lineHeight(popDetailFont());
        // The stack line is optional; without it neither the line nor its gap takes any height.
        if (!entry.stack.empty()) {
            content = std::max(content, textWidth(popDetailFont(), toQString(entry.stack)));
            height += kPopLineGap + lineHeight(popDetailFont());
        }
        // A separator stands between entries, not after the last: 8 above it and 1 for the line
        // itself, while the next entry brings the 8 below it.
        if (i + 1 < entries_.size()) {
            height += kPopSpacing + 1;
        }
    }
    height += kPopPad;
    // Content 200 wide needs 224 and is raised to 260; content 600 wide needs 624 and is held to
    // 560, where paintEvent elides the long lines.
    const qreal width = std::clamp(content + 2 * kPopPad, kPopMinWidth, kPopMaxWidth);
    return {ceilToInt(width), ceilToInt(height)};
}

void VolumesPopover::openBelow(QWidget* anchor) {
    // Remembered for mousePressEvent, which has to recognise a press on the row that opened the
    // list.
    anchor_ = anchor;
    // A pop-up is a window of its own, so the anchor is mapped to global coordinates first.
    const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen* screen = anchor->screen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    const QSize size = sizeHint();
    // Size and place are set before show, so the list does not appear elsewhere first and then
    // jump.
    setGeometry(QRect(popupTopLeft(anchorRect, QPoint(), size, available), size));
    show();
}

void VolumesPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // WA_OpaquePaintEvent means Qt does not clear the background, so every pixel has to be filled
    // here first.
    painter.fillRect(rect(), theme().surface());
    painter.setPen(QPen(theme().borderStrong(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));

    const qreal width = rect().width() - 2 * kPopPad;
    qreal y = kPopPad;
    // Draws one elided line in a box. The half pixel of slack keeps a text measured at exactly the
    // box's width from being cut through rounding, which matters for the format, whose box is as
    // wide as its text.
    const auto line = [&](const QFont& font, const QColor& color, const QRectF& box,
                          const std::string& text, Qt::Alignment align) {
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(
            box, singleLineFlags(align),
            QFontMetricsF(font).elidedText(toQString(text), Qt::ElideRight, box.width() + 0.5));
    };
    line(popTitleFont(), theme().textPrimary(),
         QRectF(kPopPad, y, width, lineHeight(popTitleFont())), title_, Qt::AlignLeft);
    y += lineHeight(popTitleFont());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        y += kPopSpacing;
        const qreal nameRow = popNameRowHeight();
        // The format takes its natural width up to half the row: in a list 560 wide the inner
        // width is 536, so it gets 268 at most. The name has the rest, less the gap of 8.
        const qreal formatWidth =
            std::min(width / 2, textWidth(popFormatFont(), toQString(entry.format)));
        line(popFormatFont(), theme().textSecondary(),
             QRectF(kPopPad + width - formatWidth, y, formatWidth, nameRow), entry.format,
             Qt::AlignRight);
        line(
            popNameFont(), theme().textPrimary(),
            QRectF(kPopPad, y, std::max<qreal>(0, width - formatWidth - kPopNameToFormat), nameRow),
            entry.name, Qt::AlignLeft);
        y += nameRow + kPopLineGap;
        line(popDetailFont(), theme().textTertiary(),
             QRectF(kPopPad, y, width, lineHeight(popDetailFont())), entry.detail, Qt::AlignLeft);
        y += lineHeight(popDetailFont());
        if (!entry.stack.empty()) {
            y += kPopLineGap;
            line(popDetailFont(), theme().textSecondary(),
                 QRectF(kPopPad, y, width, lineHeight(popDetailFont())), entry.stack,
                 Qt::AlignLeft);
            y += lineHeight(popDetailFont());
        }
        if (i + 1 < entries_.size()) {
            y += kPopSpacing;
            painter.fillRect(QRectF(kPopPad, y, width, 1), theme().border());
            y += 1;
        }
    }
}

void VolumesPopover::mousePressEvent(QMouseEvent* event) {
    // A press on the volumes row closes the list; replaying it to the row
    // would open the list again at once.
    const bool onAnchor =
        anchor_ != nullptr && QRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size())
                                  .contains(event->globalPosition().toPoint());
    // Set on each press, to true or false, so that a press on the row does not stop the replay for
    // a later press elsewhere. It has to come before the base handler, which closes the pop-up on
    // an outside press.
    setAttribute(Qt::WA_NoMouseReplay, onAnchor);
    QWidget::mousePressEvent(event);
}

void VolumesPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Hiding is the common end of every way to close, so the callback sits here; it may be left
    // unset.
    if (onClosed) {
        onClosed();
    }
}

}  // namespace korvane
