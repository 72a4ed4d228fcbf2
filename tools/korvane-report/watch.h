// korvane-report --watch: the monitor store on a terminal event loop. The
// output is printed at start and again whenever the disk list changes (the
// interval timer, device events, wake from sleep); SIGINT or SIGTERM end it.
#pragma once

#include <cstdio>

#include "probe/disk_provider.h"
#include "tools/korvane-report/cli.h"

namespace korvane::cli {

// Returns the exit status: 0 after a signal, 1 when the output cannot be
// written, 2 for a refused machine file.
int runWatch(const Options& options, const DriveKnowledgeLookup& knowledge, std::FILE* out,
             std::FILE* err);

}  // namespace korvane::cli
