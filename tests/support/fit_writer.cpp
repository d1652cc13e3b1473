/*
 * Builds FIT files in memory for tests. Calls append definition and data messages to data_, and
 * Bytes() puts a header in front and an optional CRC behind without changing data_. Data and
 * Compressed encode by the latest definition of their local number, kept in defs_, so Define must
 * come first; FileId, Record, Lap and the other ready-made messages see to that through ensure.
 * SynthesizeRide drives the writer second by second through a whole ride and sums up lap and
 * session totals from the same values as the records.
 */
#include "fit_writer.hpp"

#include <algorithm>
#include <cmath>

namespace zorvelin::testing {

// Takes each byte in two 4-bit steps, low half first, so a 16-entry table is enough. Passing an
// earlier result as crc continues it: FitCrc(b, FitCrc(a)) equals the CRC of a followed by b.
std::uint16_t FitCrc(std::string_view bytes, std::uint16_t crc) {
    static constexpr std::uint16_t table[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00,
                                                0x2800, 0xE401, 0xA001, 0x6C00, 0x7800, 0xB401,
                                                0x5000, 0x9C01, 0x8801, 0x4400};
    for (unsigned char b : bytes) {
        std::uint16_t tmp = table[crc & 0xF];
        crc = static_cast<std::uint16_t>(((crc >> 4) & 0x0FFF) ^ tmp ^ table[b & 0xF]);
        tmp = table[crc & 0xF];
        crc = static_cast<std::uint16_t>(((crc >> 4) & 0x0FFF) ^ tmp ^ table[(b >> 4) & 0xF]);
    }
    return crc;
}

// Keeps the low size bytes of value: 0x1234 in 2 bytes is 34 12, or 12 34 when big. Beyond 8 bytes
// the value fills the first 8 and the rest stay zero, since a shift by 64 is undefined.
void FitWriter::put(std::uint64_t value, std::size_t size, bool big) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size && i < 8; ++i) {
        char byte = static_cast<char>((value >> (8 * i)) & 0xFF);
        std::size_t width = std::min<std::size_t>(size, 8);
        bytes[big ? width - 1 - i : i] = byte;
    }
    data_ += bytes;
}

FitWriter& FitWriter::Define(std::uint8_t local, std::uint16_t global, std::vector<FitField> fields,
                             Endian endian, std::vector<FitDevField> devFields,
                             std::uint8_t littleArch) {
    local &= 0x0F;
    bool big = endian == Endian::Big;
    // 0x40 marks a definition. 0x20 announces developer fields and must agree with the block
    // below, which writes their count only when there are some: local 1 with developer fields
    // gives 0x61.
    data_ += static_cast<char>(0x40 | (devFields.empty() ? 0 : 0x20) | local);
    data_ += '\0';
    // littleArch changes only the byte that declares the order; the values are still written
    // little-endian.
    data_ += static_cast<char>(big ? 1 : littleArch);
    put(global, 2, big);
    data_ += static_cast<char>(fields.size());
    for (const auto& f : fields) {
        data_ += static_cast<char>(f.num);
        data_ += static_cast<char>(f.size);
        data_ += static_cast<char>(f.base);
    }
    std::size_t devSize = 0;
    if (!devFields.empty()) {
        data_ += static_cast<char>(devFields.size());
        for (const auto& d : devFields) {
            data_ += static_cast<char>(d.num);
            data_ += static_cast<char>(d.size);
            data_ += static_cast<char>(d.devIndex);
            devSize += d.size;
        }
    }
    defs_[local] = Def{true, big, std::move(fields), devSize};
    // The slot now has a caller's layout, so the next ready-made message on it must define itself
    // again; ensure sets the flag to true after its own Define.
    convenienceDefined_[local] = false;
    return *this;
}

void FitWriter::putFields(const Def& def, const std::vector<std::uint64_t>& values,
                          std::string_view dev) {
    for (std::size_t i = 0; i < def.fields.size(); ++i) {
        std::size_t size = def.fields[i].size;
        if (i < values.size()) {
            put(values[i], size, def.big);
        } else {
            // A missing value becomes all 0xFF, which FIT reads as invalid for plain unsigned
            // integers; values beyond the field list are dropped.
            data_ += std::string(size, '\xFF');
        }
    }
    // Developer bytes are cut or zero-padded to the declared size, so the message length matches
    // its definition whatever dev holds.
    std::string devBytes(dev.substr(0, std::min(dev.size(), def.devSize)));
    devBytes.resize(def.devSize, '\0');
    data_ += devBytes;
}

FitWriter& FitWriter::Data(std::uint8_t local, const std::vector<std::uint64_t>& values,
                           std::string_view dev) {
    local &= 0x0F;
    data_ += static_cast<char>(local);
    putFields(defs_[local], values, dev);
    return *this;
}

FitWriter& FitWriter::DataRaw(std::uint8_t local, std::string_view fieldBytes) {
    data_ += static_cast<char>(local & 0x0F);
    data_ += fieldBytes;
    return *this;
}

FitWriter& FitWriter::Compressed(std::uint8_t local, std::uint8_t timeOffset,
                                 const std::vector<std::uint64_t>& values) {
    // This header has 2 bits for the local number and 5 for the time offset, so only locals 0 to 3
    // fit: local 1 with offset 3 gives 0xA3.
    local &= 0x03;
    data_ += static_cast<char>(0x80 | (local << 5) | (timeOffset & 0x1F));
    putFields(defs_[local], values, {});
    return *this;
}

FitWriter& FitWriter::Raw(std::string_view bytes) {
    data_ += bytes;
    return *this;
}

// Writes the definition before the first message of its kind, and again after a Define on the same
// local number. The caller's field list and the values it then passes to Data are matched by
// position, so change both together.
FitWriter& FitWriter::ensure(std::uint8_t local, std::uint16_t global,
                             std::vector<FitField> fields) {
    if (!convenienceDefined_[local]) {
        Define(local, global, std::move(fields), options_.convenienceEndian);
        convenienceDefined_[local] = true;
    }
    return *this;
}

FitWriter& FitWriter::FileId(std::uint32_t timeCreated, std::uint32_t serial) {
    using namespace fitbase;
    ensure(0, fitmsg::FileId,
           {{0, 1, Enum}, {1, 2, UInt16}, {2, 2, UInt16}, {3, 4, UInt32z}, {4, 4, UInt32}});
    // type 4 = activity, manufacturer 255 = development
    return Data(0, {4, 255, 1, serial, timeCreated});
}

FitWriter& FitWriter::Record(const RecordValues& r) {
    using namespace fitbase;
    ensure(1, fitmsg::Record,
           {{253, 4, UInt32},
            {3, 1, UInt8},
            {4, 1, UInt8},
            {5, 4, UInt32},
            {6, 2, UInt16},
            {7, 2, UInt16}});
    return Data(1, {r.timestamp, r.heartRate, r.cadence, r.distance, r.speed, r.power});
}

FitWriter& FitWriter::Lap(const LapValues& l) {
    using namespace fitbase;
    ensure(2, fitmsg::Lap,
           {{254, 2, UInt16},
            {253, 4, UInt32},
            {0, 1, Enum},
            {1, 1, Enum},
            {2, 4, UInt32},
            {7, 4, UInt32},
            {8, 4, UInt32},
            {9, 4, UInt32},
            {19, 2, UInt16},
            {15, 1, UInt8}});
    // event 9 = lap, event_type 1 = stop
    return Data(2, {l.index, l.timestamp, 9, 1, l.startTime, l.elapsedMs, l.elapsedMs, l.distance,
                    l.avgPower, l.avgHeartRate});
}

// A timerMs of 0xFFFFFFFF stands for "not given" and takes elapsedMs; a smaller one describes a
// ride with pauses.
FitWriter& FitWriter::Session(const SessionValues& s) {
    using namespace fitbase;
    ensure(3, fitmsg::Session,
           {{254, 2, UInt16},
            {253, 4, UInt32},
            {0, 1, Enum},
            {1, 1, Enum},
            {2, 4, UInt32},
            {5, 1, Enum},
            {6, 1, Enum},
            {7, 4, UInt32},
            {8, 4, UInt32},
            {9, 4, UInt32},
            {20, 2, UInt16},
            {16, 1, UInt8},
            {25, 2, UInt16},
            {26, 2, UInt16},
            {11, 2, UInt16},
            {17, 1, UInt8},
            {18, 1, UInt8},
            {21, 2, UInt16},
            {22, 2, UInt16}});
    // event 8 = session, event_type 1 = stop, sub-sport 58 = virtual
    const std::uint32_t timer = s.timerMs == 0xFFFFFFFF ? s.elapsedMs : s.timerMs;
    return Data(3, {0, s.timestamp, 8, 1, s.startTime, s.sport, 58, s.elapsedMs, timer, s.distance,
                    s.avgPower, s.avgHeartRate, 0, s.numLaps, s.calories, s.maxHeartRate,
                    s.avgCadence, s.maxPower, s.ascent});
}

FitWriter& FitWriter::Event(std::uint32_t timestamp, std::uint8_t eventType, std::uint8_t event) {
    using namespace fitbase;
    ensure(4, fitmsg::Event, {{253, 4, UInt32}, {0, 1, Enum}, {1, 1, Enum}});
    return Data(4, {timestamp, event, eventType});
}

// Field 5 is local time, the timestamp plus the offset. The sum is made in 64 bits so that a
// negative offset works: -3600 gives a value one hour earlier.
FitWriter& FitWriter::Activity(std::uint32_t timestamp, std::uint32_t totalTimerMs,
                               std::int32_t utcOffsetSeconds) {
    using namespace fitbase;
    ensure(5, fitmsg::Activity,
           {{253, 4, UInt32},
            {0, 4, UInt32},
            {1, 2, UInt16},
            {2, 1, Enum},
            {3, 1, Enum},
            {4, 1, Enum},
            {5, 4, UInt32}});
    // one session, type manual, event activity (26), event_type stop
    auto local =
        static_cast<std::uint32_t>(static_cast<std::int64_t>(timestamp) + utcOffsetSeconds);
    return Data(5, {timestamp, totalTimerMs, 1, 0, 26, 1, local});
}

std::string FitWriter::Bytes() const {
    // The first byte declares the clamped size, but at least 12 bytes are written: a headerSize of
    // 5 gives 12 bytes that claim to be 5.
    int headerSize = std::clamp(options_.headerSize, 0, 255);
    std::string header(static_cast<std::size_t>(std::max(headerSize, 12)), '\0');
    header[0] = static_cast<char>(headerSize);
    header[1] = 0x20;  // protocol 2.0
    header[2] = static_cast<char>(2132 & 0xFF);
    header[3] = static_cast<char>(2132 >> 8);
    std::uint32_t size =
        options_.dataSizeOverride.value_or(static_cast<std::uint32_t>(data_.size()));
    for (int i = 0; i < 4; ++i)
        header[4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    header.replace(8, 4, ".FIT");
    // A header of 12 or 13 bytes has no room for the two CRC bytes. The CRC covers the first 12
    // bytes, so they must all be set before this point.
    if (headerSize >= 14) {
        std::uint16_t crc = FitCrc(std::string_view(header).substr(0, 12));
        header[12] = static_cast<char>(crc & 0xFF);
        header[13] = static_cast<char>(crc >> 8);
    }
    header.resize(static_cast<std::size_t>(std::max(headerSize, 12)), '\0');
    std::string out = header + data_;
    if (options_.fileCrc) {
        std::uint16_t crc = FitCrc(out);
        out += static_cast<char>(crc & 0xFF);
        out += static_cast<char>(crc >> 8);
    }
    return out;
}

namespace {

// A small deterministic generator so rides differ by seed but never by run.
struct Wobble {
    std::uint32_t state;
    double next() {  // -1 .. 1
        // The unsigned product wraps at 2^32, which is part of the generator. The top 24 bits
        // divided by 2^23 give 0 to just under 2, so the result is at least -1 and below 1.
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 23) - 1.0;
    }
};

}  // namespace

// The totals of one session while its records are written.
struct Totals {
    int first = 0;  // its first second
    double distanceM = 0, power = 0, hr = 0, cadence = 0, ascentM = 0;
    double maxPower = 0, maxHr = 0;
    // Called once for each second, so a speed in m/s adds metres and a power in watts adds joules.
    // Descents add nothing to the ascent.
    void add(double speed, double p, double h, double c, double climb) {
        distanceM += speed;
        power += p;
        hr += h;
        cadence += c;
        ascentM += std::max(0.0, climb);
        maxPower = std::max(maxPower, p);
        maxHr = std::max(maxHr, h);
    }
};

std::string SynthesizeRide(const RideOptions& o) {
    FitWriter w(o.file);
    const std::uint32_t start = FitTime(o.startUnix);
    const int seconds = std::max(o.seconds, 1);
    const int lapSeconds = o.lapSeconds > 0 ? o.lapSeconds : seconds;
    // No more sessions than seconds, so each one has at least one record and its averages a
    // divisor of at least 1.
    const int sessions = std::clamp(o.sessions, 1, seconds);
    Wobble wobble{o.seed * 2654435761u + 1};

    w.FileId(start, 10000 + o.seed);
    w.Event(start, 0);

    double distanceM = 0;
    double lapDistanceM = 0;
    double lapPowerSum = 0, lapHrSum = 0;
    int lapStart = 0;
    std::uint16_t lapIndex = 0, sessionLaps = 0;
    Totals session;
    int sessionIndex = 0;
    const auto at = [&](int t) { return start + static_cast<std::uint32_t>(t); };
    // Reads distanceM by reference, so the distance must be advanced before the call. Distance
    // goes out in centimetres and speed in mm/s: 12.5 m is 1250, 8.5 m/s is 8500.
    const auto record = [&](int t, double hr, double cadence, double speed, double power) {
        w.Record({at(t), static_cast<std::uint8_t>(hr), static_cast<std::uint8_t>(cadence),
                  static_cast<std::uint32_t>(distanceM * 100),
                  static_cast<std::uint16_t>(speed * 1000), static_cast<std::uint16_t>(power)});
    };
    for (int t = 0; t < seconds; ++t) {
        // Warm up over five minutes, then ride around 200 W with slow swells.
        double ramp = std::min(1.0, t / 300.0);
        // The order of the wobble calls is part of the result: an added or moved call changes the
        // values that follow for the same seed.
        double power = 90 + ramp * (110 + 30 * std::sin(t / 240.0)) + 8 * wobble.next();
        double cadence = 70 + ramp * 18 + 2 * wobble.next();
        double hr = 95 + ramp * (45 + 10 * std::sin(t / 300.0)) + wobble.next();
        double speed = 4.0 + std::cbrt(power) * 1.4;        // m/s
        double climb = speed * 0.03 * std::sin(t / 120.0);  // rolling roads, metres up
        distanceM += speed;
        lapDistanceM += speed;
        lapPowerSum += power;
        lapHrSum += hr;
        session.add(speed, power, hr, cadence, climb);
        record(t, hr, cadence, speed, power);
        // The share of sessions done, rounded down, passes the index when a session is full: 10
        // seconds in 3 sessions end after 4, 7 and 10 seconds (12/10 = 1, 21/10 = 2, 30/10 = 3).
        const bool sessionEnds = (t + 1) * sessions / seconds > sessionIndex || t + 1 == seconds;
        // A session end also closes the lap, so no lap spans two sessions. With 3-second laps in
        // those 10 seconds the laps last 3, 1, 3 and 3.
        bool lapEnds = (t + 1 - lapStart) >= lapSeconds || t + 1 == seconds || sessionEnds;
        if (lapEnds) {
            int n = t + 1 - lapStart;
            w.Lap({at(t), at(lapStart), static_cast<std::uint32_t>(n) * 1000,
                   static_cast<std::uint32_t>(lapDistanceM * 100),
                   static_cast<std::uint16_t>(lapPowerSum / n),
                   static_cast<std::uint8_t>(lapHrSum / n), lapIndex++});
            ++sessionLaps;
            lapStart = t + 1;
            lapDistanceM = lapPowerSum = lapHrSum = 0;
        }
        // Must follow the lap block, so that sessionLaps already counts the lap that closed in
        // this second.
        if (sessionEnds) {
            const int n = t + 1 - session.first;
            FitWriter::SessionValues v{at(t),
                                       at(session.first),
                                       static_cast<std::uint32_t>(n) * 1000,
                                       static_cast<std::uint32_t>(session.distanceM * 100),
                                       static_cast<std::uint16_t>(session.power / n),
                                       static_cast<std::uint8_t>(session.hr / n),
                                       sessionLaps};
            v.maxPower = static_cast<std::uint16_t>(session.maxPower);
            v.maxHeartRate = static_cast<std::uint8_t>(session.maxHr);
            v.avgCadence = static_cast<std::uint8_t>(session.cadence / n);
            // Roughly a kilojoule of work a kilocalorie, as cycling computers count.
            v.calories = static_cast<std::uint16_t>(session.power / 1000);
            v.ascent = static_cast<std::uint16_t>(session.ascentM);
            v.sport = sessions > 1 ? static_cast<std::uint8_t>(sessionIndex % 3) : 2;
            if (!o.cutShort)  // a recorder that stopped never wrote it
                w.Session(v);
            ++sessionIndex;
            sessionLaps = 0;
            session = Totals{t + 1};
        }
    }
    if (o.cutShort) {
        // One more record, of which the file keeps only the first bytes; its header still
        // declares the whole data.
        record(seconds, 120, 80, 5, 200);
        const std::string whole = w.Bytes();
        // With the file CRC on, this drops its 2 bytes and 6 of the last record's 15 (1 header
        // byte, 14 of fields). The 9 kept end inside the distance field.
        return whole.substr(0, whole.size() - 2 - 6);
    }
    const std::uint32_t end = at(seconds - 1);
    w.Event(end, 4);
    w.Activity(end, static_cast<std::uint32_t>(seconds) * 1000);
    return w.Bytes();
}

}  // namespace zorvelin::testing
