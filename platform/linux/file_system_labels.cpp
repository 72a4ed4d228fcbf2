#include "platform/linux/file_system_labels.h"

#include <string>
#include <utility>

namespace korvane::linux_platform {

std::optional<std::string> UdevFileSystemLabels::label(std::string_view kernelName) {
    const UdevProperties properties = properties_(kernelName);
    // ID_FS_LABEL has the label's blanks replaced; the encoded form keeps
    // them. The label is built in place and handed back once: GCC 12 misreads
    // moves between optionals of strings here as use of uninitialised memory.
    std::string label;
    bool found = false;
    if (const auto encoded = properties.find("ID_FS_LABEL_ENC"); encoded != properties.end()) {
        if (std::optional<std::string> decoded = decodeUdevEncoded(encoded->second)) {
            label = std::move(*decoded);
            found = true;
        }
    }
    if (!found) {
        if (const auto plain = properties.find("ID_FS_LABEL"); plain != properties.end()) {
            label = plain->second;
        }
    }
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
