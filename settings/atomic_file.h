// Replacing a file whole or not at all: the new text goes to a temporary file
// beside it, is flushed to disk and renamed over the old one, so a reader
// never sees half a file and a failure leaves the old one as it was.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

struct AtomicReplaceFailure {
    enum class Step {
        notAFile,         // path: the target, which is a device, FIFO... (kind)
        createTemporary,  // path: the folder
        write,            // path: the temporary file
        setMode,
        flush,
        close,
        // The caller's own step (making the text, or beforeReplace) said no;
        // it reports itself.
        beforeReplace,
        replace,  // path: the target
    };
    Step step;
    std::filesystem::path path;
    int error = 0;          // errno of the step
    std::string_view kind;  // for notAFile: "a device", "a directory"...
};

// The temporary file is named prefix + the target's name + suffix +
// "korvane-" + six random letters and digits (mkostemp), in the target's
// folder. A long target name is shortened in the temporary name so that it
// stays a valid file name.
struct TemporaryName {
    std::string prefix;
    std::string suffix;
};

struct AtomicReplaceOptions {
    TemporaryName temporaryName;
    mode_t mode = 0600;
    // Runs after the text is safely on disk and may refuse.
    std::function<bool()> beforeReplace;
    // Told the temporary file's path once it exists and an empty path once it
    // is gone, so that a caller can remove it when the process is stopped.
    std::function<void(const std::filesystem::path&)> temporaryChanged;
};

// A temporary file of this program older than this is taken to be left by
// a write that was killed, and is removed by the next write beside it.
inline constexpr std::chrono::minutes kStaleTemporaryAge{5};

// A target that exists and is neither a regular file nor a symbolic link (a
// device such as /dev/null, a FIFO, a directory) is refused and left alone;
// a symbolic link is replaced by the new file, not followed. Before writing,
// this user's stale temporaries of the same target are removed. On any
// failure the temporary file is removed. Once renamed, the folder is flushed
// too; a failure of that last flush loses nothing and is not reported.
std::optional<AtomicReplaceFailure> replaceFileAtomically(const std::filesystem::path& target,
                                                          std::string_view text,
                                                          const AtomicReplaceOptions& options);

// Takes one piece of the text; false once a write failed (and the rest is
// then not wanted).
using TextSink = std::function<bool(std::string_view)>;
// The same for a text made while it is written, so that it is never held
// whole: `produce` hands it to the sink piece by piece and returns false to
// give up (Step::beforeReplace; the target stays as it was).
std::optional<AtomicReplaceFailure> replaceFileAtomically(
    const std::filesystem::path& target, const std::function<bool(const TextSink&)>& produce,
    const AtomicReplaceOptions& options);

// prefix + name + suffix + "korvane-", with name shortened so that six more
// characters still fit in a file name.
std::string temporaryStem(std::string_view name, const TemporaryName& naming);

// Removes the files beside target that an earlier write left behind: named
// exactly temporaryStem() and six letters or digits, regular files owned by
// this user and unchanged for longer than olderThan. A user's own file such
// as ".report.txt.backup" never has that name.
void removeStaleTemporaries(const std::filesystem::path& target, const TemporaryName& naming,
                            std::chrono::seconds olderThan);

}  // namespace korvane
