// The fonts of the views: the application font at the sizes of the design's
// type scale, in device-independent pixels (one point of the design is one
// pixel), grown or shrunk with the desktop's font size.
#pragma once

#include <QFont>

namespace korvane {

enum class FontDesign { standard, monospaced, monospacedDigits };

// The type scale: every size a view's text takes, named by what it is for.
enum class TypeRole {
    axis,        // 10.5: chart axes
    caption,     // 11: captions, notes, tags, tile labels
    detail,      // 11.5: secondary lines, chips, table headers, usage
    control,     // 12: buttons, toasts, popover rows
    body,        // 12.5: rows, descriptions, card and table titles
    heading,     // 13: the header's name, setting titles, chart titles
    sheetTitle,  // 13.5: the sheets' titles
    cardTitle,   // 14: a card that stands for the attribute table
    emptyTitle,  // 15: the empty state's and the About panel's title
    viewTitle,   // 16: the History view's title
    titleSize,   // 18: the size beside the model in the title row
    title,       // 20: the model in the title row
    tileValue,   // 23: a status tile's value
};

// The role's size in the design, at the reference desktop font size.
qreal typeSize(TypeRole role);

// The desktop's font size against the one the design is drawn at (the 9
// points Qt gives where the desktop names none): 1.25 at 11.25 points.
qreal desktopFontScale();

// The role's font. Asks for {application family, "Noto Sans CJK SC"}, so
// that Chinese takes Simplified Chinese glyph shapes whatever LANG says.
// Monospaced is the system's fixed font where it draws in columns, else an
// installed face that does. `fit` shrinks a text to its room (a tile's value).
QFont viewFont(TypeRole role, QFont::Weight weight = QFont::Normal,
               FontDesign design = FontDesign::standard, qreal fit = 1.0);

}  // namespace korvane
