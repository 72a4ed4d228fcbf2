// The decoding of udisks' answers on arbitrary D-Bus values: the bytes build
// a tree of values (containers nested up to a depth, texts often the names
// udisks uses), which is decoded as a GetManagedObjects and as a
// SmartGetAttributes answer. Beyond "no crash": every mapped device is a
// plain name and every attribute number is 1 to 255.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/udisks_client.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using korvane::linux_platform::BusValue;

using korvane::fuzzing::Input;

// Bytes drawn at random would almost never spell names this long, so text() hands them out whole.
const char* const kWords[] = {"org.freedesktop.UDisks2.Block",
                              "org.freedesktop.UDisks2.Drive",
                              "org.freedesktop.UDisks2.Drive.Ata",
                              "Device",
                              "Drive",
                              "ConnectionBus",
                              "SmartSupported",
                              "SmartEnabled",
                              "SmartFailing",
                              "SmartUpdated",
                              "SmartPowerOnSeconds",
                              "SmartTemperature",
                              "SmartNumAttributesFailing",
                              "SmartNumAttributesFailedInThePast",
                              "SmartNumBadSectors",
                              "SmartSelftestStatus",
                              "/org/freedesktop/UDisks2/drives/A",
                              "/",
                              "usb"};

std::string text(Input& in) {
    const std::uint8_t pick = in.next();
    // Two pick values map to each of the 19 words: 0 and 1 give the first, 36 and 37 give "usb".
    // From 38 on, the text is built from raw bytes, so a new word needs no change here.
    if (pick < 2 * std::size(kWords)) {
        return kWords[pick / 2];
    }
    std::string s;
    // The length runs from 0 to 15, and the bytes may be NUL or invalid UTF-8.
    for (std::uint8_t n = in.next() % 16; n > 0; --n) {
        s += static_cast<char>(in.next());
    }
    return s;
}

BusValue value(Input& in, int depth) {
    // 'a' and 'e' stand twice, which doubles their chance among the 17 letters. The "- 1" keeps
    // the string's closing NUL out of the draw.
    static constexpr char kTypes[] = "ybnqiuxtdsoaaeevr";
    char type = kTypes[in.next() % (sizeof kTypes - 1)];
    // From depth 8 on, containers turn into texts. A dict entry or variant builds its children
    // without looking at how much input is left, so this is what ends their recursion.
    if (depth >= 8 && (type == 'a' || type == 'e' || type == 'v' || type == 'r')) {
        type = 's';
    }
    switch (type) {
        case 'y':
            return BusValue::makeUnsigned('y', in.next());
        case 'b':
            return BusValue::makeBool(in.next() & 1);
        case 'n':
        case 'i':
        case 'x':
            return BusValue::makeSigned(type, static_cast<std::int64_t>(in.wide()));
        case 'q':
        case 'u':
        case 't':
            return BusValue::makeUnsigned(type, in.wide());
        case 'd': {
            const std::uint64_t bits = in.wide();
            double d = 0;
            static_assert(sizeof d == sizeof bits);
            // The bits are copied, not converted, so NaN and the infinities turn up too.
            __builtin_memcpy(&d, &bits, sizeof d);
            return BusValue::makeDouble(d);
        }
        case 's':
        case 'o':
            return BusValue::makeText(type, text(in));
        case 'e':
            // A braced list is evaluated left to right, so the key takes its bytes before the
            // value and the same input gives the same tree.
            return BusValue::makeContainer('e', {value(in, depth + 1), value(in, depth + 1)});
        case 'v':
            return BusValue::makeVariant(value(in, depth + 1));
        default: {
            std::vector<BusValue> items;
            // Arrays and structs take up to nine items, fewer once the input runs out. An array's
            // items may differ in type here.
            for (std::uint8_t n = in.next() % 10; n > 0 && in.at < in.size; --n) {
                items.push_back(value(in, depth + 1));
            }
            return BusValue::makeContainer(type, std::move(items));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    std::vector<BusValue> body;
    // Empty input leaves the body empty, and both decoders have to cope with that as well.
    while (in.at < in.size && body.size() < 3) {
        body.push_back(value(in, 0));
    }
    if (const auto objects = korvane::linux_platform::decodeManagedObjects(body)) {
        for (const auto& [name, drive] : objects->driveOfDevice) {
            // "/" is a valid D-Bus path that names no drive, so a device must not be mapped to it.
            if (name.empty() || name.find('/') != std::string::npos || drive == "/") {
                std::abort();
            }
        }
    }
    if (const auto attributes = korvane::linux_platform::decodeSmartAttributes(body)) {
        for (const auto& attribute : *attributes) {
            // A unit of 0 must come without a pretty value.
            if (attribute.id == 0 || (attribute.prettyUnit == 0 && attribute.pretty)) {
                std::abort();
            }
        }
    }
    return 0;
}
