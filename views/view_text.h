// Small helpers shared by the views: UTF-8 text into QString, and a size in
// points rounded up to whole points.
#pragma once

#include <QString>
#include <cmath>
#include <string_view>

namespace korvane {

inline QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline int ceilToInt(double value) {
    return static_cast<int>(std::ceil(value));
}

}  // namespace korvane
