/*
 * Finds the label of the file system on a block device, either in the udev database or in a fixed
 * table. The udev look-up checks the name, opens the device by its sysfs folder or else by name,
 * and prefers the encoded label to the plain one. An empty udev label is reported as none.
 */
#include "platform/linux/file_system_labels.h"

#include <libudev.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "model/text_rules.h"
#include "platform/linux/sysfs.h"

namespace korvane::linux_platform {

std::optional<std::string> decodeUdevEncoded(std::string_view encoded) {
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // An escape needs all four characters; a shorter tail or a backslash without x is copied
        // as it stands. In a\x20b the escape at index 1 gives 2 * 16 + 0 = 32, a blank, and i
        // moves on to the b.
        if (encoded[i] == '\\' && i + 3 < encoded.size() && encoded[i + 1] == 'x') {
            const int high = hexDigitValue(encoded[i + 2]);
            const int low = hexDigitValue(encoded[i + 3]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            const int value = high * 16 + low;
            if (value == 0) {
                return std::nullopt;
            }
            decoded.push_back(static_cast<char>(static_cast<unsigned char>(value)));
            i += 3;
        } else {
            decoded.push_back(encoded[i]);
        }
    }
    return decoded;
}

UdevFileSystemLabels::UdevFileSystemLabels() : udev_(udev_new()) {}

UdevFileSystemLabels::~UdevFileSystemLabels() {
    if (udev_ != nullptr) {
        udev_unref(udev_);
    }
}

std::optional<std::string> UdevFileSystemLabels::label(std::string_view kernelName) {
    if (udev_ == nullptr || !isPlainDeviceName(kernelName)) {
        return std::nullopt;
    }
    const std::string name(kernelName);
    // Handing libudev the device's own folder spares it the look-ups through
    // the class link, a third of its system calls; the name is the fallback.
    udev_device* device = nullptr;
    const std::string link = "/sys/class/block/" + name;
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    // readlink adds no terminator and cuts long targets silently, so a result that fills the
    // buffer is not used and the look-up by name takes over.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof target) {
        // The link is relative: ../../devices/virtual/block/dm-0 becomes
        // /sys/devices/virtual/block/dm-0.
        const std::filesystem::path folder = (std::filesystem::path("/sys/class/block") /
                                              std::string(target, static_cast<std::size_t>(length)))
                                                 .lexically_normal();
        device = udev_device_new_from_syspath(udev_, folder.c_str());
    }
    if (device == nullptr) {
        device = udev_device_new_from_subsystem_sysname(udev_, "block", name.c_str());
    }
    if (device == nullptr) {
        return std::nullopt;
    }
    // The label is built in place and handed back once: GCC 12 misreads
    // moves between optionals of strings here as use of uninitialised memory.
    std::string label;
    bool found = false;
    if (const char* encoded = udev_device_get_property_value(device, "ID_FS_LABEL_ENC")) {
        if (std::optional<std::string> decoded = decodeUdevEncoded(encoded)) {
            label = std::move(*decoded);
            found = true;
        }
    }
    // Reached with a missing or malformed encoded label. One that decodes to an empty string
    // counts as found and skips the plain property.
    if (!found) {
        if (const char* plain = udev_device_get_property_value(device, "ID_FS_LABEL")) {
            label = plain;
        }
    }
    // The property strings belong to the device, so the label has to be copied before this
    // release.
    udev_device_unref(device);
    if (label.empty()) {
        return std::nullopt;
    }
    return label;
}

// Unlike the udev look-up, an empty label in the table is returned as an empty string.
std::optional<std::string> FixedFileSystemLabels::label(std::string_view kernelName) {
    const auto found = labels_.find(kernelName);
    if (found == labels_.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace korvane::linux_platform
