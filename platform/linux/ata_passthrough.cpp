/*
 * Wraps ATA commands in SCSI command blocks, sends them through a ScsiDevice and turns the outcome
 * into a status, registers and 512-byte pages. readDisk drives a read: the power mode comes first
 * because its count decides whether anything else is sent, and the identify and SMART data pages
 * then decide which logs are fetched. Commands pass through run, which hands the raw outcome of
 * execute to classify, where the sense data is searched for ATA registers. No state is kept
 * between calls; results travel in the returned structures.
 */
#include "platform/linux/ata_passthrough.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "probe/ata_log_layout.h"

namespace korvane::ata {
namespace {

constexpr std::uint8_t kAtaPassThrough16 = 0x85;
// PROTOCOL field (byte 1, bits 4:1).
constexpr std::uint8_t kProtocolNonData = 3 << 1;
constexpr std::uint8_t kProtocolPioIn = 4 << 1;
// Byte 2: CK_COND, T_DIR (from the device), BYTE_BLOCK (in blocks), T_LENGTH
// in the count field.
constexpr std::uint8_t kCheckCondition = 1 << 5;
// 0Eh in all. CK_COND stays clear, so a successful page read need not come back with sense data.
constexpr std::uint8_t kPioInOnePage = (1 << 3) | (1 << 2) | 2;

constexpr std::uint8_t kCommandCheckPowerMode = 0xE5;
constexpr std::uint8_t kCommandIdentifyDevice = 0xEC;
constexpr std::uint8_t kCommandSmart = 0xB0;
constexpr std::uint8_t kSmartReadData = 0xD0;
constexpr std::uint8_t kSmartReadThresholds = 0xD1;
constexpr std::uint8_t kSmartReturnStatus = 0xDA;
constexpr std::uint8_t kSmartReadLog = 0xD5;
constexpr std::uint8_t kCommandReadLogExt = 0x2F;
// Byte 1 bit 0: a 48-bit command (the EXTEND bit).
constexpr std::uint8_t kExtend = 0x01;
// The SMART command's key in LBA mid / high.
constexpr std::uint8_t kSmartLbaMid = 0x4F;
constexpr std::uint8_t kSmartLbaHigh = 0xC2;

constexpr std::uint8_t kStatusError = 0x01;
constexpr std::uint8_t kStatusDeviceFault = 0x20;
constexpr std::uint8_t kSenseKeyIllegalRequest = 0x05;
constexpr std::uint8_t kScsiCheckCondition = 0x02;
constexpr std::uint16_t kDriverSense = 0x08;
constexpr int kCapSysRawio = 17;

// Bytes not named here stay zero, among them the high-order register halves that matter to 48-bit
// commands. With the kPioInOnePage transfer byte, count is the transfer length in 512-byte blocks,
// so 1 matches one Page buffer.
CommandBlock block(std::uint8_t protocol, std::uint8_t transfer, std::uint8_t command,
                   std::uint8_t feature = 0, std::uint8_t count = 0, std::uint8_t lbaMid = 0,
                   std::uint8_t lbaHigh = 0) {
    CommandBlock cdb{};
    cdb[0] = kAtaPassThrough16;
    cdb[1] = protocol;
    cdb[2] = transfer;
    cdb[4] = feature;
    cdb[6] = count;
    cdb[10] = lbaMid;
    cdb[12] = lbaHigh;
    cdb[14] = command;
    return cdb;
}

// Both forms carry the 4Fh/C2h key in LBA mid and high, without which a disk rejects SMART
// commands. The form without a page sets CK_COND instead, because its answer lies in the
// registers.
CommandBlock smartBlock(std::uint8_t feature, bool readsPage) {
    return readsPage ? block(kProtocolPioIn, kPioInOnePage, kCommandSmart, feature, 1, kSmartLbaMid,
                             kSmartLbaHigh)
                     : block(kProtocolNonData, kCheckCondition, kCommandSmart, feature, 0,
                             kSmartLbaMid, kSmartLbaHigh);
}

CommandResult run(ScsiDevice& device, const CommandBlock& cdb, std::span<std::uint8_t> data) {
    return classify(device.execute(cdb, data));
}

}  // namespace

CommandBlock checkPowerModeBlock() {
    return block(kProtocolNonData, kCheckCondition, kCommandCheckPowerMode);
}
CommandBlock identifyDeviceBlock() {
    return block(kProtocolPioIn, kPioInOnePage, kCommandIdentifyDevice, 0, 1);
}
CommandBlock smartReadDataBlock() {
    return smartBlock(kSmartReadData, true);
}
CommandBlock smartReadThresholdsBlock() {
    return smartBlock(kSmartReadThresholds, true);
}
CommandBlock smartReturnStatusBlock() {
    return smartBlock(kSmartReturnStatus, false);
}
CommandBlock smartReadLogBlock(std::uint8_t address) {
    CommandBlock cdb = smartBlock(kSmartReadLog, true);
    cdb[8] = address;  // LBA 7:0
    return cdb;
}
CommandBlock readLogExtBlock(std::uint8_t address, std::uint16_t page) {
    CommandBlock cdb = block(kProtocolPioIn | kExtend, kPioInOnePage, kCommandReadLogExt, 0, 1);
    cdb[8] = address;                                  // LBA 7:0
    // These two bytes are one 16-bit page number, split: page 0123h puts 23h in byte 10 and 01h in
    // byte 9. Byte 9 counts because the EXTEND bit is set.
    cdb[10] = static_cast<std::uint8_t>(page & 0xFF);  // LBA 15:8: page 7:0
    cdb[9] = static_cast<std::uint8_t>(page >> 8);     // LBA 39:32: page 15:8
    return cdb;
}

namespace {

// Words are stored low byte first: word 84 is bytes 168 and 169, and 23h, 40h there give 4023h.
// The index must stay below 256.
std::uint16_t identifyWord(const Page& page, std::size_t index) {
    return static_cast<std::uint16_t>(page[2 * index] | (page[2 * index + 1] << 8));
}

// Bits 15:14 of words 84 and 87 are 01b when the rest of the word is valid.
bool wordValid(std::uint16_t word) {
    // 4023h gives 1 and passes; the unsupported patterns 0000h and FFFFh give 0 and 3 and are
    // refused.
    return (word >> 14) == 0x1;
}

// For the two SMART READ LOG addresses the page number is recorded in the result but not sent, as
// that block has no place for it; readLogs passes 0 for them.
LogPageRead readLogPage(ScsiDevice& device, std::uint8_t address, std::uint16_t page) {
    LogPageRead read;
    read.address = address;
    read.page = page;
    const bool smart = address == atalog::kSelfTests || address == atalog::kSummaryErrors;
    read.status =
        run(device, smart ? smartReadLogBlock(address) : readLogExtBlock(address, page), read.data)
            .status;
    if (!read.status.ok()) {
        read.data.fill(0);
    }
    return read;
}

}  // namespace

LogSupport logSupport(const Page& identify, const Page& smartData) {
    LogSupport support;
    const std::uint16_t word84 = identifyWord(identify, 84);
    const std::uint16_t word87 = identifyWord(identify, 87);
    // One valid word with the bit set is enough. Word 84 = 4023h has bits 0, 1 and 5 set, so it
    // reports the error log, the self-test log and the general purpose logs on its own.
    const auto bit = [&](unsigned index) {
        return (wordValid(word84) && (word84 & (1U << index)) != 0) ||
               (wordValid(word87) && (word87 & (1U << index)) != 0);
    };
    // Byte 370 bit 0 of the SMART data: error logging (and, by long habit,
    // the self-test log with it).
    const bool errorLogging = (smartData[370] & 0x01U) != 0;
    // Unlike the two below, this has no fallback to the SMART data: READ LOG EXT is used only when
    // a valid identify word announces it.
    support.gpl = bit(5);
    support.selfTests = bit(1) || errorLogging;
    support.errors = bit(0) || errorLogging;
    return support;
}

// Failed reads are kept in the result with their status, so a caller can tell a failed log from
// one never asked for.
std::vector<LogPageRead> readLogs(ScsiDevice& device, const LogSupport& support) {
    std::vector<LogPageRead> reads;
    bool extendedSelfTests = false;
    bool extendedErrors = false;
    if (support.gpl) {
        LogPageRead directory = readLogPage(device, atalog::kDirectory, 0);
        const bool listed = directory.status.ok();
        reads.push_back(directory);
        // A directory that could not be read counts as listing nothing, so both extended logs are
        // skipped and the SMART READ LOG steps at the end take over.
        const auto pagesOf = [&](std::uint8_t address) -> std::uint16_t {
            return listed ? atalog::directoryPages(directory.data.data(), address) : 0;
        };
        for (const std::uint8_t address : {atalog::kExtendedSelfTests, atalog::kExtendedErrors}) {
            const std::uint16_t count = pagesOf(address);
            if (count == 0) {
                continue;
            }
            (address == atalog::kExtendedSelfTests ? extendedSelfTests : extendedErrors) = true;
            LogPageRead first = readLogPage(device, address, 0);
            reads.push_back(first);
            // The further pages are worked out from the contents of page 0, so without it there is
            // nothing to go on for this log.
            if (!first.status.ok()) {
                continue;
            }
            for (const std::uint16_t page :
                 atalog::extPagesAfterFirst(address, count, first.data.data())) {
                reads.push_back(readLogPage(device, address, page));
            }
        }
    }
    if (support.selfTests && !extendedSelfTests) {
        reads.push_back(readLogPage(device, atalog::kSelfTests, 0));
    }
    if (support.errors && !extendedErrors) {
        reads.push_back(readLogPage(device, atalog::kSummaryErrors, 0));
    }
    return reads;
}

std::optional<Registers> registersFromSense(std::span<const std::uint8_t> sense) {
    if (sense.empty()) {
        return std::nullopt;
    }
    // Bit 7 is not part of the response code: F0h and 70h are the same format.
    const std::uint8_t responseCode = sense[0] & 0x7F;
    if (responseCode == 0x72 || responseCode == 0x73) {
        // Byte 7, the additional length, is read next, so the whole header must be there.
        if (sense.size() < 8) {
            return std::nullopt;
        }
        // Descriptors follow the 8-byte header, each with type and length.
        const std::size_t end = std::min<std::size_t>(sense.size(), 8u + sense[7]);
        std::size_t at = 8;
        // The step is at least 2 bytes, so the walk ends even on zero-length descriptors. With
        // byte 7 = 14 the end is 22, and a descriptor at 8 just fits its 14 bytes.
        while (at + 2 <= end) {
            const std::uint8_t type = sense[at];
            const std::size_t length = 2u + sense[at + 1];
            if (type == 0x09 && sense[at + 1] >= 12 && at + 14 <= end) {
                Registers r;
                // The low-order register bytes are taken; the bytes skipped between them hold the
                // high-order halves of 48-bit commands.
                r.error = sense[at + 3];
                r.count = sense[at + 5];
                r.lbaLow = sense[at + 7];
                r.lbaMid = sense[at + 9];
                r.lbaHigh = sense[at + 11];
                r.device = sense[at + 12];
                r.status = sense[at + 13];
                return r;
            }
            at += length;
        }
        return std::nullopt;
    }
    // The 00h/1Dh code must be checked first, since without it bytes 3 to 6 and 9 to 11 carry
    // other sense information, not registers.
    if ((responseCode == 0x70 || responseCode == 0x71) && sense.size() >= 14 && sense[12] == 0x00 &&
        sense[13] == 0x1D) {
        Registers r;
        r.error = sense[3];
        r.status = sense[4];
        r.device = sense[5];
        r.count = sense[6];
        r.lbaLow = sense[9];
        r.lbaMid = sense[10];
        r.lbaHigh = sense[11];
        return r;
    }
    return std::nullopt;
}

// 4Fh/C2h is what the command was sent with, so a pass means the disk left the key unchanged. Both
// bytes must match: 4Fh with 2Ch is unknown.
SmartStatus smartStatusFrom(std::uint8_t lbaMid, std::uint8_t lbaHigh) {
    if (lbaMid == kSmartLbaMid && lbaHigh == kSmartLbaHigh) {
        return SmartStatus::passed;
    }
    if (lbaMid == 0xF4 && lbaHigh == 0x2C) {
        return SmartStatus::failing;
    }
    return SmartStatus::unknown;
}

// The order matters: ioctl and transport failures are settled before the sense data is looked at,
// and ATA registers before the SCSI status, because a command with CK_COND set ends in CHECK
// CONDITION even when it succeeded.
CommandResult classify(const ScsiOutcome& outcome) {
    CommandResult result;
    if (outcome.error != 0) {
        result.status = CommandStatus::systemError(static_cast<std::uint32_t>(outcome.error));
        return result;
    }
    // The driver's sense flag merely says that sense data is present, so it is masked out: 08h
    // passes, 06h becomes EIO.
    if (outcome.hostStatus != 0 || (outcome.driverStatus & ~kDriverSense) != 0) {
        result.status = CommandStatus::systemError(EIO);
        return result;
    }
    const std::span<const std::uint8_t> sense(
        outcome.sense.data(), std::min<std::size_t>(outcome.senseLength, outcome.sense.size()));
    result.registers = registersFromSense(sense);
    if (result.registers) {
        // Status 50h has neither bit and is a success. Status 51h with error 04h is a failure
        // reported as 0451h, and the registers are dropped so that nobody takes them for an
        // answer.
        if ((result.registers->status & (kStatusError | kStatusDeviceFault)) != 0) {
            result.status = CommandStatus::deviceStatus(static_cast<std::uint32_t>(
                result.registers->error << 8 | result.registers->status));
            result.registers.reset();
        }
        return result;
    }
    if (outcome.scsiStatus == kScsiCheckCondition || !sense.empty()) {
        // Sense without ATA registers: the device or its bridge did not run
        // the ATA command.
        const bool descriptor = !sense.empty() && (sense[0] & 0x7F) >= 0x72;
        // The sense key is in byte 1 of descriptor format and byte 2 of fixed format; shorter
        // sense yields key 0 and so EIO.
        const std::uint8_t key =
            sense.size() > 2 ? (descriptor ? sense[1] : sense[2]) & 0x0F : std::uint8_t{0};
        result.status =
            CommandStatus::systemError(key == kSenseKeyIllegalRequest ? EOPNOTSUPP : EIO);
    }
    // Good status without sense is a success without registers, the usual end of a page read.
    return result;
}

// Once the disk is known to be awake, the four commands run regardless of each other's failures,
// and each keeps its own status.
Reading readDisk(ScsiDevice& device, bool withLogs) {
    Reading reading;
    const CommandResult power = run(device, checkPowerModeBlock(), {});
    reading.power = power.status;
    if (power.registers) {
        reading.powerCount = power.registers->count;
    }
    // Without the count the disk may be asleep: nothing more is sent.
    if (!reading.power.ok() || !reading.powerCount || isStandby(*reading.powerCount)) {
        return reading;
    }
    reading.ranCommands = true;
    reading.identifyStatus = run(device, identifyDeviceBlock(), reading.identify).status;
    reading.smartStatus = run(device, smartReadDataBlock(), reading.smartData).status;
    reading.thresholdsStatus = run(device, smartReadThresholdsBlock(), reading.thresholds).status;
    const CommandResult status = run(device, smartReturnStatusBlock(), {});
    reading.returnStatus = status.status;
    reading.returnRegisters = status.registers;
    // A failed command leaves no half-read page behind.
    for (auto [ok, page] : {std::pair{reading.identifyStatus.ok(), &reading.identify},
                            std::pair{reading.smartStatus.ok(), &reading.smartData},
                            std::pair{reading.thresholdsStatus.ok(), &reading.thresholds}}) {
        if (!ok) {
            page->fill(0);
        }
    }
    // The logs are only worth asking for from a disk whose SMART data came.
    if (withLogs && reading.identifyStatus.ok() && reading.smartStatus.ok()) {
        reading.readLogs = true;
        reading.logs = readLogs(device, logSupport(reading.identify, reading.smartData));
    }
    return reading;
}

ScsiOutcome KernelScsiDevice::execute(const CommandBlock& block, std::span<std::uint8_t> data) {
    ScsiOutcome outcome;
    // The header takes a non-const command pointer, so the ioctl gets a local copy.
    CommandBlock cdb = block;
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = static_cast<unsigned char>(cdb.size());
    io.cmdp = cdb.data();
    io.mx_sb_len = static_cast<unsigned char>(outcome.sense.size());
    io.sbp = outcome.sense.data();
    io.dxfer_direction = data.empty() ? SG_DXFER_NONE : SG_DXFER_FROM_DEV;
    io.dxfer_len = static_cast<unsigned>(data.size());
    io.dxferp = data.empty() ? nullptr : data.data();
    io.timeout = kCommandTimeoutMs;
    int result = 0;
    do {
        result = ::ioctl(fd_, SG_IO, &io);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        outcome.error = errno;
        return outcome;
    }
    outcome.scsiStatus = io.status;
    outcome.hostStatus = io.host_status;
    outcome.driverStatus = io.driver_status;
    // The reported sense length is capped at the size of the buffer it describes.
    outcome.senseLength = std::min<std::uint8_t>(io.sb_len_wr, kSenseBytes);
    return outcome;
}

int openBlockDevice(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return -errno;
    }
    struct stat status {};
    // The check is made on the open descriptor, not the path, so it holds for the very object the
    // caller receives.
    if (::fstat(fd, &status) != 0 || !S_ISBLK(status.st_mode)) {
        ::close(fd);
        return -ENODEV;
    }
    return fd;
}

bool processMaySendRawCommands() {
    if (::geteuid() == 0) {
        return true;
    }
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    // Version 3 of the interface fills two 32-bit halves of the capability sets, hence two
    // elements.
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    // Capability 17 is bit 17 of element 0, mask 20000h.
    return (data[kCapSysRawio / 32].effective & (1u << (kCapSysRawio % 32))) != 0;
}

}  // namespace korvane::ata
