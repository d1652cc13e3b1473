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

// A complete file (or one that is no FIT file at all) is settled once unchanged for the
// settle time; an incomplete one once unchanged for the stale time.
bool IsSettled(HeaderVerdict header, std::chrono::milliseconds unchangedFor, SettleTimes times);

// How long after it was last seen to change a file with this header is looked at again.
std::chrono::milliseconds SettleWait(HeaderVerdict header, SettleTimes times);

}  // namespace zorvelin::sync
