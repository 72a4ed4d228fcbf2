// What the udev database says of a block device: the properties its rules
// gave it (ID_MODEL_ENC from ata_id, which reads the drive's IDENTIFY data;
// MD_UUID from mdadm's rules; ID_FS_LABEL_ENC from blkid).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct udev;

namespace korvane::linux_platform {

// A device's properties by name; empty where udev knows nothing of it.
using UdevProperties = std::map<std::string, std::string, std::less<>>;
// The properties of a block device, by its kernel name (sda, md0, nvme0n1p1).
using UdevPropertySource = std::function<UdevProperties(std::string_view kernelName)>;

// The running system's database, through libudev. Without one (containers,
// minimal systems) every device simply has no properties. Serves one thread.
class UdevDatabase {
  public:
    UdevDatabase();
    ~UdevDatabase();
    UdevDatabase(const UdevDatabase&) = delete;
    UdevDatabase& operator=(const UdevDatabase&) = delete;

    UdevProperties properties(std::string_view kernelName);

  private:
    ::udev* udev_ = nullptr;
};

// The value of one property, where it is there and not empty.
std::optional<std::string> udevValue(const UdevProperties& properties, std::string_view key);
// udev's *_ENC properties keep a text's own blanks as \x20 where the plain
// property has replaced them: decodes \xHH; nothing when malformed.
std::optional<std::string> decodeUdevEncoded(std::string_view encoded);

}  // namespace korvane::linux_platform
