// The one palette of the application: every colour a view paints comes from
// here. Built from the appearance in effect (light or dark); every colour is
// computed from that on each use, so a theme never goes stale.
#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPalette>
#include <QRectF>

#include "model/disk_records.h"

namespace korvane {

enum class ColorScheme { light, dark };

// Dark when the palette's window colour is dark, as desktops switch
// appearance by switching the application palette.
ColorScheme colorSchemeOf(const QPalette& palette);

class VellTheme {
  public:
    explicit VellTheme(ColorScheme scheme = ColorScheme::light) : colorScheme_(scheme) {}
    static VellTheme fromPalette(const QPalette& palette) {
        return VellTheme(colorSchemeOf(palette));
    }

    ColorScheme colorScheme() const { return colorScheme_; }
    bool isDark() const { return colorScheme_ == ColorScheme::dark; }
    bool operator==(const VellTheme&) const = default;

    QColor background() const;
    QColor surface() const;
    QColor surfaceMuted() const;
    QColor headerBackground() const;
    QColor rowHover() const;
    QColor rowAlternate() const;
    QColor border() const;
    QColor borderStrong() const;
    QColor textPrimary() const;
    QColor textSecondary() const;
    QColor textTertiary() const;
    QColor accent() const;
    QColor accentSoft() const;
    QColor chipBackground() const;
    QColor chipText() const;
    QColor warning() const;
    // The keyboard focus ring: darker (lighter in dark) than the accent, so
    // that a ring on an accent fill shows.
    QColor focusRing() const;
    // The outline of a panel that floats over other windows (the tray
    // popover): stronger than `borderStrong`, as no shadow may be drawn.
    QColor floatingEdge() const;

    QColor statusColor(StatusSeverity severity) const;

    // A status tile's fill runs from `top` at the top edge to `bottom` at the
    // bottom edge.
    struct Gradient {
        QColor top;
        QColor bottom;
        bool operator==(const Gradient&) const = default;
    };
    Gradient tileGradient(StatusSeverity severity) const;
    // The gradient laid over a rectangle, top to bottom.
    QLinearGradient tileGradient(StatusSeverity severity, const QRectF& rect) const;
    QColor tileBorder(StatusSeverity severity) const;
    QColor tileForeground(StatusSeverity severity) const;

  private:
    ColorScheme colorScheme_;
};

}  // namespace korvane
