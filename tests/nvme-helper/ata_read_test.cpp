// The privileged reader's ATA mode: which disks it takes (whole disks on an
// ATA port, never behind USB), what it sends (CHECK POWER MODE first, nothing
// more to a disk in standby) and the answer, read back by the client.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/linux/nvme_helper_client.h"
#include "tests/linux/scripted_ata_disk.h"
#include "tests/nvme-helper/temp_tree.h"
#include "tools/korvane-nvme-read/nvme_read.h"

namespace korvane {
namespace {

using nvmeread::CommandStatus;
using nvmeread::Roots;
using testing::descriptorSense;
using testing::fixedSense;
using testing::pageOf;
using testing::powerMode;
using testing::ScriptedDisk;

// Checks the ATA read from both ends: which disks are accepted, and whether the text the reader
// writes is parsed back into what was read. The first two tests build small dev and sys trees in a
// temporary folder, so no real disk is needed. The round-trip test plays one script twice, through
// readAtaDisk() and the parser and through ata::readDisk() directly, and compares the readings.
// The last test gives the parser hand-written texts.
TEST(AtaReadChecks, OnlyAWholeDiskOnAnAtaPortPasses) {
    // The links' targets do not exist in the tree, so the check has only the link's text and the
    // disk's name to go by. A folder named ata is not enough: ata9 below usb2 is still refused.
    const struct {
        const char* name;
        std::string link;  // of sys/dev/block/8:0; empty: none
        // The name asked for. A link ending in sdc is refused for sda, while sda1 matches its
        // link's last part and is refused as a partition.
        std::string disk;
        bool accepted;
    } cases[] = {
        {"AHCI disk",
         "../../devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda", "sda",
         true},
        {"IDE disk",
         "../../devices/pci0000:00/0000:00:07.0/ata7/host6/target6:0:0/6:0:0:0/block/sdb", "sdb",
         true},
        {"USB bridge",
         "../../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host2/"
         "target2:0:0/2:0:0:0/block/sda",
         "sda", false},
        {"USB bridge on a hub port named ata",
         "../../devices/pci0000:00/0000:00:14.0/usb2/2-1/"
         "ata9/host2/target2:0:0/2:0:0:0/block/sda",
         "sda", false},
        {"another disk's number",
         "../../devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/"
         "0:0:0:0/block/sdc",
         "sda", false},
        {"a partition",
         "../../devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/"
         "block/sda/sda1",
         "sda1", false},
        {"SAS disk",
         "../../devices/pci0000:00/0000:00:03.0/host0/port-0:0/end_device-0:0/"
         "target0:0:0/0:0:0:0/block/sda",
         "sda", false},
        {"no link", "", "sda", false},
    };
    for (const auto& c : cases) {
        testing::TempTree tree;
        tree.mkdirs("sys/dev/block");
        if (!c.link.empty()) {
            tree.symlink(c.link, "sys/dev/block/8:0");
        }
        // The number is 8:0 in each case, also for sdb, since it serves only to find the link of
        // that name.
        const std::string why =
            nvmeread::checkAtaDiskDevice(makedev(8, 0), tree.path("sys"), c.disk);
        // An empty reason means accepted, so one comparison covers both outcomes.
        EXPECT_EQ(why.empty(), c.accepted) << c.name << ": " << why;
    }
}

TEST(AtaReadChecks, NodesThatAreNotBlockDevicesAreRefusedWithoutBeingOpened) {
    testing::TempTree tree;
    tree.symlink("/dev/null", "dev/sda");
    tree.writeFile("dev/sdb", "not a device");
    tree.mkdirs("dev/sdc");
    const Roots roots{tree.path("dev"), tree.path("sys")};
    // The last three names have no node in the tree and must still be refused, that is, for their
    // form. The first three are a character device, a plain file and a folder.
    for (const std::string name : {"sda", "sdb", "sdc", "sda1", "../sda", "nvme0n1"}) {
        const auto opened = nvmeread::openAtaDisk(roots, name);
        EXPECT_EQ(opened.fd, -1) << name;
        EXPECT_NE(opened.refusal, "") << name;
    }
    const auto missing = nvmeread::openAtaDisk(roots, "sdz");
    // A well-formed name without a node is no refusal: the reason stays empty, and the error
    // number is what the client gets to see.
    EXPECT_EQ(missing.refusal, "");
    EXPECT_EQ(missing.openError, ENOENT);
    // What the program writes for it.
    const auto answer = parseAtaHelperAnswer(nvmeread::formatAtaOpenFailure(ENOENT));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->open, CommandStatus::systemError(ENOENT));
}

TEST(AtaReadAnswer, WhatTheReaderReadIsWhatTheClientGets) {
    // The fourth and fifth values are LBA mid and high. 0x4F and 0xC2 there are how a disk reports
    // that no SMART threshold is exceeded; the answer's text carries them as 4fc2.
    const ata::Registers passed{0, 0, 0, 0x4F, 0xC2, 0, 0x50};
    const auto aborted = fixedSense({0x04, 0, 0, 0, 0, 0, 0x51});
    // Words 84 and 87: the SMART logs and the general purpose logs.
    std::vector<std::uint8_t> withLogs(ata::kPageBytes, 0);
    for (const std::size_t word : {84U, 87U}) {
        // Words are stored low byte first: word 84 fills bytes 168 and 169, which read 0x4023. Bit
        // 14 set with bit 15 clear marks the word as valid.
        withLogs[2 * word] = 0x23;
        withLogs[2 * word + 1] = 0x40;
    }
    std::vector<std::uint8_t> directory(ata::kPageBytes, 0);
    // Entry n of the log directory, a 16-bit word, tells how many pages log n has: here one page
    // each for logs 0x03 and 0x07 and none for the others.
    directory[2 * 0x03] = 1;
    directory[2 * 0x07] = 1;
    // Each step names a command, its outcome and its data, in the order the reader has to send
    // them. A disk in standby has the power check as its only step, whether logs are asked for or
    // not.
    const struct {
        const char* name;
        std::vector<ScriptedDisk::Step> steps;
        bool logs = false;
    } cases[] = {
        {"awake, with its logs",
         {{ata::checkPowerModeBlock(), powerMode(0xFF), {}},
          {ata::identifyDeviceBlock(), {}, withLogs},
          {ata::smartReadDataBlock(), {}, pageOf(0x01)},
          {ata::smartReadThresholdsBlock(), {}, pageOf(0xFE)},
          {ata::smartReturnStatusBlock(), descriptorSense(passed), {}},
          {ata::readLogExtBlock(0x00, 0), {}, directory},
          {ata::readLogExtBlock(0x07, 0), {}, pageOf(0x07)},
          {ata::readLogExtBlock(0x03, 0), aborted, {}}},
         true},
        {"standby, logs asked for", {{ata::checkPowerModeBlock(), powerMode(0x00), {}}}, true},
        {"awake",
         {{ata::checkPowerModeBlock(), powerMode(0xFF), {}},
          {ata::identifyDeviceBlock(), {}, pageOf(0x40)},
          {ata::smartReadDataBlock(), {}, pageOf(0x01)},
          {ata::smartReadThresholdsBlock(), {}, pageOf(0xFE)},
          {ata::smartReturnStatusBlock(), descriptorSense(passed), {}}}},
        {"commands refused",
         {{ata::checkPowerModeBlock(), powerMode(0x80), {}},
          {ata::identifyDeviceBlock(), aborted, {}},
          {ata::smartReadDataBlock(), aborted, {}},
          {ata::smartReadThresholdsBlock(), aborted, {}},
          {ata::smartReturnStatusBlock(), ata::ScsiOutcome{}, {}}}},
        {"standby", {{ata::checkPowerModeBlock(), powerMode(0x00), {}}}},
        {"power mode refused", {{ata::checkPowerModeBlock(), aborted, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ata::Reading direct;
        std::string text;
        {
            ScriptedDisk disk(c.steps);
            text = nvmeread::readAtaDisk(disk, c.logs);
        }
        {
            // A second disk with the same script, so that this read starts from the first step as
            // well.
            ScriptedDisk again(c.steps);
            direct = ata::readDisk(again, c.logs);
        }
        std::string problem;
        const auto answer = parseAtaHelperAnswer(text, &problem);
        ASSERT_TRUE(answer) << problem << "\n" << text;
        EXPECT_TRUE(answer->open.ok());
        // SMART RETURN STATUS travels as its LBA mid and high registers, a
        // status without registers as EIO; everything else as read.
        if (direct.returnRegisters) {
            // Reduces the direct reading to what the text can carry: {0, 0, 0, 0x4F, 0xC2, 0,
            // 0x50} becomes {0, 0, 0, 0x4F, 0xC2, 0, 0}. Without this the comparison would fail on
            // the status register.
            direct.returnRegisters = ata::Registers{
                0, 0, 0, direct.returnRegisters->lbaMid, direct.returnRegisters->lbaHigh, 0, 0};
        } else if (direct.returnStatus.ok() && direct.ranCommands) {
            direct.returnStatus = CommandStatus::systemError(EIO);
        }
        EXPECT_EQ(answer->reading, direct);
        // The case's name takes part in the check: one that starts with "standby" must read as
        // asleep, and any other, such as "power mode refused", must not.
        EXPECT_EQ(answer->reading.asleep(), std::string(c.name).starts_with("standby"));

        // Every cut of the answer short of its end is refused.
        for (std::size_t length = 0; length + 1 < text.size(); length += 97) {
            EXPECT_FALSE(parseAtaHelperAnswer(text.substr(0, length))) << length;
        }
    }
}

TEST(AtaReadAnswer, AnswersOfAnotherShapeAreRefused) {
    // 1024 hex digits are one page of 512 bytes.
    const std::string page(1024, '0');
    const std::string head = "korvane-nvme-read-ata 2\nopen ok\n";
    // Each text departs from the format in one respect, among them a power value beyond one byte
    // (256), a leading zero (00), three register digits instead of four (4fc) and a page one byte
    // short, made by substr(2).
    for (const std::string& text : {
             std::string("korvane-nvme-read 1\nopen ok\npower ok 255\n"),
             std::string("korvane-nvme-read-ata 1\nopen ok\npower ok 0\n"),
             head + "power ok 256\n",
             head + "power ok 00\n",
             head + "power ok\n",
             head + "power nvme 4\n",
             head + "power ok 0\nidentify ok " + page + "\n",  // standby, yet more
             head + "power ok 255\nidentify ok " + page + "\nsmart ok " + page +
                 "\nthresholds ok " + page + "\nreturn ok 4fc\n",
             head + "power ok 255\nidentify ok " + page + "\nsmart ok " + page.substr(2) +
                 "\nthresholds ok " + page + "\nreturn ok 4fc2\n",
             std::string("korvane-nvme-read-ata 2\nopen ata 4\n"),
         }) {
        EXPECT_FALSE(parseAtaHelperAnswer(text)) << text;
    }
    // The counterpart to the refusals: the same head and pages pass when the lines are well
    // formed, and a failed command in the middle does not spoil the answer. 1105 is 0x0451, the
    // same two bytes as the error and status in the sense named aborted above.
    EXPECT_TRUE(parseAtaHelperAnswer(head + "power ok 255\nidentify ok " + page +
                                     "\nsmart ata 1105\n"
                                     "thresholds errno 5\nreturn ok 4fc2\n"));
}

}  // namespace
}  // namespace korvane
