/*
 * Lays a dimmed layer over its parent's whole area and holds one sheet on it at a time, drawing
 * the card and shadow beneath the sheet. present() takes the sheet over, places it and gives it
 * the focus; dismiss() undoes this and returns the focus to the widget that had it before. While
 * the layer is up, an event filter on the parent and on the sheet keeps size, place and stacking
 * right. Keys, clicks and wheel turns that the sheet leaves unused end in the layer's handlers,
 * where Escape and Return press the buttons marked with markSheetAction(). The sheet and the
 * remembered focus widget are held in guarded pointers, since other code may delete them
 * meanwhile.
 */
#include "views/sheet_overlay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <vector>

namespace korvane {

namespace {

constexpr const char* kActionProperty = "korvaneSheetAction";
// Room around the card for its shadow, and the least margin to the window.
constexpr int kWindowMargin = 12;

// Neither value is 0, because toInt() gives 0 for a button without the property, which would then
// count as marked.
int actionValue(SheetAction action) {
    return action == SheetAction::cancel ? 1 : 2;
}

// The first match in findChildren() order wins. A marked button that is disabled or hidden within
// the sheet is passed over, so a key cannot press what a click could not. Visibility is asked
// relative to the sheet, so the answer does not depend on the layer being shown.
QAbstractButton* markedButton(QWidget* sheet, SheetAction action) {
    const auto buttons = sheet->findChildren<QAbstractButton*>();
    for (auto* button : buttons) {
        if (button->property(kActionProperty).toInt() == actionValue(action) &&
            button->isEnabled() && button->isVisibleTo(sheet)) {
            return button;
        }
    }
    return nullptr;
}

// Tests for the Tab bit alone: a widget that takes focus only by click is no stop in the Tab cycle
// of focusNextPrevChild().
bool takesTabFocus(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) != 0 && widget->isVisibleTo(widget->window()) &&
           widget->isEnabled();
}

}  // namespace

// The mark lives on the button as a dynamic property, so no list has to be kept in step with the
// sheet's buttons. Marking a button again replaces its earlier role.
void markSheetAction(QAbstractButton* button, SheetAction action) {
    button->setProperty(kActionProperty, actionValue(action));
}

bool triggerSheetAction(QWidget* sheet, QKeyEvent* event) {
    // The keypad modifier is let through because the numeric pad's Enter carries it. With any
    // other modifier, as in Shift+Return, the key is not taken.
    if (event->modifiers() & ~(Qt::KeypadModifier)) {
        return false;
    }
    SheetAction action;
    switch (event->key()) {
        case Qt::Key_Escape:
            action = SheetAction::cancel;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            action = SheetAction::defaultAction;
            break;
        default:
            return false;
    }
    QAbstractButton* button = markedButton(sheet, action);
    if (button == nullptr) {
        return false;
    }
    // Accepted before the click, because the button's handler may run anything, dismiss()
    // included.
    event->accept();
    button->click();
    return true;
}

// Starts hidden and without focus of its own. The filter on the parent is what later reports its
// resizes and new children; with a null parent the layer has no size to follow.
SheetOverlay::SheetOverlay(QWidget* parentWindowContent) : Themed(parentWindowContent) {
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
    hide();
    if (parentWindowContent != nullptr) {
        parentWindowContent->installEventFilter(this);
        setGeometry(parentWindowContent->rect());
    }
}

// Only a widget with the same parent is taken, since raise() orders a widget among its siblings
// and nowhere else.
void SheetOverlay::keepAbove(QWidget* sibling) {
    if (sibling != nullptr && sibling->parentWidget() == parentWidget()) {
        above_.emplace_back(sibling);
    }
}

// The layer must rise first and the kept siblings after it, or it would cover them. They rise in
// the order they were added, so the last one ends on top; those deleted meanwhile read as null and
// are skipped.
void SheetOverlay::raiseLayer() {
    raise();
    for (const QPointer<QWidget>& sibling : above_) {
        if (sibling != nullptr) {
            sibling->raise();
        }
    }
}

void SheetOverlay::present(QWidget* sheet) {
    if (sheet == nullptr) {
        return;
    }
    // Presenting the sheet already shown must not delete it, hence the comparison. A replaced
    // sheet is deleted later, so it may call present() for its successor from its own button.
    if (sheet_ != nullptr && sheet_ != sheet) {
        sheet_->hide();
        sheet_->deleteLater();
    }
    // Remembered only when the layer comes up. When one sheet replaces another, the focus is
    // inside the layer, and storing it would lose the place in the window that dismiss() returns
    // to.
    if (!isVisible()) {
        QWidget* focused = QApplication::focusWidget();
        focusBefore_ = focused != nullptr && !isAncestorOf(focused) ? focused : nullptr;
    }
    sheet_ = sheet;
    // Makes the layer the sheet's owner. Qt hides a widget when its parent changes, so the show()
    // below is needed even for a sheet that was visible before.
    sheet->setParent(this);
    sheet->installEventFilter(this);
    if (parentWidget() != nullptr) {
        setGeometry(parentWidget()->rect());
    }
    // Placed before it is shown, so the sheet does not appear at an old position first.
    placeSheet();
    sheet->show();
    show();
    raiseLayer();
    sheet->setFocus(Qt::OtherFocusReason);
    update();
}

void SheetOverlay::dismiss() {
    if (sheet_ != nullptr) {
        sheet_->hide();
        sheet_->deleteLater();
        // Cleared at once, so isPresented() is false from here on although the widget lives until
        // the event loop deletes it.
        sheet_ = nullptr;
    }
    hide();
    // Null when nothing outside the layer had the focus, or when that widget has been deleted
    // since; the focus is then left alone.
    if (focusBefore_ != nullptr) {
        focusBefore_->setFocus(Qt::OtherFocusReason);
        focusBefore_ = nullptr;
    }
}

QRect SheetOverlay::sheetGeometry() const {
    // One read of the guarded pointer: the optimiser cannot follow a
    // QPointer's checks across several reads.
    const QWidget* sheet = sheet_.data();
    if (sheet == nullptr) {
        return {};
    }
    // The height is asked for the width chosen here, so wrapped text gets the lines it needs. In a
    // layer 800 wide a sheet of 400 sits at x = 200; in one 410 wide, half the rest is 5, so x
    // becomes the margin of 12.
    const int width = std::max(sheet->minimumWidth(), sheet->sizeHint().width());
    const int height =
        sheet->hasHeightForWidth() ? sheet->heightForWidth(width) : sheet->sizeHint().height();
    // Centred; a window smaller than the sheet keeps the sheet's top on screen.
    const int x = std::max(kWindowMargin, (this->width() - width) / 2);
    const int y = std::max(kWindowMargin, (this->height() - height) / 2);
    return {x, y, width, height};
}

void SheetOverlay::placeSheet() {
    const QRect target = sheetGeometry();
    // Skipping an unchanged rectangle spares a repaint on layout requests that do not alter the
    // sheet's size.
    if (sheet_ != nullptr && sheet_->geometry() != target) {
        sheet_->setGeometry(target);
        // The card and its shadow are painted here, under the sheet.
        update();
    }
}

bool SheetOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        switch (event->type()) {
            case QEvent::Resize:
                // The layer covers the parent only as long as it copies its rectangle, and the
                // sheet is centred in the layer, so the layer is resized first.
                setGeometry(parentWidget()->rect());
                placeSheet();
                break;
            case QEvent::ChildAdded:
                // A child added to the window later must not cover the sheet.
                if (isVisible()) {
                    raiseLayer();
                }
                break;
            default:
                break;
        }
    }
    // Qt sends this when the sheet's content has changed the size it wants, for instance after a
    // text grew; the sheet is then sized and centred anew.
    if (watched == sheet_ && event->type() == QEvent::LayoutRequest) {
        placeSheet();
    }
    return QWidget::eventFilter(watched, event);
}

void SheetOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor dim(Qt::black);
    dim.setAlphaF(static_cast<float>(kSheetDimOpacity));
    painter.fillRect(rect(), dim);
    if (sheet_ == nullptr) {
        return;
    }
    const QRectF card = QRectF(sheet_->geometry());
    // A soft shadow under the card, a little lower than it: faint rings of
    // black that add up towards the card's edge.
    painter.setPen(Qt::NoPen);
    constexpr int kShadowRings = 10;
    // Painted from the largest ring to the smallest. The outermost grows by 12 and sits 4 lower,
    // so the shadow reaches 8 above the card and 16 below it. Where ten rings overlap, the black
    // adds up to about 13 percent.
    for (int i = kShadowRings; i >= 1; --i) {
        QColor shade(Qt::black);
        shade.setAlphaF(0.014f);
        painter.setBrush(shade);
        const qreal grow = i * 1.2;
        painter.drawRoundedRect(card.adjusted(-grow, -grow + 4, grow, grow + 4),
                                kSheetCornerRadius + grow, kSheetCornerRadius + grow);
    }
    painter.setBrush(theme().surface());
    painter.drawRoundedRect(card, kSheetCornerRadius, kSheetCornerRadius);
    painter.setPen(QPen(theme().border(), 1));
    painter.setBrush(Qt::NoBrush);
    // The sheet covers the card's own rectangle, so the outline is moved half a point outwards:
    // its one-point stroke then lies just outside the sheet and stays visible.
    painter.drawRoundedRect(card.adjusted(-0.5, -0.5, 0.5, 0.5), kSheetCornerRadius + 0.5,
                            kSheetCornerRadius + 0.5);
}

void SheetOverlay::keyPressEvent(QKeyEvent* event) {
    if (sheet_ != nullptr && triggerSheetAction(sheet_, event)) {
        return;
    }
    // Reached when no enabled, visible cancel button is marked. The layer does not close itself
    // here; onDismiss decides what happens.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (onDismiss) {
            onDismiss();
        }
        event->accept();
        return;
    }
    // Nothing typed in a sheet reaches the window behind it.
    event->accept();
}

void SheetOverlay::mousePressEvent(QMouseEvent* event) {
    // The window behind the sheet takes no clicks while the sheet is shown.
    event->accept();
}

// An ignored mouse event would go on to the parent, so the release is kept as the press is.
void SheetOverlay::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

// Also catches the wheel turns that a scrolling part of the sheet leaves unused, for instance at
// its end.
void SheetOverlay::wheelEvent(QWheelEvent* event) {
    event->accept();
}

// Qt passes a child's Tab request up through its parents, so overriding it here catches Tab from
// any depth of the sheet. Returning true reports the key as handled, which keeps Qt from looking
// for a stop outside the sheet.
bool SheetOverlay::focusNextPrevChild(bool next) {
    if (sheet_ == nullptr) {
        return QWidget::focusNextPrevChild(next);
    }
    // The sheet's focusable widgets in the window's focus chain order.
    std::vector<QWidget*> chain;
    QWidget* start = sheet_;
    QWidget* widget = start;
    // The focus chain is a ring through the whole window, so one turn from the sheet back to
    // itself meets each widget once.
    do {
        if (widget != sheet_ && sheet_->isAncestorOf(widget) && takesTabFocus(widget)) {
            chain.push_back(widget);
        }
        widget = widget->nextInFocusChain();
    } while (widget != nullptr && widget != start);
    if (chain.empty()) {
        return true;
    }
    QWidget* current = QApplication::focusWidget();
    // The size stands for "not in the chain", as right after present(), when the sheet itself has
    // the focus. Tab then goes to the first stop and Shift+Tab to the last.
    std::size_t index = chain.size();
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (chain[i] == current) {
            index = i;
            break;
        }
    }
    std::size_t target;
    if (index == chain.size()) {
        target = next ? 0 : chain.size() - 1;
    } else if (next) {
        target = (index + 1) % chain.size();
    } else {
        // Adding the size before subtracting keeps the unsigned index from wrapping below zero:
        // from the first of three, (0 + 3 - 1) % 3 gives 2, the last.
        target = (index + chain.size() - 1) % chain.size();
    }
    chain[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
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
    // Intersecting the band with the card's shape gives the footer the card's rounded corners
    // while its upper edge stays straight.
    painter.fillPath(shape.intersected(band), theme.surfaceMuted());
    painter.restore();
}

}  // namespace korvane
