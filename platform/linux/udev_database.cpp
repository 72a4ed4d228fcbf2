/*
 * Fetches a block device's udev properties through libudev into an owned map, with helpers that
 * look a property up and undo udev's escaping. One libudev context is made with the object and
 * released with it; a query opens a device, copies its properties and drops it. A missing context,
 * a refused name or an unknown device gives an empty map.
 */
#include "platform/linux/udev_database.h"

#include <libudev.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "model/text_rules.h"
#include "platform/linux/sysfs.h"

namespace korvane::linux_platform {

std::optional<std::string> decodeUdevEncoded(std::string_view encoded) {
    std::string decoded;
    // udev writes a backslash of the text as \x5c: any other is malformed.
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // An escape takes four characters: in "My\x20Disk" the digits 2 and 0 give 2 * 16 + 0 =
        // 32, a space, and the index then moves past them. A cut escape or an encoded zero byte
        // voids the whole text.
        if (encoded[i] == '\\') {
            if (i + 3 >= encoded.size() || encoded[i + 1] != 'x') {
                return std::nullopt;
            }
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

std::optional<std::string> udevValue(const UdevProperties& properties, std::string_view key) {
    const auto found = properties.find(key);
    if (found == properties.end() || found->second.empty()) {
        return std::nullopt;
    }
    return found->second;
}

UdevDatabase::UdevDatabase() : udev_(udev_new()) {}

UdevDatabase::~UdevDatabase() {
    if (udev_ != nullptr) {
        udev_unref(udev_);
    }
}

UdevProperties UdevDatabase::properties(std::string_view kernelName) {
    UdevProperties result;
    // The name becomes part of a path below, so one with a slash in it or a dot name stops here.
    if (udev_ == nullptr || !isPlainDeviceName(kernelName)) {
        return result;
    }
    const std::string name(kernelName);
    // Handing libudev the device's own folder spares it the look-ups through
    // the class link, a third of its system calls; the name is the fallback.
    udev_device* device = nullptr;
    const std::string link = "/sys/class/block/" + name;
    char target[4096];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    // readlink adds no terminator, and a full buffer may hold a cut target; then the look-up by
    // name takes over.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof target) {
        const std::filesystem::path folder = (std::filesystem::path("/sys/class/block") /
                                              std::string(target, static_cast<std::size_t>(length)))
                                                 .lexically_normal();
        device = udev_device_new_from_syspath(udev_, folder.c_str());
    }
    if (device == nullptr) {
        device = udev_device_new_from_subsystem_sysname(udev_, "block", name.c_str());
    }
    if (device == nullptr) {
        return result;
    }
    for (udev_list_entry* entry = udev_device_get_properties_list_entry(device); entry != nullptr;
         entry = udev_list_entry_get_next(entry)) {
        const char* key = udev_list_entry_get_name(entry);
        const char* value = udev_list_entry_get_value(entry);
        if (key != nullptr && value != nullptr) {
            result.emplace(key, value);
        }
    }
    // Names and values belong to the device, so they had to be copied into the map before this
    // release.
    udev_device_unref(device);
    return result;
}

}  // namespace korvane::linux_platform
