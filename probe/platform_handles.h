// Owners for the counted handles of probe/probe_platform.h: each releases its
// handle exactly once, when it goes out of scope or is reset, on every path.
#pragma once

#include <utility>

#include "probe/probe_platform.h"

namespace korvane {

// Release is fixed at compile time as a member of Service, so handles of different kinds cannot be
// mixed up. Handle must offer a none value. The service is only pointed to and must outlive the
// owner.
template <typename Handle, typename Service, void (Service::*Release)(Handle)>
class OwnedHandle {
  public:
    OwnedHandle() = default;
    OwnedHandle(Service& service, Handle handle) : service_(&service), handle_(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    // The source is left at none, so only the new owner releases the handle.
    OwnedHandle(OwnedHandle&& other) noexcept
        : service_(other.service_), handle_(std::exchange(other.handle_, Handle::none)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        // Without this check a self-move would release the handle still in use.
        if (this != &other) {
            reset();
            service_ = other.service_;
            handle_ = std::exchange(other.handle_, Handle::none);
        }
        return *this;
    }
    ~OwnedHandle() { reset(); }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != Handle::none; }

    void reset() {
        if (handle_ != Handle::none && service_ != nullptr) {
            (service_->*Release)(std::exchange(handle_, Handle::none));
        }
        handle_ = Handle::none;
    }

  private:
    // A pointer rather than a reference, so that an owner can start empty and be reassigned.
    Service* service_ = nullptr;
    Handle handle_ = Handle::none;
};

using OwnedEntry = OwnedHandle<RegistryEntry, DeviceRegistry, &DeviceRegistry::releaseEntry>;
using OwnedIterator =
    OwnedHandle<RegistryIterator, DeviceRegistry, &DeviceRegistry::releaseIterator>;
using OwnedPlugIn = OwnedHandle<SmartPlugIn, NVMeSmartPlugIns, &NVMeSmartPlugIns::destroyPlugIn>;
using OwnedSmartInterface =
    OwnedHandle<SmartInterface, NVMeSmartPlugIns, &NVMeSmartPlugIns::releaseInterface>;
using OwnedSession =
    OwnedHandle<DiskArbitrationSession, DiskArbitration, &DiskArbitration::releaseSession>;

}  // namespace korvane
