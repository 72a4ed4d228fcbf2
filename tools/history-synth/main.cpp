// korvane-history-synth: writes a synthetic history file, for screenshots,
// measurements and trying the History view and the export by hand.
//   korvane-history-synth --out FILE [--disks N] [--ata-disks N] [--days N]
//                         [--step SECONDS] [--end UNIX]
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/history-synth/synthetic_history.h"

namespace {

// Accepts a decimal number that fills the whole text: 300 passes, while an empty text, 30x, +5 and
// a value too large for long long fail. A minus sign gets through here; the caller turns away
// anything below 1.
bool parseNumber(std::string_view text, long long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Returns the exit code for main to pass on: 2 for a bad command line, as against 1 for a failed
// write.
int usage() {
    std::fputs(
        "usage: korvane-history-synth --out FILE [--disks N] [--ata-disks N] [--days N] "
        "[--step SECONDS] [--end UNIX-TIME]\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    korvane::SyntheticHistoryOptions options;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Each option takes a value, so an option in last place ends in the usage text.
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string_view value = argv[++i];
        long long number = 0;
        if (option == "--out") {
            out = value;
        } else if (!parseNumber(value, number) || number <= 0) {
            return usage();
        } else if (option == "--disks" && number <= 100) {
            // The limit is part of the branch condition, so --disks 101 matches no branch and
            // falls through to the usage text.
            options.disks = static_cast<int>(number);
        } else if (option == "--ata-disks" && number <= 26) {
            // SATA ids end in one letter from a to z; a 27th disk would be sda again.
            options.ataDisks = static_cast<int>(number);
        } else if (option == "--days" && number <= 3660) {
            options.days = static_cast<int>(number);
        } else if (option == "--step") {
            options.step = number;
        } else if (option == "--end") {
            options.end = number;
        } else {
            return usage();
        }
    }
    // Catches a missing --out as well as an empty value for it.
    if (out.empty()) {
        return usage();
    }
    const auto problem = korvane::writeSyntheticHistory(out, options);
    if (problem != korvane::HistoryProblem::none) {
        std::fprintf(stderr, "korvane-history-synth: cannot write %s (%s)\n", out.c_str(),
                     std::string(korvane::rawValue(problem)).c_str());
        return 1;
    }
    return 0;
}
