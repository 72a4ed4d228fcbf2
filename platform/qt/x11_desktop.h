// What the X server tells about the desktop, read from it directly (Qt does
// not pass it on): the foreground colour an XEmbed tray asks its icons to
// draw in, and whether a window manager runs. Nothing on other window systems.
#pragma once

#include <QColor>

#include <optional>

namespace korvane {

// _NET_SYSTEM_TRAY_COLORS on the tray manager's window (the normal colour
// first, 16 bits a channel), or nothing: no X11, no tray manager, or a tray
// that sets no colours (most do not). Needs a QGuiApplication.
std::optional<QColor> xembedTrayForeground();

// Whether an EWMH window manager runs (_NET_SUPPORTING_WM_CHECK), or nothing
// when the application is not on X11. Without one nothing moves, resizes,
// maximises or restores a window but the window itself.
std::optional<bool> x11WindowManagerRunning();

}  // namespace korvane
