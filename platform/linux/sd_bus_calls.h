// libsystemd's sd-bus, opened when a disk first needs udisks instead of
// linked: linked, it brought eleven libraries (libgcrypt, liblzma, libzstd,
// libcap...) into every start of the commands, most of korvane-report's time
// on a machine without an ATA disk. Only the calls below are looked up.
#pragma once

#include <systemd/sd-bus.h>

#include <memory>
#include <string>

// Every sd-bus call the udisks client and the value reader make.
#define KORVANE_SD_BUS_CALLS(X)                           \
    X(sd_bus_call)                                        \
    X(sd_bus_call_async)                                  \
    X(sd_bus_error_free)                                  \
    X(sd_bus_error_get_errno)                             \
    X(sd_bus_error_has_name)                              \
    X(sd_bus_error_is_set)                                \
    X(sd_bus_flush_close_unref)                           \
    X(sd_bus_message_append)                              \
    X(sd_bus_message_at_end)                              \
    X(sd_bus_message_enter_container)                     \
    X(sd_bus_message_exit_container)                      \
    X(sd_bus_message_get_error)                           \
    X(sd_bus_message_get_signature)                       \
    X(sd_bus_message_is_method_error)                     \
    X(sd_bus_message_new_method_call)                     \
    X(sd_bus_message_peek_type)                           \
    X(sd_bus_message_read_array)                          \
    X(sd_bus_message_read_basic)                          \
    X(sd_bus_message_ref)                                 \
    X(sd_bus_message_set_allow_interactive_authorization) \
    X(sd_bus_message_set_auto_start)                      \
    X(sd_bus_message_skip)                                \
    X(sd_bus_message_unref)                               \
    X(sd_bus_negotiate_fds)                               \
    X(sd_bus_new)                                         \
    X(sd_bus_object_path_is_valid)                        \
    X(sd_bus_process)                                     \
    X(sd_bus_set_address)                                 \
    X(sd_bus_set_bus_client)                              \
    X(sd_bus_set_method_call_timeout)                     \
    X(sd_bus_slot_unref)                                  \
    X(sd_bus_start)                                       \
    X(sd_bus_unref)                                       \
    X(sd_bus_wait)

namespace korvane::linux_platform {

// The calls, each under its libsystemd name; only taken from openSdBus.
struct SdBus {
#define KORVANE_SD_BUS_MEMBER(name) decltype(&::name) name = nullptr;
    KORVANE_SD_BUS_CALLS(KORVANE_SD_BUS_MEMBER)
#undef KORVANE_SD_BUS_MEMBER
};

// Opens the library (libsystemd.so.0) and looks up every call; nothing, and
// why in problem, when the library or a call is missing. The library stays
// loaded for the rest of the process once opened (a thread that used it
// cleans up at its exit); each table keeps a reference to it.
std::shared_ptr<const SdBus> openSdBus(std::string* problem = nullptr,
                                       const char* library = "libsystemd.so.0");

}  // namespace korvane::linux_platform
