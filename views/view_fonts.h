// The fonts of the views: the application font at the design's size, in
// device-independent pixels (one point of the design is one pixel).
#pragma once

#include <QFont>

namespace korvane {

enum class FontDesign { standard, monospaced, monospacedDigits };

// Asks for {application family, "Noto Sans CJK SC"}, so that Chinese takes
// Simplified Chinese glyph shapes whatever LANG says. Monospaced is the
// system's fixed font where it draws in columns, else an installed face that does.
QFont viewFont(qreal size, QFont::Weight weight = QFont::Normal,
               FontDesign design = FontDesign::standard);

}  // namespace korvane
