// ATA commands to a SATA disk through the SCSI generic ioctl (SG_IO) with
// ATA PASS-THROUGH (16). Only read-only commands are ever built: CHECK POWER
// MODE, IDENTIFY DEVICE, SMART READ DATA, SMART READ THRESHOLDS, SMART
// RETURN STATUS and, for the self-test and error logs, SMART READ LOG (01h,
// 06h) and READ LOG EXT (the log directory, 03h, 07h). Plain C++ and libc,
// so korvane-nvme-read shares it.
//
// A read first asks the power mode; a disk in standby is left alone (any
// other command would spin it up) and reported asleep with no fresh data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/nvme_read_format.h"

namespace korvane::ata {

inline constexpr std::size_t kPageBytes = 512;
inline constexpr std::size_t kCommandBlockBytes = 16;
inline constexpr std::size_t kSenseBytes = 32;
// How long the kernel may wait for the disk on one command.
inline constexpr unsigned kCommandTimeoutMs = 3000;

using CommandBlock = std::array<std::uint8_t, kCommandBlockBytes>;
using Page = std::array<std::uint8_t, kPageBytes>;
using nvmeread::CommandStatus;

// The ATA registers a command ended with, from the ATA Status Return sense
// descriptor (or the fixed-format sense a translation layer may give).
struct Registers {
    std::uint8_t error = 0;
    std::uint8_t count = 0;
    std::uint8_t lbaLow = 0;
    std::uint8_t lbaMid = 0;
    std::uint8_t lbaHigh = 0;
    std::uint8_t device = 0;
    std::uint8_t status = 0;
    bool operator==(const Registers&) const = default;
};

// The commands, as ATA PASS-THROUGH (16) blocks. The non-data ones set
// CK_COND so the registers come back in the sense data.
CommandBlock checkPowerModeBlock();
CommandBlock identifyDeviceBlock();
CommandBlock smartReadDataBlock();
CommandBlock smartReadThresholdsBlock();
CommandBlock smartReturnStatusBlock();
// SMART READ LOG of one page of a log address (01h, 06h).
CommandBlock smartReadLogBlock(std::uint8_t address);
// READ LOG EXT of one page (the directory 00h, 03h, 07h).
CommandBlock readLogExtBlock(std::uint8_t address, std::uint16_t page);

// The registers in sense data: descriptor format (72h/73h) with an ATA Status
// Return descriptor (09h), or fixed format (70h/71h) with "ATA pass-through
// information available" (00h/1Dh). Nothing otherwise.
std::optional<Registers> registersFromSense(std::span<const std::uint8_t> sense);

// CHECK POWER MODE's count: 00h standby, 01h standby (ACS-3 Standby_y).
constexpr bool isStandby(std::uint8_t powerCount) {
    return powerCount == 0x00 || powerCount == 0x01;
}

// SMART RETURN STATUS: LBA mid/high 4Fh/C2h passed, F4h/2Ch a threshold is
// exceeded; anything else says nothing.
enum class SmartStatus : std::uint8_t { unknown, passed, failing };
SmartStatus smartStatusFrom(std::uint8_t lbaMid, std::uint8_t lbaHigh);

// What one SG_IO call reported.
struct ScsiOutcome {
    int error = 0;  // errno of the ioctl; 0 when it returned
    std::uint8_t scsiStatus = 0;
    std::uint16_t hostStatus = 0;
    std::uint16_t driverStatus = 0;
    std::array<std::uint8_t, kSenseBytes> sense{};
    std::uint8_t senseLength = 0;
};

// How the command ended: the errno (EOPNOTSUPP when the device does not take
// ATA pass-through, EIO for other transport failures), the ATA error as
// (error register << 8 | status register), or success with the registers
// when the sense data held them.
struct CommandResult {
    CommandStatus status;
    std::optional<Registers> registers;
};
CommandResult classify(const ScsiOutcome& outcome);

// An open disk; the seam that tests replace.
class ScsiDevice {
  public:
    virtual ~ScsiDevice() = default;
    // Runs one command block; data is filled by reading commands and is empty
    // for non-data ones.
    virtual ScsiOutcome execute(const CommandBlock& block, std::span<std::uint8_t> data) = 0;
};

// One log page asked for: SMART READ LOG for 01h and 06h, READ LOG EXT for
// the rest.
struct LogPageRead {
    std::uint8_t address = 0;
    std::uint16_t page = 0;
    CommandStatus status;
    Page data{};  // zeros unless status is ok
    bool operator==(const LogPageRead&) const = default;
};

// Which logs a disk keeps, from its IDENTIFY DEVICE and SMART READ DATA
// pages (words 84 and 87 where they are valid, else the SMART data's error
// logging capability, as smartmontools reads them).
struct LogSupport {
    bool gpl = false;  // the general purpose logs: READ LOG EXT
    bool selfTests = false;
    bool errors = false;
};
LogSupport logSupport(const Page& identify, const Page& smartData);

// The log pages to read for that support, one after the other: with GPL the
// directory, then whatever of 07h and 03h it lists (page 0, the page of the
// newest entry and the one before); SMART READ LOG 06h and 01h for what is
// not read the extended way. At most 1 + 2 * kMaxPagesPerLog pages.
std::vector<LogPageRead> readLogs(ScsiDevice& device, const LogSupport& support);

// Everything one read found. A step that was not run keeps status ok and
// zeroed data; ran tells how far the read went.
struct Reading {
    CommandStatus power;
    std::optional<std::uint8_t> powerCount;  // when CHECK POWER MODE gave its count
    CommandStatus identifyStatus;
    Page identify{};
    CommandStatus smartStatus;
    Page smartData{};
    CommandStatus thresholdsStatus;
    Page thresholds{};
    CommandStatus returnStatus;
    std::optional<Registers> returnRegisters;
    // False when the power mode was standby or could not be read: then no
    // other command was sent.
    bool ranCommands = false;
    // Asked for the logs: the pages read (empty when the disk keeps none).
    bool readLogs = false;
    std::vector<LogPageRead> logs;

    bool asleep() const { return powerCount && isStandby(*powerCount); }
    SmartStatus overall() const {
        return returnStatus.ok() && returnRegisters
                   ? smartStatusFrom(returnRegisters->lbaMid, returnRegisters->lbaHigh)
                   : SmartStatus::unknown;
    }
    bool operator==(const Reading&) const = default;
};

// CHECK POWER MODE, then, unless the disk is in standby or its mode is
// unknown, the four read-only commands and, with withLogs, the log pages
// the identify and SMART data pages say the disk keeps.
Reading readDisk(ScsiDevice& device, bool withLogs = false);

// The SG_IO ioctl on an open block device; the descriptor stays the caller's.
class KernelScsiDevice final : public ScsiDevice {
  public:
    explicit KernelScsiDevice(int fd) : fd_(fd) {}
    ScsiOutcome execute(const CommandBlock& block, std::span<std::uint8_t> data) override;

  private:
    int fd_;
};

// Opens a disk's block device read-only without following a link and without
// waiting (O_NONBLOCK): a descriptor, or -errno. Anything but a block device
// is refused with ENODEV.
int openBlockDevice(const std::string& path);

// Whether this process may send ATA pass-through: root or CAP_SYS_RAWIO in
// its effective set.
bool processMaySendRawCommands();

}  // namespace korvane::ata
