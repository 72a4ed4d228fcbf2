// Small text helpers shared by the main window's views.
#pragma once

#include <QString>
#include <string_view>

namespace korvane {

inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace korvane
