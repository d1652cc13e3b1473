#include "sync/settle.hpp"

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
    if (firstBytes.size() < kShortestHeader || fileSize < kShortestHeader)
        return HeaderVerdict::Incomplete;  // too early to tell
    const auto headerSize = static_cast<unsigned char>(firstBytes[0]);
    if (firstBytes.substr(8, 4) != ".FIT" || headerSize < kShortestHeader)
        return HeaderVerdict::NotFIT;
    const std::uint64_t dataSize = LittleEndian32(firstBytes, 4);
    // A ride has records; a data size of zero is a header not yet fixed up.
    if (dataSize == 0 || fileSize < headerSize + dataSize + kCRCSize)
        return HeaderVerdict::Incomplete;
    return HeaderVerdict::Complete;
}

std::chrono::milliseconds SettleWait(HeaderVerdict header, SettleTimes times) {
    return header == HeaderVerdict::Incomplete ? times.stale : times.settle;
}

bool IsSettled(HeaderVerdict header, std::chrono::milliseconds unchangedFor, SettleTimes times) {
    return unchangedFor >= SettleWait(header, times);
}

}  // namespace zorvelin::sync
