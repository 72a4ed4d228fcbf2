/*
 * Asks the X server, over Qt's own connection, whether a window manager is running and which
 * foreground colour the tray wants. Both answers are built from atoms and window properties, the
 * tray's also from the owner of a selection. The requests wait for their replies, so a call blocks
 * its thread for several round trips. Without an X11 connection both functions return nothing.
 */
#include "platform/qt/x11_desktop.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace korvane {

namespace {

// The 1 means only if it exists: a name nobody has interned gives XCB_ATOM_NONE and is not
// created, which the callers take as the feature being absent.
xcb_atom_t internAtom(xcb_connection_t* connection, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

xcb_connection_t* x11Connection() {
    auto* x11 =
        qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The connection belongs to Qt and must not be closed here.
    return x11 != nullptr ? x11->connection() : nullptr;
}

// The window a _NET_SUPPORTING_WM_CHECK property names, or none.
xcb_window_t supportingWindow(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t check) {
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (property == nullptr) {
        return XCB_WINDOW_NONE;
    }
    xcb_window_t named = XCB_WINDOW_NONE;
    // The length is in bytes, so 4 is one window id. An absent property arrives as a reply with
    // format 0 and fails here.
    if (property->format == 32 && xcb_get_property_value_length(property) >= 4) {
        named = *static_cast<const xcb_window_t*>(xcb_get_property_value(property));
    }
    std::free(property);
    return named;
}

}  // namespace

std::optional<bool> x11WindowManagerRunning() {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return std::nullopt;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (screens.rem == 0) {
        return false;
    }
    const xcb_atom_t check = internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE) {
        return false;
    }
    // A window manager names a window of its own on the root, and that
    // window names itself: a property left behind by one that ended does
    // not.
    const xcb_window_t named = supportingWindow(connection, screens.data->root, check);
    // If the named window is gone, the second request fails and gives XCB_WINDOW_NONE, which
    // differs from named, so the answer is false.
    return named != XCB_WINDOW_NONE && supportingWindow(connection, named, check) == named;
}

std::optional<QColor> xembedTrayForeground() {
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return std::nullopt;
    }
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    // A null name makes xcb read DISPLAY: ":0.1" gives screen 1 and so the selection
    // _NET_SYSTEM_TRAY_S1. The host string is allocated by xcb and has to be freed.
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) {
        screen = 0;
    }
    std::free(host);
    const xcb_atom_t selection =
        internAtom(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screen));
    const xcb_atom_t colors = internAtom(connection, "_NET_SYSTEM_TRAY_COLORS");
    if (selection == XCB_ATOM_NONE || colors == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    if (owner == nullptr) {
        return std::nullopt;
    }
    const xcb_window_t manager = owner->owner;
    std::free(owner);
    if (manager == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    // This 12 counts 32-bit items, while the 12 checked below counts bytes: three items, the red,
    // green and blue of the first colour, are enough.
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, manager, colors, XCB_ATOM_CARDINAL, 0, 12),
        nullptr);
    if (property == nullptr) {
        return std::nullopt;
    }
    std::optional<QColor> color;
    if (property->format == 32 && xcb_get_property_value_length(property) >= 12) {
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(property));
        // Channels are 16 bits wide in 32-bit items. Clamping turns 0x10000 into 0xFFFF, where a
        // bare cast would wrap it to 0.
        const auto channel = [](uint32_t v) {
            return static_cast<quint16>(std::min<uint32_t>(v, 0xFFFF));
        };
        color = QColor(QRgba64::fromRgba64(channel(values[0]), channel(values[1]),
                                           channel(values[2]), 0xFFFF));
    }
    std::free(property);
    return color;
}

}  // namespace korvane
