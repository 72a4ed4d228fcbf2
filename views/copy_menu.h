// The copy menus of the painted views: a right click (or the Menu key) on a
// value offers to copy it.
#pragma once

#include <QPoint>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

using CopyCallback = std::function<void(const std::string&)>;

// The placeholder of a missing value, which offers nothing to copy.
inline constexpr std::string_view kMissingValue = "\u2014";

// One item of a copy menu: its title and the text it hands to onCopy. An
// absent item is a divider.
struct CopyItem {
    std::string title;
    std::string text;
    bool operator==(const CopyItem&) const = default;
};
using CopyMenuEntry = std::optional<CopyItem>;

// Opens a menu of copy items at a global position and returns at once; an
// empty list opens nothing. The chosen item's text goes to onCopy.
void openCopyMenu(QWidget* owner, const QPoint& globalPos, const std::vector<CopyMenuEntry>& items,
                  const CopyCallback& onCopy);

}  // namespace korvane
