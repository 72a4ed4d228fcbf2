#include "platform/linux/sd_bus_calls.h"

#include <dlfcn.h>

#include <type_traits>

namespace korvane::linux_platform {

std::shared_ptr<const SdBus> openSdBus(std::string* problem) {
    void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
        if (problem != nullptr) {
            const char* why = ::dlerror();
            *problem = why != nullptr ? why : "libsystemd.so.0 could not be opened";
        }
        return nullptr;
    }
    std::shared_ptr<SdBus> calls(new SdBus, [library](SdBus* table) {
        delete table;
        ::dlclose(library);
    });
    bool complete = true;
    const auto look = [&](const char* name, auto& call) {
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(::dlsym(library, name));
        if (call == nullptr && complete) {
            complete = false;
            if (problem != nullptr) {
                *problem = std::string("libsystemd.so.0 has no ") + name;
            }
        }
    };
#define KORVANE_SD_BUS_LOOK(name) look(#name, calls->name);
    KORVANE_SD_BUS_CALLS(KORVANE_SD_BUS_LOOK)
#undef KORVANE_SD_BUS_LOOK
    if (!complete) {
        return nullptr;
    }
    return calls;
}

}  // namespace korvane::linux_platform
