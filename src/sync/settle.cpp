#include "sync/settle.hpp"

#include <algorithm>

namespace zorvelin::sync {
namespace {

std::uint32_t LittleEndian32(std::string_view b, std::size_t at) {
    auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i]));
    };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

}  // namespace

HeaderVerdict JudgeHeader(std::string_view firstBytes, std::uint64_t fileSize) {
    constexpr std::size_t kShortestHeader = 12;
    constexpr std::uint64_t kCRCSize = 2;
    constexpr std::string_view kMark = ".FIT";  // bytes 8 to 11
    // Whatever is there already must fit a FIT header: its size first (12 or more), the mark.
    if (!firstBytes.empty() && static_cast<unsigned char>(firstBytes[0]) < kShortestHeader)
        return HeaderVerdict::NotFIT;
    for (std::size_t i = 8; i < 12 && i < firstBytes.size(); ++i) {
        if (firstBytes[i] != kMark[i - 8])
            return HeaderVerdict::NotFIT;
    }
    if (firstBytes.size() < kShortestHeader || fileSize < kShortestHeader)
        return HeaderVerdict::Incomplete;  // too early to tell
    const auto headerSize = static_cast<unsigned char>(firstBytes[0]);
    const std::uint64_t dataSize = LittleEndian32(firstBytes, 4);
    // A ride has records; a data size of zero is a header not yet fixed up.
    if (dataSize == 0 || fileSize < headerSize + dataSize + kCRCSize)
        return HeaderVerdict::Incomplete;
    return HeaderVerdict::Complete;
}

SettleDecision DecideSettle(const SettleFacts& facts, SettleTimes times) {
    auto wait = facts.header == HeaderVerdict::Incomplete ? times.stale : times.settle;
    if (facts.oldAtFirstSight && !facts.seenChanging)
        wait = std::min(wait, times.settle);
    if (facts.seenUnchanged >= wait)
        return {true, std::chrono::milliseconds::zero()};
    return {false, wait - facts.seenUnchanged};
}

bool FromThePast(std::chrono::system_clock::time_point modified,
                 std::chrono::system_clock::time_point now, std::chrono::milliseconds stale) {
    return modified <= now && now - modified >= stale;
}

}  // namespace zorvelin::sync
