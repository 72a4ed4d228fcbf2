/*
 * Loads the sd-bus library at run time and hands out a table of its calls that is complete or not
 * given at all.
 */
#include "platform/linux/sd_bus_calls.h"

#include <dlfcn.h>

#include <type_traits>

namespace korvane::linux_platform {

std::shared_ptr<const SdBus> openSdBus(std::string* problem, const char* name) {
    // With RTLD_NODELETE the dlclose in the deleter drops a reference but does not unmap the code.
    void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
        if (problem != nullptr) {
            const char* why = ::dlerror();
            *problem = why != nullptr ? why : std::string(name) + " could not be opened";
        }
        return nullptr;
    }
    std::shared_ptr<SdBus> calls(new SdBus, [library](SdBus* table) {
        delete table;
        ::dlclose(library);
    });
    bool complete = true;
    // The flag keeps problem at the first missing call.
    const auto look = [&](const char* call, auto& entry) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(library, call));
        if (entry == nullptr && complete) {
            complete = false;
            if (problem != nullptr) {
                *problem = std::string(name) + " has no " + call;
            }
        }
    };
#define KORVANE_SD_BUS_LOOK(name) look(#name, calls->name);
    KORVANE_SD_BUS_CALLS(KORVANE_SD_BUS_LOOK)
#undef KORVANE_SD_BUS_LOOK
    if (!complete) {
        // Dropping calls here runs the deleter, which frees the table and the handle.
        return nullptr;
    }
    return calls;
}

}  // namespace korvane::linux_platform
