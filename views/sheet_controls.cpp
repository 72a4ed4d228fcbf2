/*
 * Paints labels, switches, choice menus, text buttons and lines by hand, reading their colours
 * from the theme at each paint so that a new theme needs only a repaint. Size hints are measured
 * with the font that also paints, and the paint methods leave out the same paddings the hints
 * added, so the two have to change together. The choice menu does not change its own selection: a
 * click or key builds a new menu, the chosen index goes out through onChosen, and the button shows
 * another item only once setItems() is called with it.
 */
#include "views/sheet_controls.h"

#include <QActionGroup>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <utility>

#include "views/metrics.h"
#include "views/sheet_overlay.h"

#include "views/symbols.h"
#include "views/view_fonts.h"

namespace korvane {

namespace {

constexpr qreal kFocusWidth = metrics::kFocusRingWidth;

int ceilToInt(qreal value) {
    return static_cast<int>(std::ceil(value));
}

}  // namespace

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
    // With no default label the compiler can warn about a role missing above; this line covers a
    // value outside the enumerators.
    return theme.textPrimary();
}

// TextLabel

TextLabel::TextLabel(QFont font, TextRole role, QWidget* parent)
    : Themed(parent), font_(std::move(font)), role_(role) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TextLabel::setText(const QString& text) {
    // Setting the same text again costs no relayout, so a caller may refresh every label without
    // comparing first.
    if (text_ == text) {
        return;
    }
    text_ = text;
    setAccessibleName(text);
    // The size hint depends on the text, so the layout has to ask for it again; update() alone
    // would paint into the old geometry.
    updateGeometry();
    update();
}

void TextLabel::setWrapping(bool wrapping) {
    wrapping_ = wrapping;
    // The height-for-width flag follows wrapping_, as hasHeightForWidth() does. The vertical
    // policy goes from Fixed to Preferred with it, since a wrapped label needs a height other than
    // its one-line hint.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(wrapping);
    setSizePolicy(wrapping ? policy : QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed));
    updateGeometry();
}

void TextLabel::setAlignment(Qt::Alignment alignment) {
    alignment_ = alignment;
    update();
}

// Measures the text as a single line even while wrapping; the wrapped height comes from
// heightForWidth().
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
    // The very tall rectangle leaves only the width to limit the text. The flags have to match
    // those in paintEvent(), or the lines would break differently from what was measured.
    const QRectF bounds =
        metrics.boundingRect(QRectF(0, 0, width, 100000),
                             Qt::TextWordWrap | static_cast<int>(alignment_.toInt()), text_);
    // Empty text still takes the height of one line.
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
    // The extra half point keeps text that just fits from being elided over a rounding difference.
    const QString shown = metrics.elidedText(text_, Qt::ElideRight, width() + 0.5);
    painter.drawText(QRectF(rect()), Qt::TextSingleLine | static_cast<int>(alignment_.toInt()),
                     shown);
}

// SheetCloseButton

SheetCloseButton::SheetCloseButton(QWidget* parent) : PaintedButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
}

void SheetCloseButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The symbol at 11 points, centred in the 24-point frame.
    constexpr qreal kSymbol = 11;
    const QRectF box((width() - kSymbol) / 2, (height() - kSymbol) / 2, kSymbol, kSymbol);
    QColor color = theme().textSecondary();
    if (isDown()) {
        color = theme().textPrimary();
    }
    paintSymbol(painter, Symbol::xmark, box, color);
    if (showsFocusRing()) {
        paintFocusRing(painter, QRectF(rect()), 6, theme());
    }
}

// ToggleSwitch

namespace {
// The small switch: a 32 x 18 track with a round knob.
constexpr qreal kSwitchWidth = 32;
constexpr qreal kSwitchHeight = 18;
constexpr qreal kKnobInset = 2;
}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : PaintedButton(parent) {
    // A checkable QAbstractButton flips its state on each click by itself, so the class keeps no
    // state of its own and paintEvent() reads isChecked().
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    // Room for the focus ring around the track.
    return {ceilToInt(kSwitchWidth + 2 * kFocusWidth), ceilToInt(kSwitchHeight + 2 * kFocusWidth)};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Set before anything is drawn, so the track, the knob and its shadow all fade alike.
    if (!isEnabled()) {
        painter.setOpacity(0.5);
    }
    // The track keeps its size and is centred in whatever size the widget has, rather than
    // stretched to it.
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
            // The factor deepens a translucent colour, and the cap keeps the alpha in range: 0.2
            // becomes 0.32, while 0.7 would give 1.12 and is held at 1.
            fill.setAlphaF(std::min(1.0f, fill.alphaF() * 1.6f));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(track, radius, radius);
    }
    // The knob is 18 - 2 * 2 = 14 across. Off, it starts 2 from the track's left edge; on, it
    // starts at 32 - 2 - 14 = 16, so it moves by 14.
    const qreal knob = kSwitchHeight - 2 * kKnobInset;
    const qreal knobX = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    const QRectF knobRect(knobX, track.top() + kKnobInset, knob, knob);
    // A faint shadow below the knob, as a raised part of the control.
    QColor shade(Qt::black);
    shade.setAlphaF(0.18f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    // Drawn before the knob and half a point larger on each side, so only its rim shows around the
    // white circle.
    painter.drawEllipse(knobRect.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setBrush(QColor(Qt::white));
    painter.drawEllipse(knobRect);
    if (showsFocusRing()) {
        // The rectangle and the radius grow by the same width, which keeps the ring parallel to
        // the track and inside the margin that sizeHint() adds.
        paintFocusRing(painter,
                       track.adjusted(-kFocusWidth, -kFocusWidth, kFocusWidth, kFocusWidth),
                       radius + kFocusWidth, theme());
    }
}

// ChoiceMenuButton

namespace {
constexpr qreal kChoiceHeight = 24;
constexpr qreal kChoicePadLeft = 9;
constexpr qreal kChoiceGap = 6;
constexpr qreal kChevron = 9;
constexpr qreal kChoicePadRight = 8;
constexpr qreal kChoiceRadius = 6;
}  // namespace

ChoiceMenuButton::ChoiceMenuButton(QWidget* parent) : PaintedButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Covers the mouse and a call to click(); the keys that open the menu are handled in
    // keyPressEvent().
    connect(this, &QAbstractButton::clicked, this, [this] { openMenu(); });
}

// Measuring, painting and the menu all take the font from here, so the widths in sizeHint() hold
// for what is drawn.
QFont ChoiceMenuButton::labelFont() const {
    return viewFont(13);
}

void ChoiceMenuButton::setItems(const QStringList& items, int current) {
    if (items_ == items && current_ == current) {
        return;
    }
    items_ = items;
    current_ = current;
    // An index outside the list, such as the initial -1, shows an empty value. The text is kept in
    // the base class, where paintEvent() reads it back.
    const QString value = current >= 0 && current < items.size() ? items[current] : QString();
    setText(value);
    setAccessibleDescription(value);
    updateGeometry();
    update();
}

QSize ChoiceMenuButton::sizeHint() const {
    // Natural size: as wide as the longest item, so the button does not
    // change width with the choice.
    const QFontMetricsF metrics(labelFont());
    // With a widest item of 50.3 the sum is 9 + 50.3 + 6 + 9 + 8 = 82.3, so the button is 83 wide.
    // Without items it is 32, just the paddings and the chevron.
    qreal widest = 0;
    for (const auto& item : items_) {
        widest = std::max(widest, metrics.horizontalAdvance(item));
    }
    return {ceilToInt(kChoicePadLeft + widest + kChoiceGap + kChevron + kChoicePadRight),
            ceilToInt(std::max(kChoiceHeight, metrics.height() + 6))};
}

QMenu* ChoiceMenuButton::buildMenu() {
    auto* menu = new QMenu(this);
    // The menu deletes itself when it closes. One that is built but not shown lives on as a child
    // of the button until the button goes or the caller deletes it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(labelFont());
    // A child of the menu, so it is deleted together with it.
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (int i = 0; i < items_.size(); ++i) {
        QAction* action = menu->addAction(items_[i]);
        action->setCheckable(true);
        action->setChecked(i == current_);
        group->addAction(action);
        // The index is the item's place when the menu was built. The list may have been replaced
        // while the menu was open, which is why choose() checks the range again.
        connect(action, &QAction::triggered, this, [this, i] { choose(i); });
    }
    return menu;
}

// Leaves current_ as it is and only reports the choice. The item that is already current is
// reported too.
void ChoiceMenuButton::choose(int index) {
    if (index < 0 || index >= items_.size()) {
        return;
    }
    if (onChosen) {
        onChosen(index);
    }
}

void ChoiceMenuButton::openMenu() {
    QMenu* menu = buildMenu();
    // Starts keyboard movement at the current item; with no valid choice nothing is highlighted.
    if (current_ >= 0 && current_ < menu->actions().size()) {
        menu->setActiveAction(menu->actions()[current_]);
    }
    menu->setMinimumWidth(width());
    // popup() returns at once instead of waiting for the choice, so the menu has to outlive this
    // call and look after its own deletion.
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void ChoiceMenuButton::keyPressEvent(QKeyEvent* event) {
    // Space and the arrow keys open the menu; Return stays the sheet's
    // default action.
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Up:
        case Qt::Key_Down:
            openMenu();
            return;
        default:
            // An ignored key goes on to the parent widgets, where a sheet can match Return or
            // Escape to its marked buttons. The base class is not called, as its own handling of
            // Space and the arrows would compete with the menu.
            event->ignore();
    }
}

void ChoiceMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Half a point inwards puts the one-point outline on whole pixels and keeps it inside the
    // widget.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(theme().borderStrong(), 1));
    painter.setBrush(isDown() ? theme().surfaceMuted() : theme().surface());
    painter.drawRoundedRect(shape, kChoiceRadius, kChoiceRadius);
    // Takes off what sizeHint() added: at a width of 83 it leaves 83 - 32 = 51 for an item of
    // 50.3.
    const QRectF textRect(kChoicePadLeft, 0,
                          width() - kChoicePadLeft - kChoiceGap - kChevron - kChoicePadRight,
                          height());
    painter.setFont(labelFont());
    painter.setPen(theme().textPrimary());
    const QString shown =
        QFontMetricsF(labelFont()).elidedText(text(), Qt::ElideRight, textRect.width() + 0.5);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    const QRectF chevron(width() - kChoicePadRight - kChevron, (height() - kChevron) / 2, kChevron,
                         kChevron);
    paintSymbol(painter, Symbol::chevronDown, chevron, theme().textSecondary());
    if (showsFocusRing()) {
        paintFocusRing(painter, QRectF(rect()), kChoiceRadius, theme());
    }
}

// TextButton

TextButton::TextButton(QFont font, TextRole role, QWidget* parent)
    : PaintedButton(parent), font_(std::move(font)), role_(role) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextButton::sizeHint() const {
    const QFontMetricsF metrics(font_);
    // Two points around the text leave room for the focus ring.
    return {ceilToInt(metrics.horizontalAdvance(text()) + 4), ceilToInt(metrics.height() + 2)};
}

void TextButton::paintEvent(QPaintEvent*) {
    // setText() of QAbstractButton is not virtual, so the name is brought in line here. The
    // comparison avoids setting it on every repaint.
    if (accessibleName() != text()) {
        setAccessibleName(text());
    }
    QPainter painter(this);
    painter.setFont(font_);
    QColor color = textColor(theme(), role_);
    if (isDown()) {
        // Scales the alpha instead of replacing it, so a translucent role colour still gets
        // fainter when pressed: 0.5 becomes 0.35.
        color.setAlphaF(color.alphaF() * 0.7f);
    }
    painter.setPen(color);
    const QString shown =
        QFontMetricsF(font_).elidedText(text(), Qt::ElideRight, width() - 4 + 0.5);
    painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, shown);
    if (showsFocusRing()) {
        paintFocusRing(painter, QRectF(rect()), 4, theme());
    }
}

// ThemeLine

ThemeLine::ThemeLine(Color color, QSize size, QWidget* parent) : Themed(parent), color_(color) {
    // A zero leaves that direction to the layout: a size of (0, 1) gives a line one point high
    // that stretches to the width it is given.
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
    painter.setOpacity(opacity_);
    painter.fillRect(rect(), color_ == Color::border ? theme().border() : theme().borderStrong());
}

void paintSheetCard(QPainter& painter, const QRect& card, const QRect& footer,
                    const VellTheme& theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card), kSheetCornerRadius, kSheetCornerRadius);
    painter.fillPath(shape, theme.surface());
    QPainterPath band;
    band.addRect(QRectF(footer));
    // Intersecting the band with the card's shape rounds the footer's lower corners too; the plain
    // rectangle would stick out of them.
    painter.fillPath(shape.intersected(band), theme.surfaceMuted());
    painter.restore();
}

}  // namespace korvane
