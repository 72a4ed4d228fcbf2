#include "views/view_fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace korvane {

QFont viewFont(qreal size, QFont::Weight weight, FontDesign design) {
    QFont font = design == FontDesign::monospaced
                     ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                     : QApplication::font();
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
