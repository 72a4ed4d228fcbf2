/*
 * Lays out, paints and hit-tests a window header: the two button groups and the toolbar are child
 * widgets, while the icon, name, chevron and separator are painted directly. Positions start from
 * the room each button group takes. The toolbar is laid out leftwards from the trailing end, and
 * the name gets what remains between the icon and the refresh button. Painting, hit-testing and
 * menu placement share one name rectangle, computed on demand, so it is right only once the
 * toolbar has been laid out.
 */
#include "views/window_header_view.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "views/app_icon.h"
#include "views/symbols.h"
#include "views/toolbar_action_button.h"
#include "views/view_fonts.h"

namespace korvane {

namespace {
constexpr qreal kIconSize = 22;
constexpr qreal kChevronGap = 4;
constexpr qreal kChevronSize = 8;
constexpr qreal kIconSpacing = 7;
constexpr int kGroupSpacing = 12;
constexpr int kToolbarSpacing = 6;
constexpr int kToolbarTrailing = 14;
constexpr int kSeparatorWidth = 1;
constexpr int kSeparatorHeight = 16;
constexpr int kSeparatorPadding = 2;

// Measuring and painting both take this font; with different ones the clickable name would not
// match the drawn one.
QFont nameFont() {
    return viewFont(TypeRole::heading, QFont::DemiBold);
}
}  // namespace

WindowHeaderView::WindowHeaderView(QWidget* parent) : Themed(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    refresh_ = new ToolbarActionButton(this);
    refresh_->setSymbol(Symbol::arrowClockwise);
    mask_ = new ToolbarActionButton(this);
    report_ = new ToolbarActionButton(this);
    settings_ = new ToolbarActionButton(this);
    leadingButtons_ = new WindowButtonGroup(this);
    trailingButtons_ = new WindowButtonGroup(this);
    // Comes last because it runs layoutToolbar(), which uses all the children created above.
    setWindowButtonLayout(WindowButtonLayout{});
}

void WindowHeaderView::setWindowButtonLayout(const WindowButtonLayout& layout) {
    // The kinds go in first, as leadingRoom() and trailingRoom() read them during the layout
    // below.
    leadingButtons_->setKinds(layout.leading);
    trailingButtons_->setKinds(layout.trailing);
    layoutToolbar();
    updateGeometry();
    // Needed even though layoutToolbar() may repaint: a change on the leading side alone moves the
    // icon and name but neither the separator nor the refresh button, which is all it checks.
    update();
}

// A kind listed on both sides gives the trailing button.
WindowButton* WindowHeaderView::windowButton(WindowButton::Kind kind) const {
    const auto& trailing = trailingButtons_->kinds();
    const bool onTrailing = std::find(trailing.begin(), trailing.end(), kind) != trailing.end();
    return (onTrailing ? trailingButtons_ : leadingButtons_)->button(kind);
}

int WindowHeaderView::leadingRoom() const {
    // Without buttons the icon keeps the detail's margin.
    constexpr int kBareInset = 18;
    return leadingButtons_->isEmpty() ? kBareInset : leadingButtons_->room();
}

int WindowHeaderView::trailingRoom() const {
    return trailingButtons_->isEmpty() ? kToolbarTrailing
                                       : trailingButtons_->room() + kToolbarTrailing / 2;
}

void WindowHeaderView::setAppName(const QString& name) {
    if (appName_ == name) {
        return;
    }
    appName_ = name;
    // No new layout is needed: the name's width is not part of the minimum size, and its rectangle
    // is worked out at each use.
    update();
}

QSize WindowHeaderView::sizeHint() const {
    return QSize(minimumSizeHint().width(), metrics::kHeaderHeight);
}

// Adds up the same steps as layoutToolbar(), so change both together. At this width the refresh
// button starts 40 after leadingRoom() (22 + 12 + 6) and the name 29 after it, which leaves 40 -
// 12 - 29 = -1: the name's rectangle shrinks to zero width.
QSize WindowHeaderView::minimumSizeHint() const {
    int width = leadingRoom() + static_cast<int>(kIconSize) + kGroupSpacing + trailingRoom();
    for (ToolbarActionButton* button : buttons()) {
        width += button->sizeHint().width() + kToolbarSpacing;
    }
    width += kSeparatorWidth + 2 * kSeparatorPadding + kToolbarSpacing;
    return QSize(width, metrics::kHeaderHeight);
}

void WindowHeaderView::resizeEvent(QResizeEvent*) {
    layoutToolbar();
}

void WindowHeaderView::relayout() {
    layoutToolbar();
}

void WindowHeaderView::layoutToolbar() {
    // Right to left: settings, separator, report, mask, refresh.
    const int buttonTop = WindowButtonGroup::kCentreY - WindowButton::kDiameter / 2;
    leadingButtons_->move(WindowButtonGroup::kEdgeInset, buttonTop);
    trailingButtons_->move(
        width() - WindowButtonGroup::kEdgeInset - trailingButtons_->sizeHint().width(), buttonTop);
    const int top = (metrics::kHeaderHeight - ToolbarActionButton::kHeight) / 2;
    int right = width() - trailingRoom();
    // `right` is the trailing edge for the next item. With width 1000, no trailing window buttons
    // and a settings button 28 wide, it goes 986, 958, then 952 after the spacing.
    auto place = [&](ToolbarActionButton* button) {
        const QSize size = button->sizeHint();
        right -= size.width();
        button->setGeometry(right, top, size.width(), ToolbarActionButton::kHeight);
        right -= kToolbarSpacing;
    };
    place(settings_);
    // Continuing that example, the separator lands at 949 and the report button ends at 941, so 8
    // is clear on both sides of the line.
    right -= kSeparatorPadding + kSeparatorWidth;
    const QRectF separator(right, (metrics::kHeaderHeight - kSeparatorHeight) / 2.0,
                           kSeparatorWidth, kSeparatorHeight);
    right -= kSeparatorPadding + kToolbarSpacing;
    place(report_);
    place(mask_);
    place(refresh_);
    // The name's room and the separator moved only when a title changed.
    if (separator != separator_ || refresh_->geometry().left() != nameRoomEdge_) {
        separator_ = separator;
        nameRoomEdge_ = refresh_->geometry().left();
        update();
    }
}

QRectF WindowHeaderView::separatorRect() const {
    return separator_;
}

QRectF WindowHeaderView::appNameRect() const {
    const QFontMetricsF metrics(nameFont());
    const qreal left = leadingRoom() + kIconSize + kIconSpacing;
    const qreal room = refresh_->geometry().left() - kGroupSpacing - left;
    const qreal natural = metrics.horizontalAdvance(appName_) + kChevronGap + kChevronSize;
    // The rectangle hugs a short name, so the space after it still drags the window; a long name
    // is cut to the room, and negative room becomes zero.
    const qreal width = std::max<qreal>(0, std::min(natural, room));
    return QRectF(left, (metrics::kHeaderHeight - metrics.height()) / 2, width, metrics.height());
}

bool WindowHeaderView::isDragArea(QPoint pos) const {
    if (!rect().contains(pos) || appNameRect().contains(pos)) {
        return false;
    }
    // A group blocks dragging over its whole area, including the gaps between circles. The icon,
    // the separator and the gaps between toolbar buttons remain draggable.
    for (const WindowButtonGroup* group : {leadingButtons_, trailingButtons_}) {
        if (group->isVisible() && group->geometry().contains(pos)) {
            return false;
        }
    }
    for (ToolbarActionButton* button : buttons()) {
        if (button->geometry().contains(pos)) {
            return false;
        }
    }
    return true;
}

void WindowHeaderView::mousePressEvent(QMouseEvent* event) {
    const QRectF name = appNameRect();
    if (event->button() == Qt::LeftButton && name.contains(event->position())) {
        if (onAppNameClicked) {
            onAppNameClicked(appMenuGlobalPos());
        }
        // Accepted even without a callback, so a left press on the name never reaches the parent
        // as the start of a move.
        event->accept();
        return;
    }
    // Elsewhere the window may start a move: leave the press to it.
    event->ignore();
}

QPoint WindowHeaderView::appMenuGlobalPos() const {
    return mapToGlobal(QPoint(static_cast<int>(appNameRect().left()), metrics::kHeaderHeight));
}

void WindowHeaderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The fills and hairlines come before antialiasing is turned on, which keeps their edges
    // sharp.
    painter.fillRect(rect(), theme().headerBackground());
    painter.fillRect(QRect(0, metrics::kHeaderHeight - 1, width(), 1), theme().border());
    painter.fillRect(separator_, theme().border());

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    paintApplicationIcon(painter, QRectF(leadingRoom(), (metrics::kHeaderHeight - kIconSize) / 2,
                                         kIconSize, kIconSize));

    const QFont font = nameFont();
    const QFontMetricsF metrics(font);
    const QRectF name = appNameRect();
    painter.setFont(font);
    painter.setPen(theme().textPrimary());
    const qreal textRoom = std::max<qreal>(0, name.width() - kChevronGap - kChevronSize);
    // The extra half point keeps rounding from eliding a name that exactly fits.
    const QString shown = metrics.elidedText(appName_, Qt::ElideRight, textRoom + 0.5);
    painter.drawText(
        QPointF(name.left(), (metrics::kHeaderHeight - metrics.height()) / 2 + metrics.ascent()),
        shown);
    // The chevron says the name opens the application menu (F10 does too).
    const qreal chevronLeft = name.left() + metrics.horizontalAdvance(shown) + kChevronGap;
    paintSymbol(painter, Symbol::chevronDown,
                QRectF(chevronLeft, (metrics::kHeaderHeight - kChevronSize) / 2, kChevronSize,
                       kChevronSize),
                theme().textSecondary());
}

}  // namespace korvane
