#include <string>
#include <vector>

#include "tools/korvane-report/run.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return korvane::cli::run(arguments, stdout, stderr);
}
