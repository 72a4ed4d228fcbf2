#include "model/disk_logs.h"

namespace korvane {

std::string_view rawValue(SelfTestKind kind) {
    switch (kind) {
        case SelfTestKind::offline:
            return "offline";
        case SelfTestKind::shortTest:
            return "short";
        case SelfTestKind::extended:
            return "extended";
        case SelfTestKind::conveyance:
            return "conveyance";
        case SelfTestKind::selective:
            return "selective";
        case SelfTestKind::vendorSpecific:
            return "vendor";
        case SelfTestKind::unknown:
            break;
    }
    return "unknown";
}

std::string_view rawValue(SelfTestResult result) {
    switch (result) {
        case SelfTestResult::passed:
            return "passed";
        case SelfTestResult::aborted:
            return "aborted";
        case SelfTestResult::interrupted:
            return "interrupted";
        case SelfTestResult::failed:
            return "failed";
        case SelfTestResult::inProgress:
            return "inProgress";
        case SelfTestResult::unknown:
            break;
    }
    return "unknown";
}

SelfTestResult selfTestResult(LogProtocol protocol, std::uint8_t code) {
    if (protocol == LogProtocol::nvme) {
        // 0h no error; 1h aborted by a Device Self-test command; 2h-4h, 8h,
        // 9h ended by a reset, a namespace removal, a format, an unknown
        // cause or a sanitize; 5h-7h a fatal error or failed segments.
        switch (code) {
            case 0x0:
                return SelfTestResult::passed;
            case 0x1:
                return SelfTestResult::aborted;
            case 0x2:
            case 0x3:
            case 0x4:
            case 0x8:
            case 0x9:
                return SelfTestResult::interrupted;
            case 0x5:
            case 0x6:
            case 0x7:
                return SelfTestResult::failed;
            default:
                return SelfTestResult::unknown;
        }
    }
    // ATA status nibble: 0 no error, 1 aborted by the host, 2 interrupted by
    // a reset, 3 fatal or unknown error, 4-8 an element failed (unknown,
    // electrical, servo/seek, read, handling damage), Fh under way.
    if (code == 0x0) {
        return SelfTestResult::passed;
    }
    if (code == 0x1) {
        return SelfTestResult::aborted;
    }
    if (code == 0x2) {
        return SelfTestResult::interrupted;
    }
    if (code >= 0x3 && code <= 0x8) {
        return SelfTestResult::failed;
    }
    if (code == 0xF) {
        return SelfTestResult::inProgress;
    }
    return SelfTestResult::unknown;
}

SelfTestKind selfTestKind(LogProtocol protocol, std::uint8_t code) {
    if (protocol == LogProtocol::nvme) {
        switch (code) {
            case 0x1:
                return SelfTestKind::shortTest;
            case 0x2:
                return SelfTestKind::extended;
            case 0xE:
                return SelfTestKind::vendorSpecific;
            default:
                return SelfTestKind::unknown;
        }
    }
    // The SMART EXECUTE OFF-LINE IMMEDIATE subcommand: 0 off-line, 1-4
    // short, extended, conveyance, selective in off-line mode, 81h-84h the
    // same in captive mode; 40h-7Eh and 90h-FFh vendor specific.
    switch (code & 0x7F) {
        case 0x00:
            return code == 0 ? SelfTestKind::offline : SelfTestKind::unknown;
        case 0x01:
            return SelfTestKind::shortTest;
        case 0x02:
            return SelfTestKind::extended;
        case 0x03:
            return SelfTestKind::conveyance;
        case 0x04:
            return SelfTestKind::selective;
        default:
            break;
    }
    if ((code >= 0x40 && code <= 0x7E) || code >= 0x90) {
        return SelfTestKind::vendorSpecific;
    }
    return SelfTestKind::unknown;
}

const SelfTestEntry* DiskSelfTests::lastResult() const {
    if (log && !log->problem) {
        for (const SelfTestEntry& entry : log->entries) {
            if (entry.result != SelfTestResult::inProgress) {
                return &entry;
            }
        }
        return nullptr;
    }
    // The status byte's 0 (udisks' "success") also means "none has run": no
    // result to go by.
    if (lastStatus && lastStatus->result != SelfTestResult::inProgress &&
        lastStatus->result != SelfTestResult::passed) {
        return &*lastStatus;
    }
    return nullptr;
}

}  // namespace korvane
