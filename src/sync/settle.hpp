#pragma once
// When a ride's file has stopped being written. A recorder writes the FIT header first and
// fixes its data size and the closing CRC up at the end, so a file is complete when the data
// size its header declares, plus the header and the two CRC bytes, fits within the file. A
// completed file must also have kept its size and modification time for a short while, in
// case something still writes to it. A file that never becomes complete (a recorder that
// crashed) is taken as it is once it has not changed for a long while, so nothing waits for
// ever.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvelin::sync {

// What a file's first bytes say, given its whole size.
enum class HeaderVerdict {
    Complete,    // a FIT header whose declared data and CRC fit in the file
    Incomplete,  // a FIT header (or too few bytes to tell) with data still to come
    NotFIT,      // the bytes are not a FIT header, however long the file grows
};

// The header is at most 14 bytes; `firstBytes` holds up to that many bytes of the file.
HeaderVerdict JudgeHeader(std::string_view firstBytes, std::uint64_t fileSize);

struct SettleTimes {
    std::chrono::milliseconds settle;  // unchanged this long after it looks complete
    std::chrono::milliseconds stale;   // unchanged this long: taken whatever its header says
};

struct SettleFacts {
    HeaderVerdict header;
    // Since the engine first saw the file with its present size and modification time.
    std::chrono::milliseconds seenUnchanged;
    // Since the file's modification time; none when that time is in the future (a clock
    // that was wrong), which proves nothing.
    std::optional<std::chrono::milliseconds> modifiedAgo;
};

struct SettleDecision {
    bool settled;
    std::chrono::milliseconds lookAgainIn;  // when it may have settled; zero once it has
    bool operator==(const SettleDecision&) const = default;
};

// A complete file (or one that is no FIT file at all) is settled once unchanged for the
// settle time, an incomplete one once unchanged for the stale time. A file has been unchanged
// at least since its modification time: a ride from the past is settled at first sight.
SettleDecision DecideSettle(const SettleFacts& facts, SettleTimes times);

}  // namespace zorvelin::sync
