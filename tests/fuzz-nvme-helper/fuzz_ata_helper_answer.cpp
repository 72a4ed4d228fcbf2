// Feeds arbitrary bytes to the parser of the reader's ATA answer. As for the
// NVMe answer, the format has one spelling for each answer: whatever the
// parser accepts must be exactly what the program would have written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/nvme_helper_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string problem;
    const auto answer = korvane::parseAtaHelperAnswer(text, &problem);
    if (!answer) {
        if (problem.empty()) {
            __builtin_trap();
        }
        return 0;
    }
    const std::string written = answer->open.ok()
                                    ? korvane::nvmeread::formatAtaAnswer(answer->reading)
                                    : korvane::nvmeread::formatAtaOpenFailure(answer->open.code);
    if (written != text) {
        __builtin_trap();
    }
    return 0;
}
