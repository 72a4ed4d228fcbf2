// Not a test: runs the live Linux probe once and prints the ATA health record
// of every disk that has one as "key=value" lines, for scripts/vm-check-ata
// to compare with smartctl and between sources; and times the parts of an
// ATA read.
//
//   ata_vm_probe report                   the sources korvane-report uses (no reader)
//   ata_vm_probe app [LAUNCHER...]        the application's (the reader through pkexec,
//                                         or through the given launcher)
//   ata_vm_probe time NAME RUNS           milliseconds of: the udisks client's exchange,
//                                         the daemon's two calls alone, a direct read
//                                         of /dev/NAME
//   ata_vm_probe report-nologs            as report, without reading any disk's logs
//   ata_vm_probe selftest NAME TYPE       SmartSelftestStart TYPE (short, extended,
//                                         conveyance; abort: SmartSelftestAbort) through
//                                         udisks on /dev/NAME, polkit allowed to ask
// Each record also prints the disk's self-test and error logs, as read.
#include <systemd/sd-bus.h>
#include <time.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "platform/linux/linux_ata_health.h"
#include "platform/linux/linux_platform.h"

namespace {

void printRecord(const korvane::VellRawDiskSnapshot& disk) {
    const auto& r = *disk.ataSmart;
    std::printf("disk=%s\n", disk.bsdName.c_str());
    std::printf("source=%s\n", r.source.c_str());
    std::printf("ok=%d\n", r.ok ? 1 : 0);
    std::printf("asleep=%d\n", r.asleep ? 1 : 0);
    std::printf("errorMessage=%s\n", r.errorMessage.value_or("").c_str());
    std::printf("updatedAt=%s\n", r.updatedAt ? std::to_string(*r.updatedAt).c_str() : "none");
    std::printf("overallFailing=%s\n", r.overallFailing ? (*r.overallFailing ? "1" : "0") : "none");
    if (r.identify) {
        std::printf("identify.model=%s\n", r.identify->modelNumber.c_str());
        std::printf("identify.serial=%s\n", r.identify->serialNumber.c_str());
        std::printf("identify.firmware=%s\n", r.identify->firmwareRevision.c_str());
    } else {
        std::printf("identify=none\n");
    }
    if (r.udisksTemperatureKelvin) {
        std::printf("udisks.temperatureKelvin=%.2f\n", *r.udisksTemperatureKelvin);
    }
    if (r.udisksPowerOnSeconds) {
        std::printf("udisks.powerOnSeconds=%" PRIu64 "\n", *r.udisksPowerOnSeconds);
    }
    for (const auto& a : r.attributes) {
        std::printf(
            "attribute.%u=%u %u %s %s\n", a.id, a.current, a.worst,
            a.threshold ? std::to_string(*a.threshold).c_str() : "-",
            a.raw ? std::to_string(*a.raw).c_str()
                  : (a.interpreted ? "pretty:" + std::to_string(*a.interpreted) : "-").c_str());
    }
}

// "selftest.1=KIND_CODE RESULT_CODE HOURS LBA|-" newest first, and the
// error entries "error.N=NUMBER HOURS|- LBA|- STATUS|-".
void printLogs(const korvane::VellRawDiskLogs& logs) {
    if (const auto& tests = logs.selfTests) {
        std::printf("selftests.address=%u\n", tests->logAddress);
        std::printf("selftests.problem=%s\n", tests->problem.value_or("").c_str());
        std::printf("selftests.count=%zu\n", tests->entries.size());
        std::size_t i = 0;
        for (const auto& e : tests->entries) {
            std::printf("selftest.%zu=%u %u %s %s\n", ++i, e.kindCode, e.resultCode,
                        e.powerOnHours ? std::to_string(*e.powerOnHours).c_str() : "-",
                        e.failingLba ? std::to_string(*e.failingLba).c_str() : "-");
        }
        if (tests->running) {
            std::printf("selftests.running=%d\n", tests->running->percentComplete.value_or(-1));
        }
    }
    if (const auto& errors = logs.errors) {
        std::printf("errors.address=%u\n", errors->logAddress);
        std::printf("errors.problem=%s\n", errors->problem.value_or("").c_str());
        std::printf("errors.total=%s\n",
                    errors->count ? std::to_string(*errors->count).c_str() : "-");
        std::printf("errors.count=%zu\n", errors->entries.size());
        std::size_t i = 0;
        for (const auto& e : errors->entries) {
            std::printf("error.%zu=%llu %s %s %s\n", ++i, static_cast<unsigned long long>(e.number),
                        e.powerOnHours ? std::to_string(*e.powerOnHours).c_str() : "-",
                        e.lba ? std::to_string(*e.lba).c_str() : "-",
                        e.status ? std::to_string(*e.status).c_str() : "-");
        }
    }
}

int probe(korvane::LinuxPlatformOptions options) {
    int disks = 0;
    for (const auto& disk : korvane::makeLinuxProbe(std::move(options))().value_or(
             std::vector<korvane::VellRawDiskSnapshot>{})) {
        if (disk.ataSmart) {
            printRecord(disk);
            if (disk.ataSmart->logs) {
                printLogs(*disk.ataSmart->logs);
            }
            ++disks;
        } else if (disk.nvmeSmart) {
            std::printf("disk=%s\nsource=nvme\nok=%d\n", disk.bsdName.c_str(),
                        disk.nvmeSmart->ok ? 1 : 0);
            if (disk.nvmeSmart->logs) {
                printLogs(*disk.nvmeSmart->logs);
            }
        }
    }
    std::printf("records=%d\n", disks);
    return 0;
}

template <typename F>
double millisecondsOf(int runs, F f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        f();
    }
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / runs;
}

int timeParts(const std::string& name, int runs) {
    using korvane::linux_platform::UDisksClient;
    // The connection alone: authentication, Hello and one round trip to the
    // bus daemon (not to udisks).
    std::printf("bus.connectAndPing.ms=%.3f\n", millisecondsOf(runs, [] {
                    sd_bus* bus = nullptr;
                    if (sd_bus_open_system(&bus) >= 0) {
                        sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                           "");
                    }
                    sd_bus_flush_close_unref(bus);
                }));
    // The client's whole exchange: connecting, GetManagedObjects and the
    // attributes of every drive udisks has read, decoded.
    std::string drive;
    std::printf("udisks.exchange.ms=%.3f\n", millisecondsOf(runs, [&] {
                    UDisksClient client;
                    const auto& objects = client.objects();
                    if (objects.ok()) {
                        const auto it = objects.value->driveOfDevice.find(name);
                        drive = it == objects.value->driveOfDevice.end() ? "" : it->second;
                    }
                }));
    // The daemon's part: each call's round trip on an open connection, its
    // answer not decoded.
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) >= 0) {
        std::printf("udisks.managedObjectsCall.ms=%.3f\n", millisecondsOf(runs, [&] {
                        sd_bus_message* reply = nullptr;
                        sd_bus_call_method(bus, "org.freedesktop.UDisks2",
                                           "/org/freedesktop/UDisks2",
                                           "org.freedesktop.DBus.ObjectManager",
                                           "GetManagedObjects", nullptr, &reply, "");
                        sd_bus_message_unref(reply);
                    }));
        if (!drive.empty()) {
            std::printf("udisks.smartAttributesCall.ms=%.3f\n", millisecondsOf(runs, [&] {
                            sd_bus_message* reply = nullptr;
                            sd_bus_call_method(bus, "org.freedesktop.UDisks2", drive.c_str(),
                                               "org.freedesktop.UDisks2.Drive.Ata",
                                               "SmartGetAttributes", nullptr, &reply, "a{sv}", 0);
                            sd_bus_message_unref(reply);
                        }));
        }
    }
    sd_bus_flush_close_unref(bus);
    std::printf("direct.read.ms=%.3f\n",
                millisecondsOf(runs, [&] { korvane::readAtaDirect("/dev/" + name); }));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    korvane::LinuxPlatformOptions options;
    if (mode == "report" || mode == "report-nologs") {
        options.nvmeHelper.reset();
        options.readLogs = mode == "report";
        return probe(std::move(options));
    }
    if (mode == "selftest" && argc == 4) {
        const std::string type = argv[3];
        const auto result = korvane::linux_platform::requestSelfTest(
            argv[2], type == "abort" ? std::nullopt : std::optional<std::string>(type), {},
            std::chrono::seconds(120));
        static constexpr const char* kOutcomes[] = {"done", "notAuthorized", "noAgent", "noDrive",
                                                    "failed"};
        std::printf("outcome=%s\ndetail=%s\n", kOutcomes[static_cast<int>(result.outcome)],
                    result.detail.c_str());
        return result.outcome == korvane::linux_platform::UDisksSelfTestOutcome::done ? 0 : 1;
    }
    if (mode == "app") {
        if (argc > 2) {
            options.nvmeHelper->launcher.assign(argv + 2, argv + argc);
        }
        return probe(std::move(options));
    }
    if (mode == "time" && argc == 4) {
        return timeParts(argv[2], std::stoi(argv[3]));
    }
    std::fprintf(stderr,
                 "usage: ata_vm_probe report | report-nologs | app [LAUNCHER...] | time NAME RUNS "
                 "| selftest NAME short|extended|conveyance|abort\n");
    return 2;
}
