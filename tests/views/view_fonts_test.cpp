#include "views/view_fonts.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

namespace korvane {
namespace {

// The face that draws the first glyph of `text` in `font`.
QString faceOf(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QString() : runs.front().rawFont().familyName();
}

// Chinese takes the Simplified Chinese faces whatever the process locale
// (the tests run under de_DE), and the monospaced design stays monospaced
// for Latin text: a generic family name first in the list would resolve to
// the CJK face and lose it.
TEST(ViewFonts, ChineseTakesTheSimplifiedChineseFacesAndMonospacedStaysMonospaced) {
    const QFont standard = viewFont(12);
    const QFont mono = viewFont(12, QFont::Normal, FontDesign::monospaced);
    EXPECT_EQ(faceOf(QStringLiteral("温度"), standard), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_EQ(faceOf(QStringLiteral("温度"), mono), QStringLiteral("Noto Sans Mono CJK SC"));
    // Measured, not Qt's fixed-pitch flag: fontconfig gives Noto Sans Mono,
    // the usual monospace where fonts-noto-mono is installed, no spacing value.
    const QFontMetricsF columns(mono);
    const qreal narrow = columns.horizontalAdvance(QStringLiteral("iiiiiiii"));
    EXPECT_GT(narrow, 0);
    EXPECT_DOUBLE_EQ(narrow, columns.horizontalAdvance(QStringLiteral("WWWWWWWW")))
        << QFontInfo(mono).family().toStdString();
    EXPECT_DOUBLE_EQ(narrow, columns.horizontalAdvance(QStringLiteral("0. :_M#l")));
    EXPECT_NE(faceOf(QStringLiteral("Firmware"), standard), QStringLiteral("Noto Sans CJK SC"));
    // Design sizes are device-independent pixels, fractions kept.
    EXPECT_DOUBLE_EQ(viewFont(11.5).pointSizeF(), 11.5 * 72.0 / 96.0);
}

}  // namespace
}  // namespace korvane
