// ATA commands to a SATA disk through the SCSI generic ioctl (SG_IO) with
// ATA PASS-THROUGH (16). Only five read-only commands are ever built: CHECK
// POWER MODE, IDENTIFY DEVICE, SMART READ DATA, SMART READ THRESHOLDS and
// SMART RETURN STATUS. Plain C++ and libc, so korvane-nvme-read shares it.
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

    bool asleep() const { return powerCount && isStandby(*powerCount); }
    SmartStatus overall() const {
        return returnStatus.ok() && returnRegisters
                   ? smartStatusFrom(returnRegisters->lbaMid, returnRegisters->lbaHigh)
                   : SmartStatus::unknown;
    }
    bool operator==(const Reading&) const = default;
};

// CHECK POWER MODE, then, unless the disk is in standby or its mode is
// unknown, the four read-only commands.
Reading readDisk(ScsiDevice& device);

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
