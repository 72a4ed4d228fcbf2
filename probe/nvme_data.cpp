// Byte layouts of the NVMe SMART / health information log (log page 02h) and
// of the identify-controller data (CNS 01h). Multi-byte values are
// little-endian whatever the host is.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "probe/physical_disk_probe.h"

namespace korvane {

namespace {

// The log page as the controller lays it out; only byte arrays, so there is
// no padding and offsetof gives the wire offsets.
struct SmartLogLayout {
    // Single-byte fields are arrays as well, so that every member has an alignment of 1.
    std::uint8_t criticalWarning[1];
    // A 16-bit value at the odd offset 1; declared as an integer it would be moved to offset 2 and
    // shift everything after it.
    std::uint8_t compositeTemperature[2];
    std::uint8_t availableSpare[1];
    std::uint8_t availableSpareThreshold[1];
    std::uint8_t percentageUsed[1];
    std::uint8_t reserved6[26];
    // Ten 16-byte counters run from here: 32 + 10 * 16 = 192, where the two 4-byte times begin.
    std::uint8_t dataUnitsRead[16];
    std::uint8_t dataUnitsWritten[16];
    std::uint8_t hostReadCommands[16];
    std::uint8_t hostWriteCommands[16];
    std::uint8_t controllerBusyTime[16];
    std::uint8_t powerCycles[16];
    std::uint8_t powerOnHours[16];
    std::uint8_t unsafeShutdowns[16];
    std::uint8_t mediaErrors[16];
    std::uint8_t errorLogEntries[16];
    std::uint8_t warningCompositeTempTime[4];
    std::uint8_t criticalCompositeTempTime[4];
    // Fills the page to its full size, 200 + 312 = 512 bytes; the reserved members are named after
    // their offsets.
    std::uint8_t reserved200[312];
};
// These checks stop the build when a field is added or resized without adjusting the reserved
// bytes around it. The parsers take their offsets from the struct, so such a slip would otherwise
// read the wrong bytes without any error.
static_assert(sizeof(SmartLogLayout) == kSmartLogSize);
static_assert(offsetof(SmartLogLayout, compositeTemperature) == 1);
static_assert(offsetof(SmartLogLayout, percentageUsed) == 5);
static_assert(offsetof(SmartLogLayout, dataUnitsRead) == 32);
static_assert(offsetof(SmartLogLayout, errorLogEntries) == 176);
static_assert(offsetof(SmartLogLayout, warningCompositeTempTime) == 192);
static_assert(offsetof(SmartLogLayout, criticalCompositeTempTime) == 196);

// The kept fields of the identify-controller data structure.
struct IdentifyLayout {
    std::uint8_t pciVendorID[2];
    std::uint8_t subsystemVendorID[2];
    std::uint8_t serialNumber[20];
    std::uint8_t modelNumber[40];
    std::uint8_t firmwareRevision[8];
    // Skips from 72 to the admin command bits at 256. When a field in a gap is needed, split the
    // reserved array and keep the sum of the sizes unchanged.
    std::uint8_t reserved72[184];
    std::uint8_t optionalAdminCommands[2];  // bit 1: Format NVM; bit 4: Device Self-test
    std::uint8_t reserved258[4];
    std::uint8_t errorLogPageEntries[1];  // ELPE, 0's based
    std::uint8_t reserved263[3];
    std::uint8_t warningCompositeTemperature[2];   // WCTEMP, kelvin; 0: not reported
    std::uint8_t criticalCompositeTemperature[2];  // CCTEMP, kelvin; 0: not reported
    std::uint8_t reserved270[46];
    std::uint8_t extendedSelfTestTime[2];  // EDSTT, minutes
    std::uint8_t reserved318[198];
    std::uint8_t numberOfNamespaces[4];
    std::uint8_t optionalNVMCommands[2];  // bit 2: dataset management
    std::uint8_t reserved522[3];
    std::uint8_t volatileWriteCache[1];  // bit 0: present
    // Pads the structure to the full 526 + 3570 = 4096 bytes.
    std::uint8_t reserved526[3570];
};
// The same protection as for the SMART log: the total size and the offset of the fields read below
// are fixed at compile time, apart from pciVendorID, which is the first member and so lies at 0.
static_assert(sizeof(IdentifyLayout) == kIdentifyDataSize);
static_assert(offsetof(IdentifyLayout, serialNumber) == 4);
static_assert(offsetof(IdentifyLayout, modelNumber) == 24);
static_assert(offsetof(IdentifyLayout, firmwareRevision) == 64);
static_assert(offsetof(IdentifyLayout, optionalAdminCommands) == 256);
static_assert(offsetof(IdentifyLayout, errorLogPageEntries) == 262);
static_assert(offsetof(IdentifyLayout, warningCompositeTemperature) == 266);
static_assert(offsetof(IdentifyLayout, criticalCompositeTemperature) == 268);
static_assert(offsetof(IdentifyLayout, extendedSelfTestTime) == 316);
static_assert(offsetof(IdentifyLayout, numberOfNamespaces) == 516);
static_assert(offsetof(IdentifyLayout, optionalNVMCommands) == 520);
static_assert(offsetof(IdentifyLayout, volatileWriteCache) == 525);

// Assembles a value from its last byte down to its first, independent of the host's byte order and
// of alignment. The extent is a template parameter so that both fixed page sizes are accepted, and
// constexpr allows the compile-time checks below. The caller must keep offset + sizeof(Unsigned)
// within the span.
template <typename Unsigned, std::size_t Extent>
constexpr Unsigned littleEndian(std::span<const std::uint8_t, Extent> bytes, std::size_t offset) {
    Unsigned value = 0;
    for (std::size_t i = sizeof(Unsigned); i > 0; --i) {
        // Small types are promoted to int by the shift, so the cast brings the result back to the
        // type's width.
        value = static_cast<Unsigned>((value << 8U) | bytes[offset + i - 1]);
    }
    return value;
}

// Each byte has a different value, so a wrong order or a skipped byte changes the result and fails
// the checks.
constexpr std::array<std::uint8_t, 8> kOrderProbe = {0x01, 0x02, 0x03, 0x04,
                                                     0x05, 0x06, 0x07, 0x08};
// For 16 bits the loop takes 02h first, shifts it up and adds 01h, which gives 0201h. The span is
// spelled out because template deduction does not convert a std::array.
static_assert(littleEndian<std::uint16_t>(std::span<const std::uint8_t, 8>(kOrderProbe), 0) ==
              0x0201);
static_assert(littleEndian<std::uint32_t>(std::span<const std::uint8_t, 8>(kOrderProbe), 0) ==
              0x04030201);
static_assert(littleEndian<std::uint64_t>(std::span<const std::uint8_t, 8>(kOrderProbe), 0) ==
              0x0807060504030201);

// A 128-bit log counter as two 64-bit halves, since standard C++ has no integer of that width.
struct Counter128 {
    std::uint64_t lo;
    std::uint64_t hi;
};

// The low half comes first on the wire: the counter at offset 32 has lo in bytes 32 to 39 and hi
// in bytes 40 to 47.
Counter128 counter(std::span<const std::uint8_t, kSmartLogSize> log, std::size_t offset) {
    return {littleEndian<std::uint64_t>(log, offset), littleEndian<std::uint64_t>(log, offset + 8)};
}

// Tests one bit of one byte, with index 0 the lowest; the index must stay within 0 to 7. For a
// wider field the offset names its first byte, which holds bits 0 to 7: a byte of 04h has bit 2
// set.
bool bit(std::span<const std::uint8_t, kIdentifyDataSize> data, std::size_t offset,
         unsigned index) {
    return ((static_cast<unsigned>(data[offset]) >> index) & 1U) != 0;
}

// Controllers pad identify texts with blanks or with NUL bytes.
std::string identifyText(std::span<const std::uint8_t, kIdentifyDataSize> data, std::size_t offset,
                         std::size_t length) {
    // The fields have a fixed width and need no terminator, so the length comes from the layout
    // and the text may fill the whole field.
    std::span<const std::uint8_t> field = data.subspan(offset, length);
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == 0) {
            // The cut has to come before the trimming, which removes white space but not NUL. It
            // also keeps stray bytes after the NUL out of the ASCII check, where a single one of
            // 80h or more would empty the whole text.
            field = field.first(i);
            break;
        }
    }
    return VellIOKitBridge::trimmedASCIIString(field);
}

}  // namespace

// Fills the decoded fields of an existing record and leaves its others alone, so the caller can
// set its status and error text separately. Values are copied as the controller gives them,
// without range checks or unit conversion.
void parseSmartLog(std::span<const std::uint8_t, kSmartLogSize> log, NVMeSmartLog& into) {
    into.criticalWarning = log[offsetof(SmartLogLayout, criticalWarning)];
    // The temperature stays in kelvin; 300 here is about 27 degrees Celsius.
    into.temperatureKelvin =
        littleEndian<std::uint16_t>(log, offsetof(SmartLogLayout, compositeTemperature));
    into.availableSpare = log[offsetof(SmartLogLayout, availableSpare)];
    into.availableSpareThreshold = log[offsetof(SmartLogLayout, availableSpareThreshold)];
    into.percentageUsed = log[offsetof(SmartLogLayout, percentageUsed)];

    // Splits one wire counter over the two fields that hold it. Each call below must pass the Lo
    // field before the Hi field, as both have the same type and the compiler would accept them
    // swapped.
    const auto set = [&log](std::size_t offset, std::uint64_t& lo, std::uint64_t& hi) {
        const Counter128 value = counter(log, offset);
        lo = value.lo;
        hi = value.hi;
    };
    set(offsetof(SmartLogLayout, dataUnitsRead), into.dataUnitsReadLo, into.dataUnitsReadHi);
    set(offsetof(SmartLogLayout, dataUnitsWritten), into.dataUnitsWrittenLo,
        into.dataUnitsWrittenHi);
    set(offsetof(SmartLogLayout, hostReadCommands), into.hostReadCommandsLo,
        into.hostReadCommandsHi);
    set(offsetof(SmartLogLayout, hostWriteCommands), into.hostWriteCommandsLo,
        into.hostWriteCommandsHi);
    set(offsetof(SmartLogLayout, controllerBusyTime), into.controllerBusyTimeLo,
        into.controllerBusyTimeHi);
    set(offsetof(SmartLogLayout, powerCycles), into.powerCyclesLo, into.powerCyclesHi);
    set(offsetof(SmartLogLayout, powerOnHours), into.powerOnHoursLo, into.powerOnHoursHi);
    set(offsetof(SmartLogLayout, unsafeShutdowns), into.unsafeShutdownsLo, into.unsafeShutdownsHi);
    set(offsetof(SmartLogLayout, mediaErrors), into.mediaErrorsLo, into.mediaErrorsHi);
    set(offsetof(SmartLogLayout, errorLogEntries), into.errorLogEntriesLo, into.errorLogEntriesHi);
    // The two times are 4-byte values, so they bypass the 128-bit helper, which would read on into
    // the bytes behind them.
    into.warningCompositeTempTime =
        littleEndian<std::uint32_t>(log, offsetof(SmartLogLayout, warningCompositeTempTime));
    into.criticalCompositeTempTime =
        littleEndian<std::uint32_t>(log, offsetof(SmartLogLayout, criticalCompositeTempTime));
}

// Decodes the fields that the disk record needs. There is no failure result: the input has a fixed
// size, and a text with bytes outside ASCII simply becomes empty. The caller must pass a buffer
// that was read successfully.
VellRawNVMeIdentifyData parseIdentifyData(std::span<const std::uint8_t, kIdentifyDataSize> data) {
    VellRawNVMeIdentifyData identify;
    identify.pciVendorID = littleEndian<std::uint16_t>(data, offsetof(IdentifyLayout, pciVendorID));
    identify.serialNumber = identifyText(data, offsetof(IdentifyLayout, serialNumber),
                                         sizeof(IdentifyLayout::serialNumber));
    identify.modelNumber = identifyText(data, offsetof(IdentifyLayout, modelNumber),
                                        sizeof(IdentifyLayout::modelNumber));
    identify.firmwareRevision = identifyText(data, offsetof(IdentifyLayout, firmwareRevision),
                                             sizeof(IdentifyLayout::firmwareRevision));
    // The bit numbers here and below are those noted beside the fields of IdentifyLayout; all of
    // them are below 8, so the first byte of each field is enough.
    identify.supportsTRIM = bit(data, offsetof(IdentifyLayout, optionalNVMCommands), 2);
    identify.supportsVolatileWriteCache =
        bit(data, offsetof(IdentifyLayout, volatileWriteCache), 0);
    identify.supportsFormatNVM = bit(data, offsetof(IdentifyLayout, optionalAdminCommands), 1);
    // A threshold of 0 is passed on as it is, so users of the value must treat it as not reported
    // and not as a limit of 0 kelvin.
    identify.warningCompositeTemperatureKelvin =
        littleEndian<std::uint16_t>(data, offsetof(IdentifyLayout, warningCompositeTemperature));
    identify.criticalCompositeTemperatureKelvin =
        littleEndian<std::uint16_t>(data, offsetof(IdentifyLayout, criticalCompositeTemperature));
    identify.numberOfNamespaces =
        littleEndian<std::uint32_t>(data, offsetof(IdentifyLayout, numberOfNamespaces));
    identify.supportsSelfTest = bit(data, offsetof(IdentifyLayout, optionalAdminCommands), 4);
    // The field stores one less than the number of entries: 0 means 1 entry and 255 means 256. The
    // sum is made in unsigned int, so it does not wrap to 0 at the top. readNVMeLogs sizes its
    // buffer from this value.
    identify.errorLogEntries = data[offsetof(IdentifyLayout, errorLogPageEntries)] + 1U;
    identify.extendedSelfTestMinutes =
        littleEndian<std::uint16_t>(data, offsetof(IdentifyLayout, extendedSelfTestTime));
    return identify;
}

}  // namespace korvane
