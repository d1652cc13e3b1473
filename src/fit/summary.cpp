#include "fit/summary.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "fit/fit.hpp"
#include "platform/paths.hpp"

namespace zorvelin::fit {
namespace {

constexpr std::uint16_t kSession = 18;
constexpr std::uint16_t kRecord = 20;
constexpr std::uint8_t kTimestampField = 253;

// The fields read, each with its width in the FIT profile (all unsigned there).
enum Slot : std::uint8_t {
    Timestamp,
    Elapsed,     // session 7, ms
    Timer,       // session 8, ms
    Distance,    // session 9, record 5, cm
    Calories,    // session 11
    AvgHr,       // session 16
    MaxHr,       // session 17
    AvgCadence,  // session 18
    AvgPower,    // session 20
    MaxPower,    // session 21
    Ascent,      // session 22, m
    HeartRate,   // record 3
    Cadence,     // record 4
    Power,       // record 7
    kSlots
};

struct Wanted {
    Slot slot;
    std::uint8_t width;
};

std::optional<Wanted> wanted(std::uint16_t global, std::uint8_t field) {
    if (field == kTimestampField)
        return Wanted{Timestamp, 4};
    if (global == kSession) {
        switch (field) {
            case 7:
                return Wanted{Elapsed, 4};
            case 8:
                return Wanted{Timer, 4};
            case 9:
                return Wanted{Distance, 4};
            case 11:
                return Wanted{Calories, 2};
            case 16:
                return Wanted{AvgHr, 1};
            case 17:
                return Wanted{MaxHr, 1};
            case 18:
                return Wanted{AvgCadence, 1};
            case 20:
                return Wanted{AvgPower, 2};
            case 21:
                return Wanted{MaxPower, 2};
            case 22:
                return Wanted{Ascent, 2};
            default:
                return {};
        }
    }
    if (global == kRecord) {
        switch (field) {
            case 3:
                return Wanted{HeartRate, 1};
            case 4:
                return Wanted{Cadence, 1};
            case 5:
                return Wanted{Distance, 4};
            case 7:
                return Wanted{Power, 2};
            default:
                return {};
        }
    }
    return {};
}

// Where a wanted field lies in a data message's field bytes.
struct Place {
    std::uint32_t offset = 0;
    std::uint8_t width = 0;  // 0: the message does not hold it
    std::uint8_t base = 0;
};

struct Definition {
    std::uint16_t global = 0;
    bool big = false;
    std::size_t length = 0;  // field and developer-field bytes of each data message
    std::array<Place, kSlots> places{};
};

std::uint32_t readUnsigned(const unsigned char* p, std::uint8_t width, bool big) {
    std::uint32_t v = 0;
    for (std::uint8_t i = 0; i < width; ++i)
        v = v << 8 | p[big ? i : width - 1 - i];
    return v;
}

// A field's invalid value by its base type: 0 for the "z" types, the largest positive value
// for the signed ones, all bits set for the rest.
bool invalid(std::uint32_t v, std::uint8_t width, std::uint8_t base) {
    const std::uint32_t ones = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    switch (base & 0x1F) {
        case 0x0A:
        case 0x0B:
        case 0x0C:
            return v == 0;
        case 0x01:
        case 0x03:
        case 0x05:
            return v == ones >> 1;
        default:
            return v == ones;
    }
}

// One data message as the walk hands it over.
struct Message {
    const Definition& def;
    const unsigned char* fields;
    std::optional<std::uint32_t> timestamp;  // its own field 253, or the compressed header's

    std::optional<std::uint32_t> get(Slot s) const {
        const Place& p = def.places[s];
        if (p.width == 0)
            return {};
        const std::uint32_t v = readUnsigned(fields + p.offset, p.width, def.big);
        if (invalid(v, p.width, p.base))
            return {};
        return v;
    }
};

// The header checks of the start-time reader, with its error texts; the end of the first
// file's data on success.
Result<std::size_t> dataEnd(std::string_view bytes) {
    using R = Result<std::size_t>;
    if (bytes.size() < 12)
        return R::failure("fit: file too small");
    if (bytes.substr(8, 4) != ".FIT")
        return R::failure("fit: not a FIT file");
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (b[0] < 12)
        return R::failure("fit: invalid header size " + std::to_string(b[0]));
    const std::uint64_t dataSize = readUnsigned(b + 4, 4, false);
    return R::success(static_cast<std::size_t>(
        std::min<std::uint64_t>(bytes.size(), std::uint64_t{b[0]} + dataSize)));
}

// Walks the data messages of the first FIT file, header checked, handing those of global
// message `only` to `onMessage`. Ends at the data's end, at a message cut short, or at a data
// message of a local type never defined (whose size is unknown). With `timed`, every message's
// timestamp is followed, so that a compressed header's can be worked out; without, the others
// are stepped over unread.
template <bool timed, class OnMessage>
void walk(std::string_view bytes, std::size_t end, std::uint16_t only, OnMessage&& onMessage) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    std::array<std::optional<Definition>, 16> defs;
    std::optional<std::uint32_t> lastTimestamp;
    std::size_t pos = b[0];
    // Every read below is checked against `end` first.
    while (pos < end) {
        const std::uint8_t header = b[pos];
        if (!(header & 0x80) && (header & 0x40)) {
            if (end - pos < 6)
                return;
            Definition def;
            def.big = b[pos + 2] == 1;
            def.global = static_cast<std::uint16_t>(def.big ? (b[pos + 3] << 8) | b[pos + 4]
                                                            : (b[pos + 4] << 8) | b[pos + 3]);
            const std::size_t count = b[pos + 5];
            std::size_t next = pos + 6;
            if (end - next < count * 3)
                return;
            for (std::size_t i = 0; i < count; ++i, next += 3) {
                const std::uint8_t num = b[next], size = b[next + 1], base = b[next + 2];
                if (const auto w = wanted(def.global, num); w && size >= w->width)
                    def.places[w->slot] = {static_cast<std::uint32_t>(def.length), w->width, base};
                def.length += size;
            }
            if (header & 0x20) {  // developer fields: skipped by their sizes
                if (next >= end)
                    return;
                const std::size_t devCount = b[next++];
                if (end - next < devCount * 3)
                    return;
                for (std::size_t i = 0; i < devCount; ++i, next += 3)
                    def.length += b[next + 1];
            }
            defs[header & 0x0F] = def;
            pos = next;
            continue;
        }
        const bool compressed = header & 0x80;
        const auto& def = defs[compressed ? (header >> 5) & 0x03 : header & 0x0F];
        if (!def || end - pos - 1 < def->length)
            return;
        if (!timed && def->global != only) {
            pos += 1 + def->length;
            continue;
        }
        Message m{*def, b + pos + 1, {}};
        if (auto own = m.get(Timestamp)) {
            m.timestamp = own;
        } else if (compressed && lastTimestamp) {
            // The offset's five bits replace the last timestamp's, rolling over once.
            const std::uint32_t offset = header & 0x1F;
            std::uint32_t t = (*lastTimestamp & ~0x1Fu) + offset;
            if (offset < (*lastTimestamp & 0x1F))
                t += 0x20;
            m.timestamp = t;
        }
        if (m.timestamp)
            lastTimestamp = m.timestamp;
        if (def->global == only)
            onMessage(m);
        pos += 1 + def->length;
    }
}

// Running totals over the session messages.
struct Sessions {
    int count = 0;
    std::optional<std::uint64_t> elapsed, timer, distance;
    std::optional<std::uint32_t> calories, ascent, maxPower, maxHr;
    // Weighted sums and weights of the averages.
    double power = 0, powerWeight = 0, hr = 0, hrWeight = 0, cadence = 0, cadenceWeight = 0;

    template <class Sum>
    static void add(std::optional<Sum>& sum, std::optional<std::uint32_t> v) {
        if (v)
            sum = sum.value_or(0) + *v;
    }
    static void most(std::optional<std::uint32_t>& max, std::optional<std::uint32_t> v) {
        if (v)
            max = std::max(max.value_or(0), *v);
    }
    static void weigh(double& sum, double& weight, std::optional<std::uint32_t> v, double w) {
        if (v) {
            sum += *v * w;
            weight += w;
        }
    }

    void take(const Message& m) {
        ++count;
        const auto t = m.get(Timer), e = m.get(Elapsed);
        add(elapsed, e);
        add(timer, t);
        add(distance, m.get(Distance));
        add(calories, m.get(Calories));
        add(ascent, m.get(Ascent));
        most(maxPower, m.get(MaxPower));
        most(maxHr, m.get(MaxHr));
        // A session that says no time weighs as much as a second, so it still counts.
        const double w = t ? std::max<double>(*t, 1) : e ? std::max<double>(*e, 1) : 1000;
        weigh(power, powerWeight, m.get(AvgPower), w);
        weigh(hr, hrWeight, m.get(AvgHr), w);
        weigh(cadence, cadenceWeight, m.get(AvgCadence), w);
    }

    RideSummary summary() const {
        RideSummary s;
        s.elapsedMs = elapsed;
        s.timerMs = timer;
        s.distanceCm = distance;
        s.caloriesKcal = calories;
        s.ascentM = ascent;
        s.maxPowerW = maxPower;
        s.maxHeartRateBpm = maxHr;
        if (powerWeight > 0)
            s.avgPowerW = power / powerWeight;
        if (hrWeight > 0)
            s.avgHeartRateBpm = hr / hrWeight;
        if (cadenceWeight > 0)
            s.avgCadenceRpm = cadence / cadenceWeight;
        return s;
    }
};

// Running figures over the record messages.
struct Records {
    int count = 0;
    std::optional<std::uint32_t> first, last, distance, maxPower, maxHr;
    double power = 0, hr = 0, cadence = 0;
    std::uint64_t powers = 0, hrs = 0, cadences = 0;

    void take(const Message& m) {
        ++count;
        if (m.timestamp) {
            if (!first)
                first = m.timestamp;
            last = m.timestamp;
        }
        if (const auto d = m.get(Distance))
            distance = std::max(distance.value_or(0), *d);
        if (const auto p = m.get(Power)) {
            power += *p;
            ++powers;
            maxPower = std::max(maxPower.value_or(0), *p);
        }
        if (const auto h = m.get(HeartRate)) {
            hr += *h;
            ++hrs;
            maxHr = std::max(maxHr.value_or(0), *h);
        }
        if (const auto c = m.get(Cadence)) {
            cadence += *c;
            ++cadences;
        }
    }

    RideSummary summary() const {
        RideSummary s;
        s.fromRecords = true;
        if (first && last && *last >= *first)
            s.elapsedMs = std::uint64_t{*last - *first} * 1000;
        if (distance)
            s.distanceCm = *distance;
        s.maxPowerW = maxPower;
        s.maxHeartRateBpm = maxHr;
        if (powers > 0)
            s.avgPowerW = power / static_cast<double>(powers);
        if (hrs > 0)
            s.avgHeartRateBpm = hr / static_cast<double>(hrs);
        if (cadences > 0)
            s.avgCadenceRpm = cadence / static_cast<double>(cadences);
        return s;
    }
};

}  // namespace

Result<RideSummary> parseSummary(std::string_view bytes) {
    using R = Result<RideSummary>;
    const auto end = dataEnd(bytes);
    if (!end.ok())
        return R::failure(end.error);
    // The sessions first, stepping over everything else; the records only when there is none.
    Sessions sessions;
    walk<false>(bytes, end.value, kSession, [&](const Message& m) { sessions.take(m); });
    if (sessions.count > 0)
        return R::success(sessions.summary());
    Records records;
    walk<true>(bytes, end.value, kRecord, [&](const Message& m) { records.take(m); });
    if (records.count > 0)
        return R::success(records.summary());
    return R::failure("fit: no session or record message");
}

Result<RideSummary> ReadSummary(const std::string& path) {
    auto bytes = platform::ReadRegularFile(path, kMaxRideBytes);
    if (!bytes.ok())
        return Result<RideSummary>::failure(std::move(bytes.error));
    return parseSummary(bytes.value);
}

std::vector<RideSample> parseSamples(std::string_view bytes) {
    std::vector<RideSample> samples;
    const auto end = dataEnd(bytes);
    if (!end.ok())
        return samples;
    std::optional<std::uint32_t> first;
    walk<true>(bytes, end.value, kRecord, [&](const Message& m) {
        if (!m.timestamp)
            return;
        if (!first)
            first = m.timestamp;
        RideSample s;
        s.second = *m.timestamp >= *first ? *m.timestamp - *first : 0;
        if (const auto p = m.get(Power))
            s.powerW = static_cast<std::uint16_t>(*p);
        if (const auto h = m.get(HeartRate))
            s.heartRateBpm = static_cast<std::uint8_t>(*h);
        if (const auto c = m.get(Cadence))
            s.cadenceRpm = static_cast<std::uint8_t>(*c);
        samples.push_back(s);
    });
    return samples;
}

}  // namespace zorvelin::fit
