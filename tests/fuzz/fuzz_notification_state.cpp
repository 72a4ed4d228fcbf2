// The notification state file and the rules over arbitrary bytes: the first
// part of the input is the file's text, the rest a run of refreshes
// (readings of a few disks, service answers that come or fail, actions,
// retries). Beyond "no crash": what is written reads back as itself, and the
// state never holds more disks than the rules keep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "store/disk_notifications.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using namespace korvane;

using fuzzing::Input;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The file's text ends at the first 0 byte; the script follows.
    std::size_t split = 0;
    while (split < size && data[split] != 0) {
        ++split;
    }
    const std::string_view text(reinterpret_cast<const char*>(data), split);
    NotificationState state = decodeNotificationState(text);
    check(state.disks.size() <= NotificationRules::kMaxDisks);
    const std::string encoded = encodeNotificationState(state);
    check(encodeNotificationState(decodeNotificationState(encoded)) == encoded);

    Input in{data, size, split + 1};
    MonotonicTime now{};
    // Within the years the wall clock's nanoseconds reach, as the system clock is.
    WallTime wall = WallTime{} + std::chrono::seconds(in.wide() % (std::uint64_t{1} << 32));
    std::uint32_t lastID = 0;
    constexpr StatusSeverity kSeverities[] = {StatusSeverity::good, StatusSeverity::caution,
                                              StatusSeverity::bad, StatusSeverity::unknown};
    while (!in.done()) {
        const auto step = std::chrono::seconds(in.next() * in.next());
        now += step;
        wall += step;
        std::vector<DiskReading> readings;
        for (std::uint8_t n = in.next() % 4; n > 0; --n) {
            DiskReading reading;
            reading.key = "serial:S" + std::to_string(in.next() % 5);
            reading.diskID = "nvme" + std::to_string(in.next() % 3) + "n1";
            reading.severity = kSeverities[in.next() % 4];
            reading.evidence.criticalWarning = in.next();
            reading.evidence.mediaErrors = in.wide();
            if (in.next() % 2 == 0) {
                reading.temperatureCelsius = static_cast<int>(in.next()) - 60;
            }
            if (in.next() % 3 == 0) {
                reading.criticalTemperatureCelsius = static_cast<int>(in.next());
            }
            readings.push_back(reading);
        }
        const std::string session = in.next() % 8 == 0 ? "boot-b" : "boot-a";
        const bool answers = in.next() % 3 != 0;
        const auto requests = in.next() % 16 == 0
                                  ? retryUndelivered(state)
                                  : applyReadings(state, readings, RuleClock{now, wall},
                                                  static_cast<std::int8_t>(in.next()), session);
        for (const auto& request : requests) {
            if (request.kind != NotificationRequest::Kind::show) {
                continue;
            }
            if (answers) {
                notificationShown(state, request.key, request.topic, ++lastID);
            } else {
                notificationFailed(state, request.key, request.topic);
            }
        }
        switch (in.next() % 8) {
            case 0:
                acknowledgeNotification(state, in.next() % (lastID + 2));
                break;
            case 1:
                notificationClosed(state, in.next() % (lastID + 2));
                break;
            case 2:
                closeAllNotifications(state);
                break;
            default:
                break;
        }
        check(state.disks.size() <= NotificationRules::kMaxDisks);
    }
    const std::string written = encodeNotificationState(state);
    check(encodeNotificationState(decodeNotificationState(written)) == written);
    return 0;
}
