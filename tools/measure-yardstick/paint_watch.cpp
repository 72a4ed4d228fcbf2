// korvane-paint-watch: when a window is mapped and when one of its pixels
// first shows a colour, for scripts/measure-app and scripts/bench-window. One
// process and one X connection for a whole measurement: starting a program per
// poll (xdotool, import) cost more than the polls were meant to see.
//
// Reads one request a line on standard input, "X Y R,G,B TITLE", before the
// program is started, and answers each with one line of wall-clock
// microseconds: "mapped T painted T after T" (painted: the end of the read
// that saw the colour; after: the start of the last read that did not, or the
// map time), or "timeout mapped|painted SEEN" after SECONDS (default 10).
//   korvane-paint-watch [SECONDS]
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::system_clock;

long long microsecondsNow() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* value) {
    return Reply<T>(value, &std::free);
}

class Display {
  public:
    Display() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool ok() const { return xcb_connection_has_error(connection_) == 0; }

    void start() {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        utf8_ = atom("UTF8_STRING");
        netName_ = atom("_NET_WM_NAME");
        xcb_flush(connection_);
    }

    // The mapped child of the root named title, waiting for one until the
    // deadline.
    std::optional<xcb_window_t> mappedWindow(const std::string& title, long long deadline) {
        // Earlier runs' events say nothing about this one.
        while (auto* event = xcb_poll_for_event(connection_)) {
            std::free(event);
        }
        if (const auto found = alreadyMapped(title)) {
            return found;
        }
        while (microsecondsNow() < deadline) {
            auto* event = xcb_poll_for_event(connection_);
            if (event == nullptr) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            const auto type = event->response_type & 0x7F;
            std::optional<xcb_window_t> mapped;
            if (type == XCB_MAP_NOTIFY) {
                mapped = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            }
            std::free(event);
            if (mapped && nameOf(*mapped) == title) {
                return mapped;
            }
        }
        return std::nullopt;
    }

    // The pixel as "r,g,b"; empty when it cannot be read.
    std::string pixel(xcb_window_t window, int x, int y) {
        auto image = reply(xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), 1, 1, ~0u),
            nullptr));
        if (!image || xcb_get_image_data_length(image.get()) < 3) {
            return {};
        }
        // 24-bit depth in 32-bit little-endian pixels: blue, green, red.
        const std::uint8_t* data = xcb_get_image_data(image.get());
        return std::to_string(data[2]) + "," + std::to_string(data[1]) + "," +
               std::to_string(data[0]);
    }

  private:
    xcb_atom_t atom(const char* name) {
        auto answer = reply(xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    std::string nameOf(xcb_window_t window) {
        for (const auto& [property, type] :
             {std::pair{netName_, utf8_},
              std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_STRING)}}) {
            auto answer = reply(xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, window, property, type, 0, 256),
                nullptr));
            if (answer && xcb_get_property_value_length(answer.get()) > 0) {
                return {static_cast<const char*>(xcb_get_property_value(answer.get())),
                        static_cast<std::size_t>(xcb_get_property_value_length(answer.get()))};
            }
        }
        return {};
    }

    std::optional<xcb_window_t> alreadyMapped(const std::string& title) {
        auto tree =
            reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
        if (!tree) {
            return std::nullopt;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            auto attributes = reply(xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                nameOf(children[i]) == title) {
                return children[i];
            }
        }
        return std::nullopt;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_atom_t utf8_ = 0;
    xcb_atom_t netName_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const long long limit = (argc > 1 ? std::atoll(argv[1]) : 10) * 1'000'000;
    Display display;
    if (!display.ok()) {
        std::fputs("korvane-paint-watch: no X display\n", stderr);
        return 2;
    }
    display.start();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream request(line);
        int x = 0;
        int y = 0;
        std::string colour;
        std::string title;
        request >> x >> y >> colour;
        std::getline(request >> std::ws, title);
        const long long deadline = microsecondsNow() + limit;
        const auto window = display.mappedWindow(title, deadline);
        if (!window) {
            std::cout << "timeout mapped -" << std::endl;
            continue;
        }
        const long long mapped = microsecondsNow();
        long long after = mapped;
        std::string seen;
        for (;;) {
            const long long polled = microsecondsNow();
            seen = display.pixel(*window, x, y);
            if (seen == colour) {
                break;
            }
            after = polled;
            if (microsecondsNow() >= deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (seen != colour) {
            std::cout << "timeout painted " << (seen.empty() ? "-" : seen) << std::endl;
            continue;
        }
        std::cout << "mapped " << mapped << " painted " << microsecondsNow() << " after " << after
                  << std::endl;
    }
    return 0;
}
