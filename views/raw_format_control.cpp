/*
 * Maps two segments to raw value formats by position, so the titles, indexOf and
 * kAllRawValueFormats must keep one order, hexadecimal at 0 and decimal at 1.
 */
#include "views/raw_format_control.h"

#include "views/view_text.h"

namespace korvane {

namespace {
int indexOf(RawValueFormat format) {
    return format == RawValueFormat::hex ? 0 : 1;
}
}  // namespace

RawFormatSegmentedControl::RawFormatSegmentedControl(QWidget* parent) : SegmentedControl(parent) {
    setTitles({QStringLiteral("HEX"), QStringLiteral("DEC")});
    onChosen = [this](int index) {
        // Checked at each press, so onSelect may be set or replaced after construction.
        if (onSelect) {
            onSelect(kAllRawValueFormats[static_cast<std::size_t>(index)]);
        }
    };
}

void RawFormatSegmentedControl::setSelection(RawValueFormat format) {
    setSelectedIndex(indexOf(format));
}

RawValueFormat RawFormatSegmentedControl::selection() const {
    // Needs a selected segment: the cast would turn a negative index into a huge one.
    return kAllRawValueFormats[static_cast<std::size_t>(selectedIndex())];
}

void RawFormatSegmentedControl::setL10n(const L10n& l10n) {
    setTitles({toQString(l10n.text("table.format.hex")), toQString(l10n.text("table.format.dec"))});
}

Segment* RawFormatSegmentedControl::segment(RawValueFormat format) const {
    return SegmentedControl::segment(indexOf(format));
}

}  // namespace korvane
