// korvane-nvme-selftest short|extended|abort nvmeN: run as root through
// pkexec under its own polkit action, it starts or aborts the device
// self-test of one NVMe controller and nothing else. See nvme_read.h and
// platform/linux/nvme_read_format.h.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "tools/korvane-nvme-read/nvme_read.h"

int main(int argc, char** argv) {
    // As the reader: no environment, no standard input, a last bound on the
    // run time.
    ::clearenv();
    ::close(0);
    if (::open("/dev/null", O_RDONLY | O_CLOEXEC) != 0) {
        return korvane::nvmeread::kExitOutputFailed;
    }
    if (::fcntl(1, F_GETFD) == -1) {
        return korvane::nvmeread::kExitOutputFailed;
    }
    if (::fcntl(2, F_GETFD) == -1 && ::open("/dev/null", O_WRONLY | O_CLOEXEC) != 2) {
        return korvane::nvmeread::kExitOutputFailed;
    }
    ::alarm(10);
    const korvane::nvmeread::Roots roots{"/dev", "/sys"};
    return korvane::nvmeread::runSelfTest(argc, argv, roots, korvane::nvmeread::submitAdminIoctl, 1,
                                          2);
}
