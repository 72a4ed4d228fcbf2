/*
 * Supplies the colours of the interface in a dark and a light variant. Each colour is worked out
 * when asked for, so nothing here has to be refreshed when the scheme changes. Some colours derive
 * from others, as accentSoft does from accent, while the tile colours are separate literals that
 * do not follow a change to accent or warning. Tiles combine three parts for one severity:
 * gradient, border and foreground.
 */
#include "views/vell_theme.h"

namespace korvane {

namespace {

// Opacity runs from 0 (clear) to 1 (opaque).
QColor rgb(int r, int g, int b, double opacity = 1.0) {
    QColor color(r, g, b);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

// Replaces the alpha rather than scaling it, so an already translucent colour does not get fainter
// still. The colour is a copy; the caller's stays as it was.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

}  // namespace

// Judges by the window colour's lightness on a scale of 0 to 255: a grey of 45 is dark, 127 is
// still dark and 128 is light.
ColorScheme colorSchemeOf(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128 ? ColorScheme::dark
                                                             : ColorScheme::light;
}

QColor VellTheme::background() const {
    return isDark() ? rgb(26, 29, 35) : rgb(245, 246, 248);
}
QColor VellTheme::surface() const {
    return isDark() ? rgb(34, 38, 46) : rgb(255, 255, 255);
}
QColor VellTheme::surfaceMuted() const {
    return isDark() ? rgb(41, 46, 56) : rgb(240, 242, 245);
}
QColor VellTheme::headerBackground() const {
    // Slightly translucent, so what is painted beneath shows through faintly.
    return withOpacity(background(), 0.95);
}
QColor VellTheme::rowHover() const {
    return isDark() ? rgb(42, 50, 64) : rgb(238, 243, 250);
}
QColor VellTheme::rowAlternate() const {
    return isDark() ? rgb(31, 35, 43) : rgb(250, 251, 253);
}
QColor VellTheme::border() const {
    // A translucent tint, white on dark and navy on light, so the line adapts to what lies under
    // it. White at 0.09 over the dark surface (34, 38, 46) comes out near (54, 58, 65). Painted
    // twice in one place, it gets stronger.
    return isDark() ? rgb(255, 255, 255, 0.09) : rgb(15, 23, 42, 0.10);
}
QColor VellTheme::borderStrong() const {
    return isDark() ? rgb(255, 255, 255, 0.16) : rgb(15, 23, 42, 0.16);
}
QColor VellTheme::floatingEdge() const {
    // The strongest of the three edge tints: the dark alphas rise 0.09, 0.16, 0.26 and the light
    // ones 0.10, 0.16, 0.32.
    return isDark() ? rgb(255, 255, 255, 0.26) : rgb(15, 23, 42, 0.32);
}
QColor VellTheme::textPrimary() const {
    return isDark() ? rgb(241, 245, 249) : rgb(17, 24, 39);
}
QColor VellTheme::textSecondary() const {
    return isDark() ? rgb(166, 176, 194) : rgb(75, 85, 99);
}
QColor VellTheme::textTertiary() const {
    return isDark() ? rgb(118, 129, 150) : rgb(124, 133, 148);
}
QColor VellTheme::accent() const {
    return isDark() ? rgb(56, 152, 255) : rgb(10, 132, 255);
}
QColor VellTheme::accentSoft() const {
    // Follows accent(), with more opacity in the dark scheme.
    return withOpacity(accent(), isDark() ? 0.18 : 0.11);
}
QColor VellTheme::chipBackground() const {
    return isDark() ? rgb(45, 51, 63) : rgb(238, 242, 247);
}
QColor VellTheme::chipText() const {
    return isDark() ? rgb(203, 213, 225) : rgb(51, 65, 85);
}
QColor VellTheme::focusRing() const {
    return isDark() ? rgb(170, 210, 255) : rgb(0, 72, 168);
}
QColor VellTheme::warning() const {
    return isDark() ? rgb(245, 166, 35) : rgb(229, 148, 0);
}

// Good and caution reuse accent() and warning(), so a change to either also changes the status
// colours.
QColor VellTheme::statusColor(StatusSeverity severity) const {
    switch (severity) {
        case StatusSeverity::good:
            return accent();
        case StatusSeverity::caution:
            return warning();
        case StatusSeverity::bad:
            return isDark() ? rgb(248, 113, 113) : rgb(229, 57, 53);
        case StatusSeverity::unknown:
            // Leaves the switch for the neutral grey below. With no default label, compilers can
            // warn when a new severity is not handled.
            break;
    }
    return isDark() ? rgb(100, 116, 139) : rgb(140, 149, 166);
}

// The dark pairs are translucent and mix with the background under the tile; the light pairs are
// opaque and look the same on any background. Within each pair the dark variant fades towards the
// bottom, and the light variant deepens.
VellTheme::Gradient VellTheme::tileGradient(StatusSeverity severity) const {
    if (isDark()) {
        switch (severity) {
            // Built from the light accent on purpose; the outline uses the dark one.
            case StatusSeverity::good:
                return {rgb(10, 132, 255, 0.24), rgb(10, 132, 255, 0.12)};
            case StatusSeverity::caution:
                return {rgb(245, 166, 35, 0.24), rgb(245, 166, 35, 0.10)};
            case StatusSeverity::bad:
                return {rgb(239, 68, 68, 0.26), rgb(239, 68, 68, 0.12)};
            case StatusSeverity::unknown:
                break;
        }
        return {rgb(148, 163, 184, 0.18), rgb(148, 163, 184, 0.08)};
    }
    switch (severity) {
        case StatusSeverity::good:
            return {rgb(232, 244, 255), rgb(212, 235, 255)};
        case StatusSeverity::caution:
            return {rgb(255, 244, 226), rgb(255, 228, 186)};
        case StatusSeverity::bad:
            return {rgb(255, 234, 234), rgb(255, 212, 212)};
        case StatusSeverity::unknown:
            break;
    }
    return {rgb(238, 240, 243), rgb(227, 230, 236)};
}

// Runs straight down, since both end points share the left edge. The rectangle must be in the
// coordinates the tile is painted in, because the gradient is fixed to those points; beyond them
// Qt continues the end colours by default.
QLinearGradient VellTheme::tileGradient(StatusSeverity severity, const QRectF& rect) const {
    const Gradient colors = tileGradient(severity);
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0.0, colors.top);
    gradient.setColorAt(1.0, colors.bottom);
    return gradient;
}

QColor VellTheme::tileBorder(StatusSeverity severity) const {
    if (isDark()) {
        switch (severity) {
            case StatusSeverity::good:
                // The same red, green and blue as the dark accent(), written out here, so a new
                // accent has to be entered here as well.
                return rgb(56, 152, 255, 0.45);
            case StatusSeverity::caution:
                return rgb(245, 166, 35, 0.45);
            case StatusSeverity::bad:
                // A deeper red than statusColor gives for bad in the dark scheme; it matches the
                // tile gradient instead.
                return rgb(239, 68, 68, 0.48);
            case StatusSeverity::unknown:
                break;
        }
        return rgb(148, 163, 184, 0.30);
    }
    switch (severity) {
        case StatusSeverity::good:
            return rgb(137, 196, 255);
        case StatusSeverity::caution:
            return rgb(245, 184, 77);
        case StatusSeverity::bad:
            return rgb(245, 137, 137);
        case StatusSeverity::unknown:
            break;
    }
    return rgb(197, 203, 214);
}

// Opaque in both schemes, for content on top of the tile gradient: lighter shades on the dark
// tiles, deep ones on the pale light tiles.
QColor VellTheme::tileForeground(StatusSeverity severity) const {
    if (isDark()) {
        switch (severity) {
            case StatusSeverity::good:
                return rgb(102, 178, 255);
            case StatusSeverity::caution:
                return rgb(255, 194, 92);
            case StatusSeverity::bad:
                return rgb(255, 128, 128);
            case StatusSeverity::unknown:
                break;
        }
        // The same grey as the dark gradient and border for unknown, here at full opacity.
        return rgb(148, 163, 184);
    }
    switch (severity) {
        case StatusSeverity::good:
            return rgb(0, 85, 184);
        case StatusSeverity::caution:
            return rgb(154, 85, 0);
        case StatusSeverity::bad:
            return rgb(184, 29, 36);
        case StatusSeverity::unknown:
            break;
    }
    return rgb(82, 91, 105);
}

}  // namespace korvane
