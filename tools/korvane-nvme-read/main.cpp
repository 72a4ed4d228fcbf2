// korvane-nvme-read nvmeN | sdX: run as root through pkexec (or as a setuid
// copy), it reads the SMART / health log and identify data of one NVMe
// controller, or the power mode and read-only SMART pages of one ATA disk,
// and nothing else. See nvme_read.h, platform/linux/nvme_read_format.h and
// platform/linux/ata_read_format.h.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "tools/korvane-nvme-read/nvme_read.h"

namespace {

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing here reads the environment; clearing it keeps it that way for
    // whatever the C library might consult.
    ::clearenv();
    // Standard input is never read. Occupying descriptor 0 with /dev/null also
    // keeps the controller from becoming a standard descriptor.
    ::close(0);
    if (::open("/dev/null", O_RDONLY | O_CLOEXEC) != 0) {
        return korvane::nvmeread::kExitOutputFailed;
    }
    if (!isOpen(1)) {
        return korvane::nvmeread::kExitOutputFailed;
    }
    if (!isOpen(2) && ::open("/dev/null", O_WRONLY | O_CLOEXEC) != 2) {
        return korvane::nvmeread::kExitOutputFailed;
    }
    // A last bound on the run time; each command has its own timeout.
    ::alarm(10);
    const korvane::nvmeread::Roots roots{"/dev", "/sys"};
    return korvane::nvmeread::run(argc, argv, roots, korvane::nvmeread::submitAdminIoctl, 1, 2);
}
