#include "views/disk_strip_view.h"
#include "views/metrics.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <string>
#include <unordered_map>

#include "model/labels.h"
#include "views/disk_tab_card.h"

namespace korvane {

// Scrolls sideways only: the wheel moves it horizontally, and the arrow keys
// are left to the strip, which moves the selection with them.
class DiskStripView::ScrollArea : public QScrollArea {
  public:
    explicit ScrollArea(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);
        // layoutCards() sets the row's size itself; a resizable widget would be fitted to the
        // viewport by the scroll area.
        setWidgetResizable(false);
        viewport()->setAutoFillBackground(false);
        QPalette transparent = palette();
        // The strip paints the background and the bottom border itself, and both have to show
        // through the scroll area.
        transparent.setColor(QPalette::Window, Qt::transparent);
        setPalette(transparent);
        viewport()->setPalette(transparent);
    }

  protected:
    void wheelEvent(QWheelEvent* event) override {
        const QPoint delta = event->angleDelta();
        // A sideways delta wins over a vertical one, so an ordinary wheel works too. A step of 120
        // moves the row by 60 pixels. With nothing to scroll, the event is ignored and goes on to
        // the parent.
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar* bar = horizontalScrollBar();
        if (step == 0 || bar->maximum() == 0) {
            event->ignore();
            return;
        }
        bar->setValue(bar->value() - step / 2);
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override { event->ignore(); }
};

DiskStripView::DiskStripView(std::shared_ptr<AppSettings> settings, QWidget* parent)
    : Themed(parent), settings_(std::move(settings)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    scrollArea_ = new ScrollArea(this);
    row_ = new QWidget;
    row_->setAutoFillBackground(false);
    scrollArea_->setWidget(row_);
    // The cards read the language and the temperature unit into their texts.
    languageSubscription_ =
        settings_->observe(AppSettings::Property::language, [this] { rebuildCards(); });
    unitSubscription_ = settings_->observe(AppSettings::Property::temperatureUnit, [this] {
        for (DiskTabCard* card : cards_) {
            card->refreshTexts();
        }
    });
    // The serial's end shows only while serials are not masked.
    maskSubscription_ = settings_->observe(AppSettings::Property::maskSerialNumber, [this] {
        for (DiskTabCard* card : cards_) {
            card->refreshTexts();
        }
    });
}

void DiskStripView::setNow(std::int64_t now) {
    now_ = now;
    for (DiskTabCard* card : cards_) {
        card->setNow(now);
    }
}

DiskStripView::~DiskStripView() = default;

QSize DiskStripView::sizeHint() const {
    return QSize(2 * kPaddingX + metrics::fontScaled(kMaxCardWidth),
                 DiskTabCard::shapeHeight() + 2 * kPaddingY);
}

QSize DiskStripView::minimumSizeHint() const {
    // A width of zero lets the window become narrower than a card, while the height stays fixed.
    return QSize(0, sizeHint().height());
}

void DiskStripView::setDisks(const std::vector<PhysicalDisk>& disks) {
    // Whole records are compared, so a change in any compared field leads to a rebuild, and an
    // identical refresh costs nothing.
    if (disks_ == disks) {
        return;
    }
    disks_ = disks;
    rebuildCards();
}

void DiskStripView::setSelectedDiskID(const std::optional<std::string>& id) {
    if (selectedDiskID_ == id) {
        return;
    }
    selectedDiskID_ = id;
    applySelection();
}

void DiskStripView::rebuildCards() {
    // A card that stays for the same disk keeps its hover state.
    std::vector<DiskTabCard*> old = std::move(cards_);
    cards_.clear();
    std::unordered_map<std::string, std::size_t> oldByID;
    oldByID.reserve(old.size());
    for (std::size_t i = 0; i < old.size(); ++i) {
        oldByID.emplace(old[i]->disk().id, i);
    }
    // New cards are shown once they are in place: a card that asks to be
    // repainted is marked even where it is scrolled out of sight, and each
    // marked card is checked against every other one when the row paints.
    std::vector<DiskTabCard*> fresh;
    const L10n l10n = settings_->l10n();
    // Disks of one model are told apart by the end of their serials too.
    const std::vector<bool> sameModel = sharesModel(disks_);
    for (std::size_t i = 0; i < disks_.size(); ++i) {
        const PhysicalDisk& disk = disks_[i];
        const auto found = oldByID.find(disk.id);
        DiskTabCard* card = nullptr;
        if (found != oldByID.end() && old[found->second] != nullptr) {
            card = old[found->second];
            old[found->second] = nullptr;
        } else {
            card = new DiskTabCard(settings_, row_);
            fresh.push_back(card);
        }
        card->setContent(disk, l10n, now_, sameModel[i]);
        card->onSelect = [this, id = disk.id] {
            if (onSelect) {
                onSelect(id);
            }
        };
        cards_.push_back(card);
    }
    for (DiskTabCard* card : old) {
        delete card;
    }
    for (std::size_t i = 1; i < cards_.size(); ++i) {
        setTabOrder(cards_[i - 1], cards_[i]);
    }
    layoutCards();
    for (DiskTabCard* card : fresh) {
        card->show();
    }
    applySelection();
}

void DiskStripView::layoutCards() {
    scrollArea_->setGeometry(0, 0, width(), height());
    const int count = static_cast<int>(cards_.size());
    // No frame and no scroll bars: the viewport is as wide as the strip.
    const int viewportWidth = width();
    const int scrollingWidth = metrics::fontScaled(kScrollingCardWidth);
    int cardWidth = scrollingWidth;
    int rowWidth = viewportWidth;
    if (count > kMaxRowCards) {
        rowWidth = 2 * kPaddingX + count * scrollingWidth + (count - 1) * kCardSpacing;
    } else if (count > 0) {
        const int room = viewportWidth - 2 * kPaddingX - (count - 1) * kCardSpacing;
        cardWidth = std::clamp(room / count, 0, metrics::fontScaled(kMaxCardWidth));
    }
    const int cardHeight = DiskTabCard::shapeHeight();
    const int rowHeight = height();
    row_->resize(rowWidth, rowHeight);
    const int top = (rowHeight - cardHeight) / 2;
    const int margin = DiskTabCard::kHaloMargin;
    int x = kPaddingX;
    for (DiskTabCard* card : cards_) {
        card->setGeometry(x - margin, top - margin, cardWidth + 2 * margin,
                          cardHeight + 2 * margin);
        x += cardWidth + kCardSpacing;
    }
}

QRect DiskStripView::cardRect(const DiskTabCard* card) const {
    const int margin = DiskTabCard::kHaloMargin;
    const QRect inRow = card->geometry().adjusted(margin, margin, -margin, -margin);
    // Converts from row to strip coordinates: a card at 300 in a row scrolled by 120 appears at
    // 180.
    const int scrolled = scrollArea_->horizontalScrollBar()->value();
    return inRow.translated(scrollArea_->pos() - QPoint(scrolled, 0));
}

void DiskStripView::applySelection() {
    DiskTabCard* selected = nullptr;
    bool focusInStrip = false;
    for (DiskTabCard* card : cards_) {
        const bool isSelected = selectedDiskID_ && card->disk().id == *selectedDiskID_;
        card->setSelected(isSelected);
        focusInStrip = focusInStrip || card->hasFocus();
        if (isSelected) {
            selected = card;
        }
    }
    if (selected == nullptr) {
        return;
    }
    // Focus follows the selection only if a card already had it, so a selection made elsewhere
    // does not take the keyboard away from another widget.
    if (focusInStrip) {
        selected->setFocus(Qt::OtherFocusReason);
    }
    scrollArea_->ensureWidgetVisible(selected, kPaddingX, 0);
}

void DiskStripView::moveSelection(int step) {
    if (disks_.empty() || !onSelect) {
        return;
    }
    auto current = std::find_if(disks_.begin(), disks_.end(), [&](const PhysicalDisk& disk) {
        return selectedDiskID_ && disk.id == *selectedDiskID_;
    });
    const int count = static_cast<int>(disks_.size());
    const int index = current == disks_.end() ? 0 : static_cast<int>(current - disks_.begin());
    // Steps beyond the ends stop there: with 4 disks and index 1, End passes 4 and 5 is clamped to
    // 3. Nothing is reported when the selection is already at that end.
    const int next = std::clamp(index + step, 0, count - 1);
    if (next != index || current == disks_.end()) {
        onSelect(disks_[static_cast<std::size_t>(next)].id);
    }
}

void DiskStripView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            moveSelection(-1);
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
            moveSelection(1);
            return;
        case Qt::Key_Home:
            moveSelection(-static_cast<int>(disks_.size()));
            return;
        case Qt::Key_End:
            moveSelection(static_cast<int>(disks_.size()));
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void DiskStripView::resizeEvent(QResizeEvent*) {
    layoutCards();
}

void DiskStripView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A selection made while hidden (before the first show, or from the tray
    // popover) could not scroll: the scroll range follows the layout only once
    // the scroll area has laid out, so the card is brought into view after.
    QMetaObject::invokeMethod(
        this, [this] { revealSelected(); }, Qt::QueuedConnection);
}

// Only scrolls, leaving focus and the cards' selected state alone, and does nothing when no card
// has the selected id.
void DiskStripView::revealSelected() {
    for (DiskTabCard* card : cards_) {
        if (selectedDiskID_ && card->disk().id == *selectedDiskID_) {
            scrollArea_->ensureWidgetVisible(card, kPaddingX, 0);
            return;
        }
    }
}

void DiskStripView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme().background());
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme().border());
}

}  // namespace korvane
