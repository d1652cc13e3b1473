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
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
               (std::uint32_t{p[2]} << 8) | p[3];
    }
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
           p[0];
}

}  // namespace

void parser::add(std::optional<std::uint32_t>& list, std::uint32_t value) {
    list = list ? std::min(*list, value) : value;
}

void parser::locate(msgDef& def) {
    std::size_t offset = 0;
    for (const fieldDef& f : def.fields) {
        if (f.size >= 4) {
            if (f.num == kTimestampField)
                def.timestampAt = offset;
            if (f.num == kStartTimeField)
                def.startTimeAt = offset;
        }
        offset += f.size;
    }
}

void parser::consume(const msgDef& def, std::string_view fields) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(fields.data());
    std::optional<std::uint32_t> startTime, timestamp;
    if (def.timestampAt && *def.timestampAt + 4 <= fields.size())
        timestamp = readU32(bytes + *def.timestampAt, def.big);
    if (def.startTimeAt && *def.startTimeAt + 4 <= fields.size())
        startTime = readU32(bytes + *def.startTimeAt, def.big);
    if (timestamp)
        add(timestamps_, *timestamp);
    if (def.global == kSession || def.global == kLap) {
        if (startTime) {
            add(starts_, *startTime);
        } else if (timestamp) {
            add(starts_, *timestamp);
        }
    } else if (def.global == kRecord && timestamp) {
        add(records_, *timestamp);
    }
}

std::optional<std::uint32_t> parser::startTime() const {
    if (records_)
        return records_;
    if (starts_)
        return starts_;
    return timestamps_;
}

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
    const std::size_t end =
        static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), headerSize + dataSize));

    parser p;
    std::size_t pos = headerSize;
    // Every check below compares against `end` before reading, so no byte at or past the
    // data region is ever touched, whatever the file holds.
    while (pos < end) {
        const std::uint8_t header = b[pos];
        if (header & 0x80)
            break;  // compressed timestamp: not decoded
        const std::uint8_t local = header & 0x0F;
        if (header & 0x40) {
            if (end - pos < 6)
                break;
            msgDef def;
            def.big = b[pos + 2] == 1;
            def.global = def.big ? static_cast<std::uint16_t>((b[pos + 3] << 8) | b[pos + 4])
                                 : static_cast<std::uint16_t>((b[pos + 4] << 8) | b[pos + 3]);
            const std::size_t count = b[pos + 5];
            std::size_t next = pos + 6;
            for (std::size_t i = 0; i < count && end - next >= 3; ++i, next += 3) {
                def.fields.push_back({b[next], b[next + 1], b[next + 2]});
                def.fieldSize += b[next + 1];
            }
            if (header & 0x20) {
                if (next >= end)
                    break;
                const std::size_t devCount = b[next];
                ++next;
                if (end - next < devCount * 3)
                    break;
                for (std::size_t i = 0; i < devCount; ++i, next += 3)
                    def.devSize += b[next + 1];
            }
            parser::locate(def);
            p.defs[local] = std::move(def);
            pos = next;
        } else {
            const auto& def = p.defs[local];
            if (!def)
                break;
            const std::size_t length = 1 + def->fieldSize + def->devSize;
            if (end - pos < length)
                break;
            p.consume(*def, bytes.substr(pos + 1, def->fieldSize));
            pos += length;
        }
    }

    const auto value = p.startTime();
    if (!value)
        return R::failure("fit: no timestamp found");
    return R::success(state::Instant::FromUnix(kFitEpochUnix + *value, 0, 0));
}

Result<state::Instant> ParseStartTime(const std::string& path) {
    auto bytes = platform::ReadRegularFile(path, kMaxRideBytes);
    if (!bytes.ok())
        return Result<state::Instant>::failure(std::move(bytes.error));
    return parseStartTime(bytes.value);
}

}  // namespace zorvelin::fit
