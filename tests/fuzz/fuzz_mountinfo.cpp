// The mount table parser on arbitrary text. Besides not crashing, every kept
// entry must be one the parser itself would read back the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/mountinfo.h"

namespace {

std::string encode(const std::string& field) {
    std::string encoded;
    for (unsigned char c : field) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            encoded += '\\';
            encoded += static_cast<char>('0' + (c >> 6));
            encoded += static_cast<char>('0' + ((c >> 3) & 7));
            encoded += static_cast<char>('0' + (c & 7));
        } else {
            encoded += static_cast<char>(c);
        }
    }
    return encoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvane::linux_platform;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const MountInfo info = parseMountInfo(text);
    for (const MountInfoEntry& entry : info.entries) {
        // Round trip through the kernel's own escaping.
        const std::string line =
            std::to_string(entry.mountID) + " " + std::to_string(entry.parentID) + " " +
            std::to_string(entry.major) + ":" + std::to_string(entry.minor) + " " +
            encode(entry.root) + " " + encode(entry.mountPoint) + " rw - " + encode(entry.fsType) +
            " " + encode(entry.source) + " " + encode(entry.superOptions);
        const MountInfo again = parseMountInfo(line);
        if (again.entries.size() != 1 || again.entries[0] != entry) {
            std::abort();
        }
    }
    (void)decodeMountField(text);
    return 0;
}
