#include "views/view_fonts.h"

#include <gtest/gtest.h>

#include <QApplication>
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
    const QFont standard = viewFont(TypeRole::control);
    const QFont mono = viewFont(TypeRole::control, QFont::Normal, FontDesign::monospaced);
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
    EXPECT_DOUBLE_EQ(viewFont(TypeRole::detail).pointSizeF(), 11.5 * 72.0 / 96.0);
}

// The type scale follows the desktop's font size: at 1.25 and 1.5 times the
// 9 points the design is drawn at, every role grows by as much, and a tile's
// value shrunk to its room keeps that share; a font given in pixels counts too.
TEST(ViewFonts, TheTypeScaleFollowsTheDesktopsFontSize) {
    const QFont desktop = QApplication::font();
    for (const qreal scale : {1.0, 1.25, 1.5}) {
        QFont grown = desktop;
        grown.setPointSizeF(9 * scale);
        QApplication::setFont(grown);
        EXPECT_DOUBLE_EQ(desktopFontScale(), scale);
        EXPECT_DOUBLE_EQ(viewFont(TypeRole::body).pointSizeF(), 12.5 * scale * 72.0 / 96.0);
        EXPECT_DOUBLE_EQ(
            viewFont(TypeRole::tileValue, QFont::Bold, FontDesign::monospacedDigits, 0.8)
                .pointSizeF(),
            23 * scale * 0.8 * 72.0 / 96.0);
    }
    QFont pixels = desktop;
    pixels.setPixelSize(15);
    QApplication::setFont(pixels);
    EXPECT_DOUBLE_EQ(desktopFontScale(), 1.25);
    QApplication::setFont(desktop);
    EXPECT_DOUBLE_EQ(desktopFontScale(), 1.0);
}

}  // namespace
}  // namespace korvane
