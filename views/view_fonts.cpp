#include "views/view_fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>

#include <cmath>

namespace korvane {

namespace {

// Digits, narrow and wide letters, punctuation and the space all advance by
// one width.
bool drawsInOneColumnWidth(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('0'));
    if (advance <= 0) {
        return false;
    }
    for (const QChar c : QStringLiteral("il.:WM_ #")) {
        if (std::abs(metrics.horizontalAdvance(c) - advance) > 0.01) {
            return false;
        }
    }
    return true;
}

// fontconfig gives some monospaced faces no spacing value (Noto Sans Mono,
// the desktop's usual monospace where fonts-noto-mono is installed), and Qt
// then calls them proportional: what counts is how the glyphs advance. The
// system's choice is kept when it draws in columns; otherwise the first face
// fontconfig calls monospaced that really does.
QFont monospacedFont() {
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (drawsInOneColumnWidth(system)) {
        return system;
    }
    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin)) {
        if (!QFontDatabase::isFixedPitch(family)) {
            continue;
        }
        QFont candidate = system;
        candidate.setFamily(family);
        if (drawsInOneColumnWidth(candidate)) {
            return candidate;
        }
    }
    return system;
}

}  // namespace

qreal typeSize(TypeRole role) {
    switch (role) {
        case TypeRole::axis:
            return 10.5;
        case TypeRole::caption:
            return 11;
        case TypeRole::detail:
            return 11.5;
        case TypeRole::control:
            return 12;
        case TypeRole::body:
            return 12.5;
        case TypeRole::heading:
            return 13;
        case TypeRole::sheetTitle:
            return 13.5;
        case TypeRole::cardTitle:
            return 14;
        case TypeRole::emptyTitle:
            return 15;
        case TypeRole::viewTitle:
            return 16;
        case TypeRole::titleSize:
            return 18;
        case TypeRole::title:
            return 20;
        case TypeRole::tileValue:
            return 23;
    }
    return 12.5;
}

qreal desktopFontScale() {
    constexpr qreal kReferencePoints = 9;
    const qreal points = QApplication::font().pointSizeF();
    // A desktop font given in pixels: at the 96-dpi reference, 12 pixels.
    const qreal scale = points > 0 ? points / kReferencePoints
                                   : static_cast<qreal>(QApplication::font().pixelSize()) * 72 /
                                         96 / kReferencePoints;
    return scale > 0 ? scale : 1.0;
}

QFont viewFont(TypeRole role, QFont::Weight weight, FontDesign design, qreal fit) {
    const qreal size = typeSize(role) * desktopFontScale() * fit;
    QFont font = design == FontDesign::monospaced ? monospacedFont() : QApplication::font();
    // The family as resolved, not the generic name a platform may report
    // ("Sans Serif", "monospace"): with a list, a generic first name would
    // resolve to the second family and lose the monospaced design.
    const QString primary = QFontInfo(font).family();
    // Chinese in the monospaced design keeps its columns with the CJK mono face.
    const QString chinese = design == FontDesign::monospaced
                                ? QStringLiteral("Noto Sans Mono CJK SC")
                                : QStringLiteral("Noto Sans CJK SC");
    font.setFamilies(QStringList{primary, chinese});
    // Points at the 96-dpi reference, so that fractional design sizes (11.5)
    // stay fractional; at 96 dpi one design point is one pixel.
    font.setPointSizeF(size * 72.0 / 96.0);
    font.setWeight(weight);
    font.setKerning(true);
    // Qt 6.4 cannot ask for tabular digits; the usual desktop fonts have them.
    font.setStyleHint(design == FontDesign::monospaced ? QFont::Monospace : QFont::AnyStyle);
    return font;
}

}  // namespace korvane
