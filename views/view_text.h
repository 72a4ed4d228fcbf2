// Small text helpers shared by the main window's views.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace korvane {

inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Device texts pass through here before they are shown or copied.
// until safeDisplayText lands
inline std::string showable(std::string_view text) {
    return std::string(text);
}

}  // namespace korvane
