// The raw-format switch of the attribute table: hexadecimal or decimal.
#pragma once

#include <functional>

#include "settings/localization.h"
#include "settings/preferences.h"
#include "views/segmented_control.h"

namespace korvane {

// Hexadecimal or decimal raw values. Pressing a segment hands its value to
// onSelect, also when it is already the selection.
class RawFormatSegmentedControl : public SegmentedControl {
    Q_OBJECT

  public:
    explicit RawFormatSegmentedControl(QWidget* parent = nullptr);
    void setSelection(RawValueFormat format);
    RawValueFormat selection() const;
    void setL10n(const L10n& l10n);
    Segment* segment(RawValueFormat format) const;

    std::function<void(RawValueFormat)> onSelect;
};

}  // namespace korvane
