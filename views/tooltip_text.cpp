#include "views/tooltip_text.h"

#include <QTextBoundaryFinder>

namespace korvane {

namespace {

// Up to this many characters a tooltip stays on one line as it is.
constexpr qsizetype kPlainLength = 60;
// A run of this many characters without a space gets a break chance.
constexpr int kRunLength = 24;

constexpr QChar kZeroWidthSpace(0x200B);

}  // namespace

QString wrappingToolTip(const QString& text) {
    if (text.size() <= kPlainLength) {
        return text;
    }
    QString html = QStringLiteral("<p>");
    html.reserve(text.size() * 2);
    // Whole characters, so a break never splits a letter from its accent or
    // a surrogate pair.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    int run = 0;
    qsizetype start = 0;
    for (qsizetype end = characters.toNextBoundary(); end != -1;
         end = characters.toNextBoundary()) {
        const QString character = text.mid(start, end - start);
        start = end;
        // A line of its own stays one (a list of reasons).
        if (character == QStringLiteral("\n")) {
            html += QStringLiteral("<br>");
            run = 0;
            continue;
        }
        if (character.front().isSpace()) {
            run = 0;
        } else if (++run > kRunLength) {
            html += kZeroWidthSpace;
            run = 1;
        }
        html += character.toHtmlEscaped();
    }
    html += QStringLiteral("</p>");
    return html;
}

}  // namespace korvane
