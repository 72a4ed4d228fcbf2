// What the Linux registry reads from sysfs and udev besides plain texts: VPD
// page 80 images, ATA wwids, uevent files and udev's \xHH encoding.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/linux/linux_registry.h"
#include "platform/linux/sysfs.h"
#include "platform/linux/udev_database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvane::linux_platform;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)serialFromVPDPage80(std::vector<std::uint8_t>(data, data + size));
    (void)serialFromATAWWID(text);
    (void)ueventValue(text, "DEVTYPE");
    (void)decodeUdevEncoded(text);
    (void)isPlainDeviceName(text);
    return 0;
}
