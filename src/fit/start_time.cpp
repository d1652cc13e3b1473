/*
 * Finds when a ride began by walking the messages of a FIT file and keeping the smallest
 * timestamps seen. Definition messages become plans, one for each of the 16 local types, and later
 * data messages are skipped or read through the plan their header byte selects. A definition must
 * therefore come before its data, and a new one for the same local type replaces the old. Three
 * running minimums are collected along the way, and one is picked only after the walk ends.
 */
#include "fit/start_time.hpp"

#include <algorithm>
#include <string>

#include "fit/fit.hpp"
#include "fit/paths.hpp"
#include "platform/paths.hpp"

namespace zorvelin::fit {

namespace {

constexpr std::uint16_t kSession = 18;
constexpr std::uint16_t kLap = 19;
constexpr std::uint16_t kRecord = 20;
constexpr std::uint8_t kStartTimeField = 2;
constexpr std::uint8_t kTimestampField = 253;

std::uint32_t readU32(const unsigned char* p, bool big) {
    if (big) {
        // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would
        // not fit a signed int.
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
               (std::uint32_t{p[2]} << 8) | p[3];
    }
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
           p[0];
}

}  // namespace

std::optional<std::uint32_t> earliest::get() const {
    // The marker is 64 bits wide, so even 0xFFFFFFFF added as a value stays distinct from nothing
    // added.
    if (value_ == kNone)
        return std::nullopt;
    return static_cast<std::uint32_t>(value_);
}

void parser::take(const messagePlan& plan, const unsigned char* message) {
    if (plan.timestampAt < 0 && plan.startTimeAt < 0)
        return;
    std::optional<std::uint32_t> timestamp;
    if (plan.timestampAt >= 0) {
        timestamp = readU32(message + plan.timestampAt, plan.big);
        timestamps.add(*timestamp);
    }
    if (plan.role == messagePlan::kind::record) {
        if (timestamp)
            records.add(*timestamp);
    } else if (plan.role == messagePlan::kind::sessionOrLap) {
        // The message's own timestamp stands in only when its definition has no usable start-time
        // field.
        if (plan.startTimeAt >= 0) {
            starts.add(readU32(message + plan.startTimeAt, plan.big));
        } else if (timestamp) {
            starts.add(*timestamp);
        }
    }
}

std::optional<std::uint32_t> parser::startTime() const {
    // The order ranks the sources, not the times: with a record at 1000 and a lap start at 990,
    // the answer is 1000.
    if (auto value = records.get())
        return value;
    if (auto value = starts.get())
        return value;
    return timestamps.get();
}

namespace {

// Reads the definition message at `pos` into `plan`; returns where the next message
// begins, or nothing when the definition runs past `end`.
std::optional<std::size_t> readDefinition(const unsigned char* b, std::size_t pos, std::size_t end,
                                          messagePlan& plan) {
    const std::uint8_t header = b[pos];
    if (end - pos < 6)
        return std::nullopt;
    // Built apart from `plan`, so no offset of an earlier definition lingers and a failed read
    // leaves `plan` untouched.
    messagePlan read;
    read.big = b[pos + 2] == 1;
    const auto global = read.big ? static_cast<std::uint16_t>((b[pos + 3] << 8) | b[pos + 4])
                                 : static_cast<std::uint16_t>((b[pos + 4] << 8) | b[pos + 3]);
    if (global == kRecord)
        read.role = messagePlan::kind::record;
    else if (global == kSession || global == kLap)
        read.role = messagePlan::kind::sessionOrLap;
    const std::size_t count = b[pos + 5];
    std::size_t next = pos + 6;
    // Counting the header makes offsets relative to the message start: a 4-byte timestamp listed
    // first lies at 1, and the next field at 5.
    std::uint32_t length = 1;  // the header byte
    for (std::size_t i = 0; i < count && end - next >= 3; ++i, next += 3) {
        const std::uint8_t num = b[next];
        const std::uint8_t size = b[next + 1];
        // A shorter field is passed over, as the 4-byte load would run into its neighbour or past
        // the message.
        if (size >= 4 && num == kTimestampField)
            read.timestampAt = static_cast<std::int32_t>(length);
        if (size >= 4 && num == kStartTimeField)
            read.startTimeAt = static_cast<std::int32_t>(length);
        length += size;
    }
    // Developer values are never read, but their sizes must count or the next message would be
    // looked for too early.
    if (header & 0x20) {
        if (next >= end)
            return std::nullopt;
        const std::size_t devCount = b[next];
        ++next;
        if (end - next < devCount * 3)
            return std::nullopt;
        for (std::size_t i = 0; i < devCount; ++i, next += 3)
            length += b[next + 1];
    }
    read.length = length;
    plan = read;
    return next;
}

}  // namespace

Result<state::Instant> parseStartTime(std::string_view bytes) {
    using R = Result<state::Instant>;
    if (bytes.size() < 12)
        return R::failure("fit: file too small");
    if (bytes.substr(8, 4) != ".FIT")
        return R::failure("fit: not a FIT file");
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t headerSize = b[0];
    if (headerSize < 12)
        return R::failure("fit: invalid header size " + std::to_string(headerSize));

    const std::uint64_t dataSize = readU32(b + 4, false);
    // The sum is taken in 64 bits, so a huge declared size cannot wrap; the smaller limit wins.
    const std::size_t end =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), headerSize + dataSize));

    parser p;
    std::size_t pos = headerSize;
    // Every check below compares against `end` before reading, so no byte at or past the
    // data region is ever touched, whatever the file holds.
    while (pos < end) {
        const std::uint8_t header = b[pos];
        // Tested before 0x40, which in a compressed header belongs to the local type. Values
        // gathered so far still count.
        if (header & 0x80)
            break;  // compressed timestamp: not decoded
        if (header & 0x40) {
            const auto next = readDefinition(b, pos, end, p.plans[header & 0x0F]);
            if (!next)
                break;
            pos = *next;
            continue;
        }
        const messagePlan& plan = p.plans[header & 0x0F];
        // A length of 0 would also leave `pos` standing still and the loop endless.
        if (plan.length == 0 || end - pos < plan.length)
            break;
        p.take(plan, b + pos);
        pos += plan.length;
        // Records come in long runs of one definition: while the next message has the same
        // header byte, only that byte and the room left need checking.
        while (end - pos >= plan.length && b[pos] == header) {
            p.take(plan, b + pos);
            pos += plan.length;
        }
    }

    const auto value = p.startTime();
    if (!value)
        return R::failure("fit: no timestamp found");
    // The epoch constant is 64-bit, so the sum is too: 1000000000 becomes 1631065600.
    return R::success(state::Instant::FromUnix(kFitEpochUnix + *value, 0, 0));
}

Result<state::Instant> ParseStartTime(const std::string& path) {
    auto bytes = platform::ReadRegularFile(path, kMaxRideBytes);
    if (!bytes.ok())
        return Result<state::Instant>::failure(std::move(bytes.error));
    return parseStartTime(bytes.value);
}

}  // namespace zorvelin::fit
