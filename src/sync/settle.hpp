#pragma once
// When a ride's file has stopped being written. A recorder writes the FIT header first and
// fixes its data size and the closing CRC up at the end, so a file is complete when the data
// size its header declares, plus the header and the two CRC bytes, fits within the file. A
// completed file must also have kept its size and modification time for a short while, in
// case something still writes to it. A file that never becomes complete (a recorder that
// crashed) is taken as it is once it has not changed for a long while, so nothing waits for
// ever.
//
// Only what the engine itself saw counts, on its own steady clock: a file's modification time
// against the wall clock proves nothing while either clock may be wrong (a shared folder, a
// clock set an hour ahead), so it never shortens the wait of a file seen changing. It serves
// one case alone: a file first seen unchanged with a modification time older than the long
// wait (a recorder that crashed before this run) needs only the settle time.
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
    // The engine has seen the file change (its size or modification time) since it first
    // saw it.
    bool seenChanging = false;
    // When the engine first saw the file, its modification time was older than the long wait
    // and not in the future.
    bool oldAtFirstSight = false;
};

struct SettleDecision {
    bool settled;
    std::chrono::milliseconds lookAgainIn;  // when it may have settled; zero once it has
    bool operator==(const SettleDecision&) const = default;
};

// A complete file (or one that is no FIT file at all) is settled once seen unchanged for the
// settle time, an incomplete one once seen unchanged for the stale time, or for the settle
// time when it is a file from the past never seen changing.
SettleDecision DecideSettle(const SettleFacts& facts, SettleTimes times);

// Whether a file whose modification time is `modified` counts as from the past at `now`:
// older than `stale`, and not in the future.
bool FromThePast(std::chrono::system_clock::time_point modified,
                 std::chrono::system_clock::time_point now, std::chrono::milliseconds stale);

}  // namespace zorvelin::sync
