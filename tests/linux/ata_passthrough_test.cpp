// ATA PASS-THROUGH (16) as Korvane sends it: the command blocks byte for
// byte, the registers read back from both sense formats, and the order of a
// read, which never goes past CHECK POWER MODE on a disk in standby.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/ata_passthrough.h"
#include "tests/linux/scripted_ata_disk.h"

namespace korvane::ata {
namespace {

using testing::descriptorSense;
using testing::fixedSense;
using testing::hex;
using testing::pageOf;
using testing::powerMode;
using testing::ScriptedDisk;

TEST(AtaPassThrough, CommandBlocksAreTheFiveReadOnlyCommands) {
    // Byte 1 holds the protocol shifted left by one: 3 gives 06 for no data, 4 gives 08 for data
    // in. The three SMART commands share b0 in byte 14 and the 4f and c2 signature, so the feature
    // in byte 4 (d0, d1 or da) is what tells them apart.
    const struct {
        const char* name;
        CommandBlock block;
        std::string expected;
    } cases[] = {
        // Non-data with CK_COND; E5h CHECK POWER MODE.
        {"check power mode", checkPowerModeBlock(),
         "85 06 20 00 00 00 00 00 00 00 00 00 00 00 e5 00 "},
        // PIO data-in, one 512-byte block counted in the count field.
        {"identify", identifyDeviceBlock(), "85 08 0e 00 00 00 01 00 00 00 00 00 00 00 ec 00 "},
        {"smart read data", smartReadDataBlock(),
         "85 08 0e 00 d0 00 01 00 00 00 4f 00 c2 00 b0 00 "},
        {"smart read thresholds", smartReadThresholdsBlock(),
         "85 08 0e 00 d1 00 01 00 00 00 4f 00 c2 00 b0 00 "},
        {"smart return status", smartReturnStatusBlock(),
         "85 06 20 00 da 00 00 00 00 00 4f 00 c2 00 b0 00 "},
    };
    for (const auto& c : cases) {
        // hex() puts a space after the last byte too, hence the trailing space in the expected
        // strings.
        EXPECT_EQ(hex(c.block), c.expected) << c.name;
    }
}

TEST(AtaPassThrough, RegistersComeFromEitherSenseFormat) {
    // The error register comes first and the status register last; F4h and 2Ch sit in lbaMid and
    // lbaHigh, where SMART RETURN STATUS leaves its verdict.
    const Registers failing{0x00, 0x00, 0x00, 0xF4, 0x2C, 0x00, 0x50};
    for (const ScsiOutcome& outcome : {descriptorSense(failing), fixedSense(failing)}) {
        const CommandResult result = classify(outcome);
        // The command itself succeeded. That the disk is failing shows in the registers, not in
        // the command's status.
        EXPECT_TRUE(result.status.ok());
        ASSERT_TRUE(result.registers);
        EXPECT_EQ(*result.registers, failing);
        EXPECT_EQ(smartStatusFrom(result.registers->lbaMid, result.registers->lbaHigh),
                  SmartStatus::failing);
    }
    EXPECT_EQ(smartStatusFrom(0x4F, 0xC2), SmartStatus::passed);
    // A pair that is neither 4Fh/C2h nor F4h/2Ch gives no verdict rather than a pass.
    EXPECT_EQ(smartStatusFrom(0x00, 0x00), SmartStatus::unknown);
}

TEST(AtaPassThrough, ClassifiesEachWayACommandCanEnd) {
    ScsiOutcome ioctlFailed;
    ioctlFailed.error = EPERM;
    ScsiOutcome hostFailed;
    hostFailed.hostStatus = 0x01;
    // A SCSI disk (or a bridge without SAT) refuses the operation code.
    ScsiOutcome illegalRequest;
    // CHECK CONDITION with fixed-format sense: key 5 is an illegal request and code 20h an invalid
    // operation code. It becomes EOPNOTSUPP, which sets it apart from an I/O error.
    illegalRequest.scsiStatus = 0x02;
    illegalRequest.sense[0] = 0x70;
    illegalRequest.sense[2] = 0x05;
    illegalRequest.sense[12] = 0x20;
    illegalRequest.senseLength = 18;
    // Descriptor sense without an ATA descriptor, and one cut short.
    ScsiOutcome noDescriptor = descriptorSense({});
    // Descriptors start after an 8-byte header, so byte 8 is the type of the first one. Any type
    // but 09h is not the ATA status return.
    noDescriptor.sense[8] = 0x02;
    ScsiOutcome truncated = descriptorSense({});
    // The header and the 14-byte ATA descriptor need 22 bytes; 12 cut it off after its first four.
    truncated.senseLength = 12;
    // Error 04h and status 51h are joined as 0x0451, the error in the high byte.
    const ScsiOutcome aborted = fixedSense({0x04, 0, 0, 0, 0, 0x40, 0x51});

    const struct {
        const char* name;
        ScsiOutcome outcome;
        CommandStatus status;
    } cases[] = {
        {"ioctl errno", ioctlFailed, CommandStatus::systemError(EPERM)},
        {"host status", hostFailed, CommandStatus::systemError(EIO)},
        {"illegal request", illegalRequest, CommandStatus::systemError(EOPNOTSUPP)},
        {"no ATA descriptor", noDescriptor, CommandStatus::systemError(EIO)},
        {"truncated descriptor", truncated, CommandStatus::systemError(EIO)},
        {"ATA abort", aborted, CommandStatus::deviceStatus(0x0451)},
        {"plain success", ScsiOutcome{}, CommandStatus::success()},
    };
    for (const auto& c : cases) {
        const CommandResult result = classify(c.outcome);
        EXPECT_EQ(result.status, c.status) << c.name;
        // Holds for the abort, whose sense did carry registers, and for the plain success, which
        // brought none. A command that needs registers must therefore check for them even when the
        // status is ok.
        EXPECT_EQ(result.registers.has_value(), false) << c.name;
    }
}

TEST(AtaPassThrough, AnActiveDiskIsAskedTheFourCommandsAfterItsPowerMode) {
    // The pages are filled with different bytes, so data stored under the wrong command would show
    // in the checks below.
    ScriptedDisk disk({
        {checkPowerModeBlock(), powerMode(0xFF), {}},
        {identifyDeviceBlock(), {}, pageOf(0x11)},
        {smartReadDataBlock(), {}, pageOf(0x22)},
        {smartReadThresholdsBlock(), {}, pageOf(0x33)},
        {smartReturnStatusBlock(), descriptorSense({0, 0, 0, 0x4F, 0xC2, 0, 0x50}), {}},
    });
    const Reading reading = readDisk(disk);
    EXPECT_TRUE(reading.ranCommands);
    EXPECT_FALSE(reading.asleep());
    // The last byte of the 512, which shows that the whole block arrived.
    EXPECT_EQ(reading.identify[511], 0x11);
    EXPECT_EQ(reading.smartData[0], 0x22);
    EXPECT_EQ(reading.thresholds[7], 0x33);
    EXPECT_EQ(reading.overall(), SmartStatus::passed);
}

TEST(AtaPassThrough, AStandbyDiskOrAnUnknownPowerModeGetsNothingMore) {
    ScsiOutcome ioctlFailed;
    ioctlFailed.error = EACCES;
    // Standby is one reason to stop, and not knowing the mode is another: success without
    // registers, a failed ioctl and an aborted command all end the read, but asleep() stays false
    // for them.
    const struct {
        const char* name;
        ScsiOutcome power;
        bool asleep;
    } cases[] = {
        {"standby", powerMode(0x00), true},
        {"standby_y", powerMode(0x01), true},
        {"no registers", ScsiOutcome{}, false},
        {"refused", ioctlFailed, false},
        {"aborted", fixedSense({0x04, 0, 0, 0, 0, 0, 0x51}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The script holds a single exchange, so a further command would have no answer prepared.
        ScriptedDisk disk({{checkPowerModeBlock(), c.power, {}}});
        const Reading reading = readDisk(disk);
        EXPECT_FALSE(reading.ranCommands);
        EXPECT_EQ(reading.asleep(), c.asleep);
        EXPECT_EQ(reading.overall(), SmartStatus::unknown);
    }
}

TEST(AtaPassThrough, AFailedCommandLeavesItsPageEmptyAndTheOthersRun) {
    const ScsiOutcome aborted = fixedSense({0x04, 0, 0, 0, 0, 0, 0x51});
    ScriptedDisk disk({
        {checkPowerModeBlock(), powerMode(0x80), {}},
        {identifyDeviceBlock(), {}, pageOf(0x11)},
        // Data in the buffer of a command that failed is not kept.
        {smartReadDataBlock(), aborted, pageOf(0x22)},
        {smartReadThresholdsBlock(), aborted, pageOf(0x33)},
        {smartReturnStatusBlock(), descriptorSense({0, 0, 0, 0xF4, 0x2C, 0, 0x50}), {}},
    });
    const Reading reading = readDisk(disk);
    EXPECT_TRUE(reading.identifyStatus.ok());
    // The abort is kept as this command's own status, while identify above stays ok.
    EXPECT_EQ(reading.smartStatus, CommandStatus::deviceStatus(0x0451));
    // The buffer held 22h bytes when the command failed; the empty page shows that they were
    // dropped.
    EXPECT_EQ(reading.smartData, Page{});
    EXPECT_EQ(reading.thresholds, Page{});
    // The verdict comes from SMART RETURN STATUS alone, so it survives the loss of both data
    // pages.
    EXPECT_EQ(reading.overall(), SmartStatus::failing);
}

TEST(AtaPassThrough, OpensOnlyABlockDeviceAndNeverThroughALink) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/korvane-ata-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/file";
    const std::string link = std::string(folder) + "/link";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The target exists, so a failure to open the link cannot come from a dangling path.
    ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
    EXPECT_EQ(openBlockDevice(file), -ENODEV);
    // ELOOP where the target opened directly gives ENODEV: the link is refused as a link, before
    // the kind of its target matters.
    EXPECT_EQ(openBlockDevice(link), -ELOOP);
    // A character device is refused just like the regular file; failures come back as negative
    // errno values.
    EXPECT_EQ(openBlockDevice("/dev/null"), -ENODEV);
    EXPECT_EQ(openBlockDevice(std::string(folder) + "/missing"), -ENOENT);
    // Both entries have to go first, since rmdir removes only an empty folder.
    std::remove(link.c_str());
    std::remove(file.c_str());
    ::rmdir(folder);
}

}  // namespace
}  // namespace korvane::ata
