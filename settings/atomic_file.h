// Replacing a file whole or not at all: the new text goes to a temporary file
// beside it, is flushed to disk and renamed over the old one, so a reader
// never sees half a file and a failure leaves the old one as it was.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

struct AtomicReplaceFailure {
    enum class Step {
        createTemporary,  // path: the folder
        write,            // path: the temporary file
        setMode,
        flush,
        close,
        beforeReplace,  // the caller's own step said no; it reports itself
        replace,        // path: the target
    };
    Step step;
    std::filesystem::path path;
    int error = 0;  // errno of the step
};

// `temporaryPattern` names the temporary file and ends in "XXXXXX" (mkostemp);
// it lies in the target's folder. The temporary file gets `mode`. When given,
// `beforeReplace` runs after the text is safely on disk and may refuse. On any
// failure the temporary file is removed. Once renamed, the folder is flushed
// too; a failure of that last flush loses nothing and is not reported.
std::optional<AtomicReplaceFailure> replaceFileAtomically(
    const std::filesystem::path& target, std::string_view text, std::string temporaryPattern,
    mode_t mode, const std::function<bool()>& beforeReplace = {});

}  // namespace korvane
