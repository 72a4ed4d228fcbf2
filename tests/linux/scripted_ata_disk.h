// A scripted ATA disk behind SG_IO: it expects exactly the listed command
// blocks in order, compares them byte for byte, answers each with its outcome
// and page, and fails the test when a scripted command went unsent. With the
// sense data a disk or libata gives back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/ata_passthrough.h"

namespace korvane::testing {

using ata::CommandBlock;
using ata::kPageBytes;
using ata::Registers;
using ata::ScsiOutcome;

inline std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const std::uint8_t b : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02x ", b);
        out += digits;
    }
    return out;
}

// Sense data of a command that ended with these registers: descriptor format
// with an ATA Status Return descriptor, as libata gives with D_SENSE set.
inline ScsiOutcome descriptorSense(Registers r) {
    ScsiOutcome o;
    o.scsiStatus = 0x02;
    o.driverStatus = 0x08;
    const std::uint8_t sense[22] = {0x72, 0x01,      0x00,     0x1D,     0,    0,
                                    0,    14,        0x09,     0x0C,     0x00, r.error,
                                    0x00, r.count,   0x00,     r.lbaLow, 0x00, r.lbaMid,
                                    0x00, r.lbaHigh, r.device, r.status};
    std::copy(std::begin(sense), std::end(sense), o.sense.begin());
    o.senseLength = sizeof sense;
    return o;
}

// The same registers in fixed-format sense, as libata gives by default.
inline ScsiOutcome fixedSense(Registers r) {
    ScsiOutcome o;
    o.scsiStatus = 0x02;
    o.driverStatus = 0x08;
    const std::uint8_t sense[18] = {0x70,    0,    0x01, r.error,  r.status, r.device,
                                    r.count, 0,    0,    r.lbaLow, r.lbaMid, r.lbaHigh,
                                    0x00,    0x1D, 0,    0,        0,        0};
    std::copy(std::begin(sense), std::end(sense), o.sense.begin());
    o.senseLength = sizeof sense;
    return o;
}

// Expects exactly the scripted command blocks, in order, and answers each
// with its outcome and page.
class ScriptedDisk final : public ata::ScsiDevice {
  public:
    struct Step {
        CommandBlock block;
        ScsiOutcome outcome;
        std::vector<std::uint8_t> page;
    };
    explicit ScriptedDisk(std::vector<Step> steps) : steps_(std::move(steps)) {}
    ~ScriptedDisk() override { EXPECT_EQ(next_, steps_.size()) << "scripted commands left unsent"; }

    ScsiOutcome execute(const CommandBlock& block, std::span<std::uint8_t> data) override {
        if (next_ >= steps_.size()) {
            ADD_FAILURE() << "unexpected command " << hex(block);
            ScsiOutcome refused;
            refused.error = EIO;
            return refused;
        }
        const Step& step = steps_[next_++];
        EXPECT_EQ(hex(block), hex(step.block)) << "command " << next_;
        // PIO data-in (protocol 4) reads one page; the others move no data.
        EXPECT_EQ(data.size(), ((step.block[1] >> 1) & 0x0F) == 4 ? kPageBytes : 0u)
            << "command " << next_;
        std::copy_n(step.page.begin(), std::min(step.page.size(), data.size()), data.begin());
        return step.outcome;
    }

  private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
};

inline std::vector<std::uint8_t> pageOf(std::uint8_t fill) {
    return std::vector<std::uint8_t>(kPageBytes, fill);
}

inline ScsiOutcome powerMode(std::uint8_t count) {
    return fixedSense({0, count, 0, 0, 0, 0, 0x50});
}

}  // namespace korvane::testing
