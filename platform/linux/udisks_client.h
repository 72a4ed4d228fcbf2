// The ATA health that the system's udisks daemon keeps for each drive, read
// over the system bus with sd-bus: one GetManagedObjects per refresh maps
// each block device to its drive and gives the drive's Drive.Ata properties;
// SmartGetAttributes gives one drive's attribute list. Both return what the
// daemon has cached and need no authorisation. SmartUpdate is never called:
// it asks for authorisation and wakes a sleeping disk. The one call that is
// not a read, SmartSelftestStart or SmartSelftestAbort, is made only when the
// user asks for it (requestSelfTest).
//
// Nothing here throws or waits longer than the call timeout: no bus, no
// daemon, a slow daemon or an answer of the wrong shape are results.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/bus_value.h"

struct sd_bus;
struct sd_bus_message;

namespace korvane::linux_platform {

inline constexpr const char* kUDisksService = "org.freedesktop.UDisks2";
inline constexpr const char* kUDisksRootPath = "/org/freedesktop/UDisks2";
inline constexpr const char* kUDisksBlockInterface = "org.freedesktop.UDisks2.Block";
inline constexpr const char* kUDisksDriveInterface = "org.freedesktop.UDisks2.Drive";
inline constexpr const char* kUDisksAtaInterface = "org.freedesktop.UDisks2.Drive.Ata";

// A drive's Drive.Ata properties as the daemon has them. A property that is
// missing or of another type stays empty.
struct UDisksAtaProperties {
    std::optional<bool> smartSupported;
    std::optional<bool> smartEnabled;
    std::optional<bool> smartFailing;
    std::optional<std::uint64_t> smartUpdated;  // Unix seconds; 0: never read
    std::optional<std::uint64_t> smartPowerOnSeconds;
    std::optional<double> smartTemperature;  // kelvin; 0: unknown
    std::optional<std::int64_t> smartNumAttributesFailing;
    std::optional<std::int64_t> smartNumAttributesFailedInThePast;
    std::optional<std::int64_t> smartNumBadSectors;
    std::optional<std::string> smartSelftestStatus;
    std::optional<std::int64_t> smartSelftestPercentRemaining;  // -1: unknown
    bool operator==(const UDisksAtaProperties&) const = default;
};

struct UDisksDrive {
    std::string connectionBus;               // "usb", "sdio", "ieee1394" or empty
    std::optional<UDisksAtaProperties> ata;  // present when the drive has Drive.Ata
    bool operator==(const UDisksDrive&) const = default;
};

// What GetManagedObjects said about block devices and drives.
struct UDisksObjects {
    // Whole-disk kernel name ("sda", from the block's Device "/dev/sda") to
    // the object path of its drive. Partitions map too; the caller asks by
    // whole-disk name.
    std::map<std::string, std::string> driveOfDevice;
    std::map<std::string, UDisksDrive> drives;  // by object path
    bool operator==(const UDisksObjects&) const = default;
};

// One entry of SmartGetAttributes, a(ysqiiixia{sv}).
struct UDisksAttribute {
    std::uint8_t id = 0;
    std::string name;
    std::uint16_t flags = 0;
    std::optional<int> current;          // -1 (unknown) read as none
    std::optional<int> worst;            //
    std::optional<int> threshold;        //
    std::optional<std::int64_t> pretty;  // with prettyUnit; none when the unit is 0 (unknown)
    int prettyUnit = 0;                  // 1 none, 2 milliseconds, 3 sectors, 4 millikelvin
    bool operator==(const UDisksAttribute&) const = default;
};

// The decoders. Entries of the wrong shape are skipped; an answer whose
// outer shape is wrong gives nothing and, when problem is given, why.
std::optional<UDisksObjects> decodeManagedObjects(std::span<const BusValue> body,
                                                  std::string* problem = nullptr);
std::optional<std::vector<UDisksAttribute>> decodeSmartAttributes(std::span<const BusValue> body,
                                                                  std::string* problem = nullptr);

// GetManagedObjects' answer read as values without the interfaces and
// properties the decoder passes over, as the client reads it: decoded, the
// same objects as the whole answer. Returns 0 or a negative errno.
int readManagedObjectsAnswer(const SdBus& sd, sd_bus_message* answer, std::vector<BusValue>& body);

enum class UDisksFailure {
    none,
    noBus,            // the bus could not be reached
    noService,        // nobody owns the udisks name on the bus
    timedOut,         // no answer within the call timeout
    callFailed,       // the daemon answered with another error
    malformedAnswer,  // an answer of the wrong shape
};

template <typename T>
struct UDisksResult {
    std::optional<T> value;  // present exactly when failure is none
    UDisksFailure failure = UDisksFailure::none;
    std::string detail;
    bool ok() const { return failure == UDisksFailure::none; }
};

struct UDisksOptions {
    // Empty: the system bus (DBUS_SYSTEM_BUS_ADDRESS or its default socket).
    std::string address;
    std::chrono::milliseconds callTimeout{2000};
};

// One refresh's view of udisks: connects on first use, asks for the managed
// objects once and keeps the answer; each drive's attributes are asked once.
// The exchange runs on a thread of its own, so that the daemon's answers and
// their decoding overlap the rest of the refresh; objects() and
// smartAttributes() wait for it, and only the calling thread touches the bus
// after that.
class UDisksClient {
  public:
    explicit UDisksClient(UDisksOptions options = {});
    ~UDisksClient();
    UDisksClient(const UDisksClient&) = delete;
    UDisksClient& operator=(const UDisksClient&) = delete;

    // Starts the exchange without waiting for it: connecting, GetManagedObjects
    // and SmartGetAttributes of every drive whose health udisks has read.
    // Does nothing when it was started already.
    void startObjects();
    const UDisksResult<UDisksObjects>& objects();
    const UDisksResult<std::vector<UDisksAttribute>>& smartAttributes(
        const std::string& driveObjectPath);

    // SmartSelftestStart with the type ("short", "extended", "conveyance"),
    // or SmartSelftestAbort without one, on the drive, with polkit allowed
    // to ask the user (the daemon waits for the answer up to timeout).
    UDisksResult<bool> selfTest(const std::string& driveObjectPath,
                                const std::optional<std::string>& type,
                                std::chrono::milliseconds timeout);

  private:
    sd_bus* connect(std::string& detail, UDisksFailure& failure);
    void exchange() noexcept;
    void finishExchange();
    const UDisksResult<std::vector<UDisksAttribute>>& fetchAttributes(
        const std::string& driveObjectPath);

    UDisksOptions options_;
    bool started_ = false;
    std::thread exchange_;
    // Written by the exchange, read once it has ended.
    std::shared_ptr<const SdBus> sd_;  // libsystemd, opened on connecting
    sd_bus* bus_ = nullptr;
    bool connectTried_ = false;
    UDisksFailure connectFailure_ = UDisksFailure::none;
    std::string connectDetail_;
    std::optional<UDisksResult<UDisksObjects>> objects_;
    std::map<std::string, UDisksResult<std::vector<UDisksAttribute>>> attributes_;
};

// How a request to start or abort a self-test ended.
enum class UDisksSelfTestOutcome {
    done,
    notAuthorized,  // polkit said no, or the user dismissed the dialog
    noAgent,        // authorisation could be had, but no agent could ask
    noDrive,        // udisks knows no Drive.Ata for the disk
    failed,         // anything else (no bus, no daemon, the disk refused)
};
struct UDisksSelfTestResult {
    UDisksSelfTestOutcome outcome = UDisksSelfTestOutcome::failed;
    std::string detail;
};
// Finds the drive of /dev/<diskName> and starts (type set) or aborts its
// self-test, waiting for the user's authorisation up to authTimeout.
UDisksSelfTestResult requestSelfTest(const std::string& diskName,
                                     const std::optional<std::string>& type,
                                     const UDisksOptions& options,
                                     std::chrono::milliseconds authTimeout);

}  // namespace korvane::linux_platform
