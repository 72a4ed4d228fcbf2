#include "views/view_fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStringList>

namespace korvane {

QFont viewFont(qreal size, QFont::Weight weight, FontDesign design) {
    QFont font = design == FontDesign::monospaced
                     ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                     : QApplication::font();
    const QString primary = font.family();
    font.setFamilies(QStringList{primary, QStringLiteral("Noto Sans CJK SC")});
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
