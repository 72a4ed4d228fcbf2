/*
 * Decodes sd-bus message bodies into trees of BusValue and gives type-checked access to what was
 * read. Both public readers go through readOne, which peeks at the next type code and then reads a
 * basic value or hands a container to readContents, which calls readOne again for the elements.
 * The message's read position is the state they share, so values come out in message order, and a
 * failure can leave the position inside a container. The accessors work on the finished tree and
 * answer with nothing or a null pointer when the type does not match.
 */
#include "platform/linux/bus_value.h"

#include "platform/linux/sd_bus_calls.h"

#include <cerrno>
#include <limits>

namespace korvane::linux_platform {

BusValue BusValue::makeSigned(char type, std::int64_t value) {
    BusValue v;
    v.type = type;
    v.integer = value;
    return v;
}

// Keeps the full value in unsignedBits and copies it to integer only when it fits. For 2^63
// integer stays 0, so integer alone cannot tell a large value from a real zero; asSigned tests
// unsignedBits for that reason.
BusValue BusValue::makeUnsigned(char type, std::uint64_t value) {
    BusValue v;
    v.type = type;
    v.unsignedBits = value;
    v.integer = value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                    ? static_cast<std::int64_t>(value)
                    : 0;
    return v;
}

BusValue BusValue::makeDouble(double value) {
    BusValue v;
    v.type = 'd';
    v.real = value;
    return v;
}

BusValue BusValue::makeText(char type, std::string value) {
    BusValue v;
    v.type = type;
    v.text = std::move(value);
    return v;
}

BusValue BusValue::makeContainer(char type, std::vector<BusValue> items) {
    BusValue v;
    v.type = type;
    v.items = std::move(items);
    return v;
}

// Goes down in a loop, so nested variants cost no call depth. A variant without exactly one item
// is returned as it is. The reference points into this value and lives no longer than it does.
const BusValue& BusValue::unwrapped() const {
    const BusValue* v = this;
    while (v->type == 'v' && v->items.size() == 1) {
        v = &v->items.front();
    }
    return *v;
}

namespace {

// 'b' and 'h' also keep their number in integer but belong to neither group, so a boolean or a
// descriptor is not taken for a plain number.
bool isSignedType(char type) {
    return type == 'n' || type == 'i' || type == 'x';
}
bool isUnsignedType(char type) {
    return type == 'y' || type == 'q' || type == 'u' || type == 't';
}

}  // namespace

std::optional<std::int64_t> BusValue::asSigned() const {
    if (isSignedType(type)) {
        return integer;
    }
    if (isUnsignedType(type) &&
        unsignedBits <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(unsignedBits);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> BusValue::asUnsigned() const {
    if (isUnsignedType(type)) {
        return unsignedBits;
    }
    // A negative value has to be refused before the cast: -1 would turn into 18446744073709551615.
    if (isSignedType(type) && integer >= 0) {
        return static_cast<std::uint64_t>(integer);
    }
    return std::nullopt;
}

std::optional<bool> BusValue::asBool() const {
    if (type != 'b') {
        return std::nullopt;
    }
    return integer != 0;
}

// Integers beyond 2^53 in size may be rounded, since a double cannot hold each of them exactly.
std::optional<double> BusValue::asDouble() const {
    if (type == 'd') {
        return real;
    }
    if (isSignedType(type)) {
        return static_cast<double>(integer);
    }
    if (isUnsignedType(type)) {
        return static_cast<double>(unsignedBits);
    }
    return std::nullopt;
}

// A signature ('g') is kept in text too but is not handed out here. The pointer is into this
// value.
const std::string* BusValue::asText() const {
    return type == 's' || type == 'o' ? &text : nullptr;
}

const BusValue* BusValue::entryKey() const {
    return type == 'e' && items.size() == 2 ? &items[0] : nullptr;
}

const BusValue* BusValue::entryValue() const {
    return type == 'e' && items.size() == 2 ? &items[1] : nullptr;
}

// The bytes 47, 97, 0, 98 give "/a": the loop stops at the NUL, so later items are not even
// checked for their type. An empty array gives an empty string whatever its element type, because
// that type is not stored.
std::optional<std::string> BusValue::asByteString() const {
    if (type != 'a') {
        return std::nullopt;
    }
    std::string out;
    for (const BusValue& item : items) {
        if (item.type != 'y') {
            return std::nullopt;
        }
        if (item.unsignedBits == 0) {
            break;
        }
        out += static_cast<char>(item.unsignedBits);
    }
    return out;
}

namespace {

int readOne(const SdBus& sd, sd_bus_message* message, BusValue& value);

// T must have exactly the width sd-bus writes for the type code, since the call stores through an
// untyped pointer. The value is built even when the read failed, so the caller has to test the
// returned code first.
template <typename T, typename Make>
int readBasic(const SdBus& sd, sd_bus_message* message, char type, BusValue& value, Make make) {
    T read{};
    const int r = sd.sd_bus_message_read_basic(message, type, &read);
    value = make(type, read);
    return r;
}

int readContents(const SdBus& sd, sd_bus_message* message, char type, const char* contents,
                 BusValue& value) {
    if (type == 'a' && contents != nullptr && std::string_view(contents) == "y") {
        // Taken whole: element by element, sd-bus spends a call on each byte.
        const void* data = nullptr;
        std::size_t size = 0;
        const int r = sd.sd_bus_message_read_array(message, 'y', &data, &size);
        if (r < 0) {
            return r;
        }
        // The bytes lie in memory owned by the message, so they are copied into items.
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        value.items.reserve(size);
        for (std::size_t i = 0; i < size; ++i) {
            value.items.push_back(BusValue::makeUnsigned('y', bytes[i]));
        }
        return 0;
    }
    int r = sd.sd_bus_message_enter_container(message, type, contents);
    if (r < 0) {
        return r;
    }
    for (;;) {
        // With 0 the question is about the container just entered; readBusValues passes 1 to ask
        // about the whole message.
        r = sd.sd_bus_message_at_end(message, 0);
        if (r < 0) {
            return r;
        }
        if (r > 0) {
            break;
        }
        BusValue item;
        r = readOne(sd, message, item);
        if (r < 0) {
            return r;
        }
        value.items.push_back(std::move(item));
    }
    return sd.sd_bus_message_exit_container(message);
}

int readOne(const SdBus& sd, sd_bus_message* message, BusValue& value) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd.sd_bus_message_peek_type(message, &type, &contents);
    if (r < 0) {
        return r;
    }
    // No value left is an error here, because callers ask only when they expect one; readBusValue
    // on a finished body therefore returns -EBADMSG.
    if (r == 0) {
        return -EBADMSG;
    }
    // readContents only appends items, so a container's type is set here and value should arrive
    // freshly made.
    value.type = type;
    switch (type) {
        case 'a':
        case 'v':
        case 'r':
        case 'e':
            return readContents(sd, message, type, contents, value);
        case 'y':
            return readBasic<std::uint8_t>(sd, message, type, value, &BusValue::makeUnsigned);
        case 'b':
            // D-Bus booleans travel as 32-bit integers.
            return readBasic<int>(sd, message, type, value,
                                  [](char, int v) { return BusValue::makeBool(v != 0); });
        case 'n':
            return readBasic<std::int16_t>(sd, message, type, value, &BusValue::makeSigned);
        case 'q':
            return readBasic<std::uint16_t>(sd, message, type, value, &BusValue::makeUnsigned);
        case 'i':
            return readBasic<std::int32_t>(sd, message, type, value, &BusValue::makeSigned);
        case 'u':
            return readBasic<std::uint32_t>(sd, message, type, value, &BusValue::makeUnsigned);
        case 'x':
            return readBasic<std::int64_t>(sd, message, type, value, &BusValue::makeSigned);
        case 't':
            return readBasic<std::uint64_t>(sd, message, type, value, &BusValue::makeUnsigned);
        case 'h':
            // A passed descriptor is not kept; sd-bus closes it with the message.
            return readBasic<int>(sd, message, type, value, &BusValue::makeSigned);
        case 'd':
            return readBasic<double>(sd, message, type, value,
                                     [](char, double v) { return BusValue::makeDouble(v); });
        case 's':
        case 'o':
        case 'g': {
            const char* v = nullptr;
            r = sd.sd_bus_message_read_basic(message, type, &v);
            // The characters belong to the message and are copied; a failed read leaves the
            // pointer null, which becomes empty text.
            value = BusValue::makeText(type, v != nullptr ? v : "");
            return r;
        }
        default:
            return -EBADMSG;
    }
}

}  // namespace

int readBusValue(const SdBus& sd, sd_bus_message* message, BusValue& value) {
    const int r = readOne(sd, message, value);
    return r < 0 ? r : 0;
}

// Appends to values, so what was read before a failure stays there beside the negative result.
int readBusValues(const SdBus& sd, sd_bus_message* message, std::vector<BusValue>& values) {
    for (;;) {
        const int end = sd.sd_bus_message_at_end(message, 1);
        if (end < 0) {
            return end;
        }
        if (end > 0) {
            return 0;
        }
        BusValue value;
        const int r = readOne(sd, message, value);
        if (r < 0) {
            return r;
        }
        values.push_back(std::move(value));
    }
}

}  // namespace korvane::linux_platform
