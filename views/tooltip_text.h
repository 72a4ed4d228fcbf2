// A tooltip for a value of any length. Qt shows a plain tooltip on one line,
// so a long device text ran thousands of pixels off the screen: a long one
// becomes rich text that wraps at Qt's usual width, with break chances
// inside runs that have no space (serials, paths, hostile device texts).
#pragma once

#include <QString>

namespace korvane {

// The text itself when it is short; otherwise the same characters as
// escaped rich text that wraps, each line of the text a line of its own.
// QTextDocumentFragment::fromHtml(result) gives the text back, apart from zero-width spaces.
QString wrappingToolTip(const QString& text);

}  // namespace korvane
