// What an XEmbed tray on the X server tells its icons: the foreground colour
// it asks them to draw in. Read from the X server directly (Qt does not pass
// it on); nothing on other window systems.
#pragma once

#include <QColor>

#include <optional>

namespace korvane {

// _NET_SYSTEM_TRAY_COLORS on the tray manager's window (the normal colour
// first, 16 bits a channel), or nothing: no X11, no tray manager, or a tray
// that sets no colours (most do not). Needs a QGuiApplication.
std::optional<QColor> xembedTrayForeground();

}  // namespace korvane
