// The card of the arrays a disk is a member of: each array's name, level and
// state with its progress, and its members, each a chip with the colour of
// its role; a member on another listed disk selects that disk.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "model/disk_records.h"
#include "settings/localization.h"
#include "views/painted_button.h"
#include "views/spec_panel_view.h"

class QVBoxLayout;

namespace korvane {

class TextLabel;

// One member: a dot in its role's colour and its name and role.
class ArrayMemberChip : public PaintedButton {
    Q_OBJECT

  public:
    ArrayMemberChip(StatusSeverity severity, bool selectable, QWidget* parent = nullptr);
    bool isSelectable() const { return selectable_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    StatusSeverity severity_;
    bool selectable_;
};

// Drawn as the card behind the detail rows.
class ArrayCardView : public SpecPanelView {
    Q_OBJECT

  public:
    explicit ArrayCardView(QWidget* parent = nullptr);

    // Shows the disk's arrays (hidden without any); listedDiskIDs are the
    // disks of the list, which a member's chip can select.
    void setDisk(const PhysicalDisk& disk, const std::vector<std::string>& listedDiskIDs,
                 const L10n& l10n);
    // A member's chip was pressed: the id of the disk it lies on.
    std::function<void(const std::string&)> onSelectDisk;

    // What the card shows, for tests: one line per array, then its chips.
    std::vector<std::string> shownLines() const;
    std::vector<ArrayMemberChip*> chips() const { return chips_; }

  private:
    struct ChipContent {
        std::string text;
        StatusSeverity severity = StatusSeverity::unknown;
        std::string disk;  // to select; empty when it cannot be
        bool operator==(const ChipContent&) const = default;
    };
    struct ArrayContent {
        std::string summary;
        std::vector<ChipContent> chips;
        // The disk's volumes that stand on the array, what a check found,
        // the errors btrfs could not name a disk for.
        std::vector<std::string> notes;
        bool operator==(const ArrayContent&) const = default;
    };
    static std::vector<ArrayContent> contentOf(const PhysicalDisk& disk,
                                               const std::vector<std::string>& listedDiskIDs,
                                               const L10n& l10n);

    QVBoxLayout* layout_;
    std::vector<ArrayMemberChip*> chips_;
    std::vector<TextLabel*> labels_;
    // What the last setDisk showed: nothing is rebuilt when it is the same.
    std::vector<ArrayContent> content_;
    std::string title_;
    std::string membersTitle_;
};

}  // namespace korvane
