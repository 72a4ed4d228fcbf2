/*
 * Shows the arrays a disk belongs to as captions, summaries, member chips and notes. setDisk has
 * contentOf reduce the disk record to plain comparable values, and rebuilds the child widgets only
 * when those values or the two captions differ from the last ones shown. The widgets belong to the
 * card through Qt parentage; chips_ and labels_ merely point at them, so they must be emptied
 * whenever the children are deleted. A press on a selectable chip reaches the owner through
 * onSelectDisk, with the member's disk id.
 */
#include "views/array_card_view.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QPainter>
#include <algorithm>

#include "model/array_status.h"
#include "model/text_rules.h"
#include "views/metrics.h"
#include "views/text_label.h"
#include "views/view_fonts.h"
#include "views/view_text.h"

namespace korvane {

namespace {

constexpr qreal kChipHeight = 24;
constexpr qreal kChipPadX = 9;
constexpr qreal kDot = 7;
constexpr qreal kDotGap = 6;
constexpr int kChipsPerRow = 4;

QFont chipFont() {
    return viewFont(TypeRole::detail);
}

// The role decides first, and the error count matters only for a member that is in sync or
// present. Such a member with 1 error gives caution and with 0 gives good, while a faulty one
// stays bad and a spare stays unknown whatever its count.
StatusSeverity roleSeverity(const ArrayMember& member, const DiskArray& array) {
    switch (memberRole(member, array)) {
        case MemberRole::faulty:
        case MemberRole::missing:
            return StatusSeverity::bad;
        case MemberRole::rebuilding:
            return StatusSeverity::caution;
        case MemberRole::spare:
            return StatusSeverity::unknown;
        case MemberRole::inSync:
        case MemberRole::present:
            break;
    }
    return memberErrors(member) > 0 ? StatusSeverity::caution : StatusSeverity::good;
}

}  // namespace

// A chip that selects nothing takes no keyboard focus and keeps the ordinary cursor, so it reads
// as a label although it is a button underneath.
ArrayMemberChip::ArrayMemberChip(StatusSeverity severity, bool selectable, QWidget* parent)
    : PaintedButton(parent), severity_(severity), selectable_(selectable) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(selectable ? Qt::StrongFocus : Qt::NoFocus);
    if (selectable) {
        setCursor(Qt::PointingHandCursor);
    }
}

QSize ArrayMemberChip::sizeHint() const {
    const QFontMetricsF metrics(chipFont());
    // The fixed parts add up to 9 + 9 + 7 + 6 = 31 pixels beside the text. paintEvent lays out
    // with the same constants, so a change here must be matched there.
    return {ceilToInt(kChipPadX * 2 + kDot + kDotGap + metrics.horizontalAdvance(text())),
            ceilToInt(kChipHeight)};
}

void ArrayMemberChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The half pixel inset puts the 1 pixel outline on pixel centres, so it is drawn sharp and is
    // not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;
    const bool lit = selectable_ && (isHovered() || isDown());
    painter.setPen(QPen(lit ? theme().accent() : theme().border(), 1));
    painter.setBrush(lit ? theme().rowHover() : theme().chipBackground());
    painter.drawRoundedRect(box, radius, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme().statusColor(severity_));
    painter.drawEllipse(QRectF(kChipPadX, (height() - kDot) / 2, kDot, kDot));
    painter.setFont(chipFont());
    painter.setPen(selectable_ ? theme().textPrimary() : theme().textSecondary());
    const qreal textX = kChipPadX + kDot + kDotGap;
    // The extra pixel is slack for the elision below: at the width from sizeHint the text has at
    // least its own advance plus 1, so rounding cannot shorten it.
    const QRectF textRect(textX, 0, width() - textX - kChipPadX + 1, height());
    painter.drawText(
        textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetricsF(chipFont()).elidedText(text(), Qt::ElideRight, textRect.width()));
    paintFocusRingIfDue(painter, QRectF(rect()), radius);
}

ArrayCardView::ArrayCardView(QWidget* parent) : SpecPanelView(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(14, 11, 14, 12);
    layout_->setSpacing(8);
    // Stays hidden until setDisk is given a disk with at least one array.
    hide();
}

std::vector<ArrayCardView::ArrayContent> ArrayCardView::contentOf(
    const PhysicalDisk& disk, const std::vector<std::string>& listedDiskIDs, const L10n& l10n) {
    std::vector<ArrayContent> result;
    for (const DiskArray& array : disk.arrays) {
        ArrayContent content;
        content.summary = safeDisplayText(arraySummary(array, l10n));
        for (const ArrayMember& member : array.members) {
            // A chip can select only a disk that is known, is not the one already shown, and is in
            // the list. Otherwise the id is left empty below, and setDisk takes that emptiness as
            // the sign of a chip that cannot be pressed.
            const bool selectable = !member.disk.empty() && member.disk != disk.bsdName &&
                                    std::find(listedDiskIDs.begin(), listedDiskIDs.end(),
                                              member.disk) != listedDiskIDs.end();
            content.chips.push_back({safeDisplayText(memberText(member, array, l10n)),
                                     roleSeverity(member, array),
                                     selectable ? member.disk : std::string()});
        }
        // A volume is noted under an array when one of its stack's layers is that array's device.
        // any_of gives one note per array even if several layers match, and a volume standing on
        // two arrays is noted under both.
        for (const MountedVolume& volume : disk.mountedVolumes) {
            if (std::any_of(volume.stack.layers.begin(), volume.stack.layers.end(),
                            [&](const StackLayer& layer) { return layer.device == array.id; })) {
                content.notes.push_back(
                    safeDisplayText(volume.name + " (" + volume.mountPoint +
                                    "): " + stackText(volume.stack, disk.arrays, l10n)));
            }
        }
        for (std::string& note : arrayNotes(array, l10n)) {
            content.notes.push_back(std::move(note));
        }
        result.push_back(std::move(content));
    }
    return result;
}

void ArrayCardView::setDisk(const PhysicalDisk& disk, const std::vector<std::string>& listedDiskIDs,
                            const L10n& l10n) {
    // Set ahead of the early return, so the visibility follows the disk even when nothing is
    // rebuilt.
    setVisible(!disk.arrays.empty());
    std::vector<ArrayContent> arrays = contentOf(disk, listedDiskIDs, l10n);
    const std::string title = l10n.text("array.title");
    const std::string membersTitle = l10n.text("array.members_title");
    // The captions are compared as well, because a change of language can alter them while the
    // arrays stay equal.
    if (arrays == content_ && title == title_ && membersTitle == membersTitle_) {
        return;
    }
    content_ = arrays;
    title_ = title;
    membersTitle_ = membersTitle;

    // Every label and chip is a child of the card, in layouts of its layout.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    // Deleting the widgets leaves the nested grids behind. takeAt hands each one over to the
    // caller, so it has to be deleted here.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item;
    }
    // These pointers dangle once the children are deleted, so both lists are emptied before new
    // widgets are added.
    chips_.clear();
    labels_.clear();
    // Records each label in the order it is made, which is the order shownLines reports: title,
    // summary, members caption, then notes, array by array.
    const auto label = [&](const std::string& text, QFont font, TextRole role) {
        auto* made = new TextLabel(std::move(font), role, this);
        made->setText(toQString(text));
        labels_.push_back(made);
        return made;
    };
    // Per array: its captions in the first column; the summary, the chips
    // (a few to a row) and the notes beside them.
    for (const ArrayContent& array : arrays) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(7);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setColumnStretch(1, 1);
        TextLabel* caption = label(title, viewFont(TypeRole::detail), TextRole::secondary);
        grid->addWidget(caption, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(
            label(array.summary, viewFont(TypeRole::heading, QFont::DemiBold), TextRole::primary),
            0, 1, Qt::AlignVCenter);
        TextLabel* membersCaption =
            label(membersTitle, viewFont(TypeRole::detail), TextRole::secondary);
        grid->addWidget(membersCaption, 1, 0, Qt::AlignLeft | Qt::AlignTop);
        auto* chips = new QGridLayout;
        chips->setHorizontalSpacing(6);
        chips->setVerticalSpacing(6);
        chips->setContentsMargins(0, 0, 0, 0);
        for (std::size_t i = 0; i < array.chips.size(); ++i) {
            const ChipContent& content = array.chips[i];
            auto* chip = new ArrayMemberChip(content.severity, !content.disk.empty(), this);
            chip->setText(toQString(content.text));
            if (!content.disk.empty()) {
                chip->setToolTip(toQString(l10n.format("array.select_member", {content.disk})));
                // The id is captured by value, since the local content it comes from is gone when
                // setDisk returns. onSelectDisk is looked up at the press, so it may be set after
                // the chips are built.
                connect(chip, &QAbstractButton::clicked, this, [this, id = content.disk] {
                    if (onSelectDisk) {
                        onSelectDisk(id);
                    }
                });
            }
            // Chips fill the grid row by row: with 4 to a row, index 5 lands in row 1, column 1.
            const int index = static_cast<int>(i);
            chips->addWidget(chip, index / kChipsPerRow, index % kChipsPerRow,
                             Qt::AlignLeft | Qt::AlignVCenter);
            chips_.push_back(chip);
        }
        // Chips use columns 0 to 3; the empty column 4 takes up the spare width, which keeps them
        // packed to the left.
        chips->setColumnStretch(kChipsPerRow, 1);
        grid->addLayout(chips, 1, 1);
        // Rows 0 and 1 hold the summary and the chips, so the notes start at row 2, under them in
        // the second column.
        int row = 2;
        for (const std::string& note : array.notes) {
            TextLabel* line = label(note, viewFont(TypeRole::detail), TextRole::secondary);
            line->setWrapping(true);
            grid->addWidget(line, row++, 1);
        }
        layout_->addLayout(grid);
    }
    updateGeometry();
}

// Lists the labels of all arrays first and then all chips, so chips are not grouped with their
// array. Square brackets mark a selectable chip, round ones the others.
std::vector<std::string> ArrayCardView::shownLines() const {
    std::vector<std::string> lines;
    for (const TextLabel* label : labels_) {
        lines.push_back(label->text().toStdString());
    }
    for (const ArrayMemberChip* chip : chips_) {
        lines.push_back(std::string(chip->isSelectable() ? "[" : "(") + chip->text().toStdString() +
                        (chip->isSelectable() ? "]" : ")"));
    }
    return lines;
}

}  // namespace korvane
