/*
 * Paints a button with the current item and a chevron, and offers the items in a pop-up menu. A
 * click, Space or an up or down arrow leads to openMenu, which builds a new menu from items_; a
 * triggered action passes through choose to onChosen. The button does not move current_ itself:
 * the owner has to answer onChosen with setItems for the new choice to show.
 */
#include "views/choice_menu_button.h"

#include <QActionGroup>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include <algorithm>

#include "views/symbols.h"
#include "views/view_fonts.h"
#include "views/view_text.h"

namespace korvane {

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
    connect(this, &QAbstractButton::clicked, this, [this] { openMenu(); });
}

QFont ChoiceMenuButton::labelFont() const {
    return viewFont(TypeRole::heading);
}

// An index outside the list, such as -1, is kept as it is and shows an empty text. Equal arguments
// return early, sparing a new layout and repaint.
void ChoiceMenuButton::setItems(const QStringList& items, int current) {
    if (items_ == items && current_ == current) {
        return;
    }
    items_ = items;
    current_ = current;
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
    qreal widest = 0;
    for (const auto& item : items_) {
        widest = std::max(widest, metrics.horizontalAdvance(item));
    }
    // The fixed parts take 9 + 6 + 9 + 8 = 32 pixels beside the widest item. The height is 24
    // unless the font needs more: a line height of 20 gives 26.
    return {ceilToInt(kChoicePadLeft + widest + kChoiceGap + kChevron + kChoicePadRight),
            ceilToInt(std::max(kChoiceHeight, metrics.height() + 6))};
}

QMenu* ChoiceMenuButton::buildMenu() {
    auto* menu = new QMenu(this);
    // Each opening makes its own menu, which deletes itself on closing. One that is built but not
    // shown lives on as a child of the button.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(labelFont());
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (int i = 0; i < items_.size(); ++i) {
        QAction* action = menu->addAction(items_[i]);
        action->setCheckable(true);
        action->setChecked(i == current_);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] { choose(i); });
    }
    return menu;
}

void ChoiceMenuButton::choose(int index) {
    // The index was fixed when the menu was built, and setItems may have shortened the list while
    // it was open, so it is checked against the present items.
    if (index < 0 || index >= items_.size()) {
        return;
    }
    if (onChosen) {
        onChosen(index);
    }
}

void ChoiceMenuButton::openMenu() {
    QMenu* menu = buildMenu();
    // Highlights the current item so that the arrow keys start from it; with no valid choice
    // nothing is highlighted.
    if (current_ >= 0 && current_ < menu->actions().size()) {
        menu->setActiveAction(menu->actions()[current_]);
    }
    menu->setMinimumWidth(width());
    // Right-aligned with the button, which ends at the sheet's inner edge: a
    // list wider than the button grows inwards, never past the sheet.
    const int wider = std::max(0, menu->sizeHint().width() - width());
    // popup returns at once, with the menu still open. A menu of 180 pixels under a button of 150
    // starts 30 to the left; one no wider than the button starts at its left edge.
    menu->popup(mapToGlobal(QPoint(-wider, height())));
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
            // The base class handler is not called, so other keys are left unaccepted and travel
            // on to the parent widget.
            event->ignore();
    }
}

void ChoiceMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(theme().borderStrong(), 1));
    painter.setBrush(isDown() ? theme().surfaceMuted() : theme().surface());
    painter.drawRoundedRect(shape, kChoiceRadius, kChoiceRadius);
    const QRectF textRect(kChoicePadLeft, 0,
                          width() - kChoicePadLeft - kChoiceGap - kChevron - kChoicePadRight,
                          height());
    painter.setFont(labelFont());
    painter.setPen(theme().textPrimary());
    // The half pixel of slack keeps fractional text widths from eliding an item that just fits.
    const QString shown =
        QFontMetricsF(labelFont()).elidedText(text(), Qt::ElideRight, textRect.width() + 0.5);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    const QRectF chevron(width() - kChoicePadRight - kChevron, (height() - kChevron) / 2, kChevron,
                         kChevron);
    paintSymbol(painter, Symbol::chevronDown, chevron, theme().textSecondary());
    paintFocusRingIfDue(painter, QRectF(rect()), kChoiceRadius);
}

}  // namespace korvane
