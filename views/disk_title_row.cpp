/*
 * Paints a disk's model, size and device chip on one baseline, and lines that title up with a
 * status text and a history button. A new disk or language goes through rebuildTexts, which, when
 * a shown string differs, repaints the title and asks for a new geometry. That request reaches the
 * row as a layout event, and layoutParts then divides the width again. The parts share a baseline
 * rather than a top edge, so their fonts may differ in height. When room is short, the model name
 * is the text that gets elided inside the title.
 */
#include "views/disk_title_row.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "model/formatting.h"
#include "model/labels.h"
#include "model/text_rules.h"
#include "views/history_view.h"
#include "views/text_label.h"
#include "views/tooltip_text.h"
#include "views/view_fonts.h"
#include "views/view_text.h"

namespace korvane {

namespace {
constexpr qreal kTitleSpacing = 10;
constexpr int kRowSpacing = 12;
// Added to the row spacing between the title and whatever stands to its right; sizeHint and
// layoutParts both count it, so a change here moves both.
constexpr int kMinGap = 8;
constexpr qreal kChipPaddingX = 7;
constexpr qreal kChipPaddingY = 2.5;
constexpr qreal kChipRadius = 5;
constexpr qreal kFocusRadius = 4;

QFont modelFont() {
    return viewFont(TypeRole::title, QFont::Bold);
}
QFont sizeFont() {
    return viewFont(TypeRole::titleSize, QFont::Medium, FontDesign::monospacedDigits);
}
QFont chipFont() {
    return viewFont(TypeRole::detail, QFont::Normal, FontDesign::monospaced);
}
QFont statusFont() {
    return viewFont(TypeRole::detail, QFont::Normal, FontDesign::monospacedDigits);
}

// The chip's box reaches its padding above its text, so that counts as ascent. With ascents of 16,
// 14 and 12 the result is max(16, 14, 14.5) = 16; without the padding, a chip in a tall font would
// be cut off at the top edge.
qreal titleAscent() {
    return std::max({QFontMetricsF(modelFont()).ascent(), QFontMetricsF(sizeFont()).ascent(),
                     QFontMetricsF(chipFont()).ascent() + kChipPaddingY});
}
qreal titleDescent() {
    return std::max({QFontMetricsF(modelFont()).descent(), QFontMetricsF(sizeFont()).descent(),
                     QFontMetricsF(chipFont()).descent() + kChipPaddingY});
}
}  // namespace

DiskTitleLabel::DiskTitleLabel(QWidget* parent) : Themed(parent) {
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Focusable, so that the menu key reaches the copy menu.
    setFocusPolicy(Qt::StrongFocus);
}

void DiskTitleLabel::setDisk(const PhysicalDisk& disk) {
    if (disk_ == disk) {
        return;
    }
    // Kept even when the painted strings turn out the same, because the copy menu reads the disk
    // itself and not those strings.
    disk_ = disk;
    rebuildTexts();
}

void DiskTitleLabel::setL10n(const L10n& l10n) {
    if (l10n_.language == l10n.language && l10n_.preferredLanguages == l10n.preferredLanguages) {
        return;
    }
    l10n_ = l10n;
    rebuildTexts();
}

void DiskTitleLabel::rebuildTexts() {
    const QString model = toQString(safeDisplayText(disk_.model));
    const QString size = toQString(formatByteSize(disk_.sizeBytes));
    const QString chip = toQString(safeDisplayText(disk_.bsdName)) + QStringLiteral(" \u00B7 ") +
                         toQString(locationLabel(disk_.location, l10n_));
    // A disk can change in fields the title doesn't show; stopping here spares the row a new
    // layout and the label a repaint.
    if (model == model_ && size == size_ && chip == chip_) {
        return;
    }
    model_ = model;
    size_ = size;
    chip_ = chip;
    setAccessibleName(model + QStringLiteral(", ") + size);
    setAccessibleDescription(chip);
    setToolTip(wrappingToolTip(model));
    updateGeometry();
    update();
}

std::unique_ptr<QMenu> DiskTitleLabel::makeContextMenu() {
    auto menu = std::make_unique<QMenu>(this);
    const std::string model = safeDisplayText(disk_.model);
    QAction* copyModel = menu->addAction(toQString(localizedText(l10n_, "context.copy_model")));
    // The text is captured by value, so the entry copies the model the menu was made for, even if
    // setDisk runs before it is chosen.
    connect(copyModel, &QAction::triggered, this, [this, model] {
        if (onCopy) {
            onCopy(model);
        }
    });
    // Without a device name the path would be a bare "/dev/", so the entry is left out.
    if (!disk_.bsdName.empty()) {
        const std::string path = "/dev/" + safeDisplayText(disk_.bsdName);
        QAction* copyPath =
            menu->addAction(toQString(localizedFormat(l10n_, "context.copy_device_path", {path})));
        connect(copyPath, &QAction::triggered, this, [this, path] {
            if (onCopy) {
                onCopy(path);
            }
        });
    }
    return menu;
}

void DiskTitleLabel::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu = makeContextMenu();
    // From the keyboard the menu opens below the model, not at the pointer.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard
                          ? mapToGlobal(QPoint(0, height()))
                          : event->globalPos();
    menu->exec(at);
}

qreal DiskTitleLabel::baseline() const {
    return titleAscent();
}

// Must add up the same parts as paintEvent, or the model is elided although the row had room. With
// a model of 200, a size of 60 and a chip text of 90: 200 + 10 + 60 + 10 + 90 + 14 = 384. Rounded
// up, since a lost fraction would come off the model.
int DiskTitleLabel::naturalWidth() const {
    const qreal width = QFontMetricsF(modelFont(), this).horizontalAdvance(model_) + kTitleSpacing +
                        QFontMetricsF(sizeFont(), this).horizontalAdvance(size_) + kTitleSpacing +
                        QFontMetricsF(chipFont(), this).horizontalAdvance(chip_) +
                        2 * kChipPaddingX;
    return static_cast<int>(std::ceil(width));
}

QSize DiskTitleLabel::sizeHint() const {
    return QSize(naturalWidth(), static_cast<int>(std::ceil(titleAscent() + titleDescent())));
}

void DiskTitleLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const qreal baselineY = baseline();
    // Measured on the widget itself: on Wayland the metrics of a font without
    // a device are some 5 % wider than what is drawn, which left a gap
    // between the model and the size.
    const QFontMetricsF modelMetrics(modelFont(), this);
    const QFontMetricsF sizeMetrics(sizeFont(), this);
    const QFontMetricsF chipMetrics(chipFont(), this);

    // Size and chip keep their width; the model gives way.
    const qreal sizeWidth = sizeMetrics.horizontalAdvance(size_);
    const qreal chipWidth = chipMetrics.horizontalAdvance(chip_) + 2 * kChipPaddingX;
    // For a width of 300, a size of 60 and a chip of 100 this leaves 300 - 60 - 100 - 20 = 120.
    // Never negative, even when the size and chip alone overflow the label.
    const qreal modelRoom = std::max<qreal>(0, width() - sizeWidth - chipWidth - 2 * kTitleSpacing);
    // Elided in the middle: disks of a series differ at the end of the name.
    const QString model = modelMetrics.elidedText(model_, Qt::ElideMiddle, modelRoom + 0.5);
    // The elision is allowed half a unit more than the room, so the width is capped here to keep
    // the size and chip from being pushed past the right edge.
    const qreal modelWidth = std::min(modelMetrics.horizontalAdvance(model), modelRoom);

    painter.setFont(modelFont());
    painter.setPen(theme().textPrimary());
    painter.drawText(QPointF(0, baselineY), model);

    qreal x = modelWidth + kTitleSpacing;
    painter.setFont(sizeFont());
    painter.setPen(theme().textSecondary());
    painter.drawText(QPointF(x, baselineY), size_);

    x += sizeWidth + kTitleSpacing;
    // The box is built from the baseline outwards, so the chip's text stays level with the model
    // and size whatever its font height.
    const QRectF chip(x, baselineY - chipMetrics.ascent() - kChipPaddingY, chipWidth,
                      chipMetrics.height() + 2 * kChipPaddingY);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme().chipBackground());
    painter.drawRoundedRect(chip, kChipRadius, kChipRadius);
    painter.setFont(chipFont());
    painter.setPen(theme().chipText());
    painter.drawText(QPointF(x + kChipPaddingX, baselineY), chip_);

    paintFocusRingIfDue(painter, QRectF(rect()), kFocusRadius);
}

DiskTitleRow::DiskTitleRow(QWidget* parent)
    : Themed(parent),
      title_(new DiskTitleLabel(this)),
      status_(new TextLabel(statusFont(), TextRole::tertiary, this)),
      history_(new HistoryEntryButton(this)) {
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Shown once the application gives it a text (with a history to open).
    history_->hide();
}

void DiskTitleRow::setHistoryText(const QString& text) {
    history_->setText(text);
    // Visibility has to be set before layoutParts, which reads it to decide whether the button
    // takes any room.
    history_->setVisible(!text.isEmpty());
    layoutParts();
}

QSize DiskTitleRow::sizeHint() const {
    const qreal baselineY = std::max(title_->baseline(), status_->baseline());
    // Each part hangs from the shared baseline, and the lowest bottom edge gives the height. A
    // title with baseline 16 and height 22 ends at 22; a status with baseline 12 and height 15 is
    // moved down 4 and ends at 19, so the row is 22 high.
    const qreal bottom = std::max(baselineY - title_->baseline() + title_->sizeHint().height(),
                                  baselineY - status_->baseline() + status_->sizeHint().height());
    return QSize(title_->naturalWidth() + 2 * kRowSpacing + kMinGap + status_->sizeHint().width(),
                 static_cast<int>(std::ceil(bottom)));
}

QSize DiskTitleRow::minimumSizeHint() const {
    // No minimum width: the row can be narrowed freely, and layoutParts shrinks the title to fit.
    return QSize(0, sizeHint().height());
}

void DiskTitleRow::resizeEvent(QResizeEvent*) {
    layoutParts();
}

bool DiskTitleRow::event(QEvent* event) {
    // A part whose text changed asks for room again.
    if (event->type() == QEvent::LayoutRequest) {
        layoutParts();
        // The row's own size hint depends on its parts, so the request is passed on to whatever
        // lays out the row.
        updateGeometry();
    }
    return Themed::event(event);
}

void DiskTitleRow::layoutParts() {
    const qreal baselineY = std::max(title_->baseline(), status_->baseline());
    // The status is served first and can take the whole row; the title then gets a width of zero.
    const int statusWidth = std::min(status_->sizeHint().width(), width());
    const int historyWidth = history_->isVisible() ? history_->sizeHint().width() : 0;
    const int historyRoom = historyWidth > 0 ? historyWidth + kRowSpacing : 0;
    // With a row of 800, a status of 150 and a button of 90, the button's room is 102 and the
    // title may take 800 - 150 - 102 - 24 - 8 = 516. The button then spans 548 to 638 and the
    // status starts at 650.
    const int titleRoom =
        std::max(0, width() - statusWidth - historyRoom - 2 * kRowSpacing - kMinGap);
    const int titleWidth = std::min(title_->naturalWidth(), titleRoom);
    title_->setGeometry(0, static_cast<int>(std::round(baselineY - title_->baseline())), titleWidth,
                        title_->sizeHint().height());
    status_->setGeometry(width() - statusWidth,
                         static_cast<int>(std::round(baselineY - status_->baseline())), statusWidth,
                         status_->sizeHint().height());
    if (historyWidth > 0) {
        history_->setGeometry(width() - statusWidth - historyRoom,
                              static_cast<int>(std::round(baselineY - history_->baseline())),
                              historyWidth, history_->sizeHint().height());
    }
}

}  // namespace korvane
