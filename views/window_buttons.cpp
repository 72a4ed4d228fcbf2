/*
 * Draws round close, minimize and zoom buttons for a window and arranges them in a group, and
 * reads which buttons go on which side from the GNOME and KDE settings' text. The two parsers each
 * return a layout whose leading and trailing lists can feed WindowButtonGroup::setKinds. The group
 * owns one button of each kind for its whole life and merely shows, hides and moves them. It also
 * tracks the hover for all of them, so the marks appear together. Each button picks its colours at
 * paint time from the window's active state, its pressed state and the theme.
 */
#include "views/window_buttons.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace korvane {

namespace {

// The colours of one button: the disc, the thin ring around it, and the mark drawn on top.
struct Colors {
    QColor fill;
    QColor ring;
    QColor mark;
};

Colors activeColors(WindowButton::Kind kind) {
    switch (kind) {
        case WindowButton::Kind::close:
            return {QColor(0xFF, 0x5F, 0x57), QColor(0xE0, 0x44, 0x3E), QColor(0x4D, 0x00, 0x00)};
        case WindowButton::Kind::minimize:
            return {QColor(0xFE, 0xBC, 0x2E), QColor(0xDE, 0xA1, 0x23), QColor(0x99, 0x57, 0x00)};
        case WindowButton::Kind::zoom:
            return {QColor(0x28, 0xC8, 0x40), QColor(0x1A, 0xAB, 0x29), QColor(0x00, 0x65, 0x00)};
    }
    // Reached only by a value outside the enum; it yields invalid colours.
    return {};
}

QColor inactiveFill(const VellTheme& theme) {
    return theme.isDark() ? QColor(0x5A, 0x5A, 0x5E) : QColor(0xDD, 0xDD, 0xDD);
}

QColor inactiveRing(const VellTheme& theme) {
    return theme.isDark() ? QColor(0x4A, 0x4A, 0x4E) : QColor(0xC8, 0xC8, 0xC8);
}

}  // namespace

WindowButton::WindowButton(Kind kind, QWidget* parent) : PaintedButton(parent), kind_(kind) {
    // Window chrome: the keyboard reaches these commands through the menu's
    // shortcuts (Ctrl+W, Ctrl+M), not through Tab.
    setFocusPolicy(Qt::NoFocus);
    // Fixed, as the group computes positions and its own width from kDiameter.
    setFixedSize(kDiameter, kDiameter);
}

void WindowButton::setMarksShown(bool shown) {
    if (marksShown_ == shown) {
        return;
    }
    marksShown_ = shown;
    update();
}

// Pressed wins over inactive, and inactive over the kind's own colour. The result depends on the
// arguments alone.
QColor WindowButton::fillColor(Kind kind, bool active, bool pressed, const VellTheme& theme) {
    // A pressed button is darkened even in an inactive window (a click on it
    // does not have to activate the window first).
    if (pressed) {
        // darker(125) divides the brightness by 1.25: the close button's brightest channel goes
        // from 255 to 204.
        return activeColors(kind).fill.darker(125);
    }
    return active ? activeColors(kind).fill : inactiveFill(theme);
}

bool WindowButton::event(QEvent* event) {
    // Grey while the window is inactive, coloured again when it comes back.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        // The window's active state is read in paintEvent, so a repaint is all that is needed; the
        // event still goes on to the base class.
        update();
    }
    return Themed::event(event);
}

void WindowButton::paintEvent(QPaintEvent*) {
    const bool active = window()->isActiveWindow();
    const bool pressed = isDown();
    const Colors colors = activeColors(kind_);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A half-point ring inset by half its width stays inside the 12 points.
    const qreal ringWidth = 0.5;
    const QRectF circle =
        QRectF(rect()).adjusted(ringWidth / 2, ringWidth / 2, -ringWidth / 2, -ringWidth / 2);
    // The ring follows the same rule as the fill, so a pressed button in an inactive window is
    // coloured throughout.
    painter.setPen(QPen(active || pressed ? colors.ring : inactiveRing(theme()), ringWidth));
    painter.setBrush(fillColor(kind_, active, pressed, theme()));
    painter.drawEllipse(circle);

    // The marks show while the group is hovered; a pressed button shows its own regardless.
    if (!marksShown_ && !pressed) {
        return;
    }
    QPen markPen(colors.mark, 1.1, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(markPen);
    painter.setBrush(Qt::NoBrush);
    const QPointF c = QRectF(rect()).center();
    const qreal r = 2.6;
    switch (kind_) {
        case Kind::close:
            painter.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
            painter.drawLine(QPointF(c.x() - r, c.y() + r), QPointF(c.x() + r, c.y() - r));
            break;
        case Kind::minimize:
            // The bar reaches 0.6 further on each side than the cross does: 6.4 long against the
            // cross's 5.2 width, before the round caps.
            painter.drawLine(QPointF(c.x() - r - 0.6, c.y()), QPointF(c.x() + r + 0.6, c.y()));
            break;
        case Kind::zoom: {
            // Two small corner triangles pointing apart: the window grows.
            QPainterPath path;
            // Each triangle has a right angle at one corner and legs of 2 * 3.4 - 1 = 5.8. The 1.0
            // taken off the legs leaves a diagonal gap of about 1.4 between the two.
            const qreal t = 3.4;
            path.moveTo(c.x() - t, c.y() + t - 1.0);
            path.lineTo(c.x() - t, c.y() - t);
            path.lineTo(c.x() + t - 1.0, c.y() - t);
            path.closeSubpath();
            path.moveTo(c.x() + t, c.y() - t + 1.0);
            path.lineTo(c.x() + t, c.y() + t);
            path.lineTo(c.x() - t + 1.0, c.y() + t);
            path.closeSubpath();
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors.mark);
            painter.drawPath(path);
            break;
        }
    }
}

// Names before the first colon go to the leading side, those after it to the trailing side;
// without a colon all are leading. "appmenu:minimize,maximize,close" gives no leading buttons and
// minimize, zoom, close as trailing.
std::optional<WindowButtonLayout> windowButtonLayoutFromGnome(QStringView text) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QStringView sides[] = {colon < 0 ? text : text.left(colon),
                                 colon < 0 ? QStringView() : text.mid(colon + 1)};
    WindowButtonLayout layout;
    layout.leading.clear();
    // One flag for each kind, across both sides: the first mention wins, so "close:close" puts the
    // button on the leading side only.
    std::array<bool, 3> placed{};
    bool anyName = false;
    for (std::size_t side = 0; side < 2; ++side) {
        for (QStringView name : sides[side].split(QLatin1Char(','))) {
            name = name.trimmed();
            if (name.isEmpty()) {
                continue;
            }
            // Set before the name is recognised: an unknown name adds no button but still makes
            // the text a layout, so "appmenu" alone gives an empty layout, not nullopt.
            anyName = true;
            std::optional<WindowButton::Kind> kind;
            if (name == u"close") {
                kind = WindowButton::Kind::close;
            } else if (name == u"minimize") {
                kind = WindowButton::Kind::minimize;
            } else if (name == u"maximize") {
                kind = WindowButton::Kind::zoom;
            }
            if (kind && !placed[static_cast<std::size_t>(*kind)]) {
                placed[static_cast<std::size_t>(*kind)] = true;
                (side == 0 ? layout.leading : layout.trailing).push_back(*kind);
            }
        }
    }
    // ":" alone is a layout without buttons; an empty text is none at all.
    if (!anyName && colon < 0) {
        return std::nullopt;
    }
    return layout;
}

WindowButtonLayout windowButtonLayoutFromKde(QStringView left, QStringView right) {
    WindowButtonLayout layout;
    layout.leading.clear();
    // Shared by both sides, so a kind named again is dropped and the left side wins.
    std::array<bool, 3> placed{};
    const QStringView sides[] = {left, right};
    for (std::size_t side = 0; side < 2; ++side) {
        for (const QChar letter : sides[side]) {
            std::optional<WindowButton::Kind> kind;
            if (letter == QLatin1Char('X')) {
                kind = WindowButton::Kind::close;
            } else if (letter == QLatin1Char('I')) {
                kind = WindowButton::Kind::minimize;
            } else if (letter == QLatin1Char('A')) {
                kind = WindowButton::Kind::zoom;
            }
            if (kind && !placed[static_cast<std::size_t>(*kind)]) {
                placed[static_cast<std::size_t>(*kind)] = true;
                (side == 0 ? layout.leading : layout.trailing).push_back(*kind);
            }
        }
    }
    return layout;
}

WindowButtonGroup::WindowButtonGroup(QWidget* parent) : Themed(parent) {
    // button() uses the enum value as the index, so this order has to match the values of Kind.
    const WindowButton::Kind kinds[] = {WindowButton::Kind::close, WindowButton::Kind::minimize,
                                        WindowButton::Kind::zoom};
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i] = new WindowButton(kinds[i], this);
    }
    setKinds({kinds[0], kinds[1], kinds[2]});
}

WindowButton* WindowButtonGroup::button(WindowButton::Kind kind) const {
    return buttons_[static_cast<std::size_t>(kind)];
}

// Lays the buttons out from left to right in the order given and hides the others. Each kind
// should appear once: a repeat would move the same button again and leave a gap where it stood.
void WindowButtonGroup::setKinds(const std::vector<WindowButton::Kind>& kinds) {
    kinds_ = kinds;
    for (WindowButton* button : buttons_) {
        button->hide();
    }
    int x = 0;
    for (const WindowButton::Kind kind : kinds_) {
        WindowButton* shown = button(kind);
        shown->move(x, 0);
        shown->show();
        x += WindowButton::kDiameter + kSpacing;
    }
    // sizeHint counts kinds_, so the new list has to be stored before this.
    setFixedSize(sizeHint());
    setVisible(!kinds_.empty());
}

int WindowButtonGroup::room() const {
    // Three buttons take the header's 78-point room.
    constexpr int kGapAfter = 6;
    // With no buttons the width is 0, but the inset and the gap are still counted.
    return kEdgeInset + sizeHint().width() + kGapAfter;
}

QSize WindowButtonGroup::sizeHint() const {
    const int count = static_cast<int>(kinds_.size());
    // Gaps lie only between buttons. For a count of 0 the formula gives -kSpacing, which is raised
    // to 0.
    return QSize(std::max(0, count * WindowButton::kDiameter + (count - 1) * kSpacing),
                 WindowButton::kDiameter);
}

void WindowButtonGroup::enterEvent(QEnterEvent* event) {
    // Moving on from the group to one of its child buttons sends the group no leave event, so the
    // marks stay while the pointer crosses the buttons.
    setHovered(true);
    QWidget::enterEvent(event);
}

void WindowButtonGroup::leaveEvent(QEvent* event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void WindowButtonGroup::hideEvent(QHideEvent* event) {
    // Cleared on hiding, so that the group does not come back with marks left from an earlier
    // hover.
    setHovered(false);
    QWidget::hideEvent(event);
}

void WindowButtonGroup::setHovered(bool hovered) {
    if (hovered_ == hovered) {
        return;
    }
    hovered_ = hovered;
    for (WindowButton* button : buttons_) {
        button->setMarksShown(hovered);
    }
}

}  // namespace korvane
