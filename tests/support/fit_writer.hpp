#pragma once
// A small FIT file writer for tests, benchmarks and the demo: definition and data messages in
// either byte order, developer fields, compressed-timestamp headers, a correct header and file
// CRC, and a believable indoor ride built from those pieces.
//
//   FitWriter w;
//   w.Define(0, fitmsg::Record, {{253, 4, fitbase::UInt32}, {7, 2, fitbase::UInt16}});
//   w.Data(0, {FitTime(unixSeconds), 250});
//   std::string bytes = w.Bytes();
//
// Faulty files are made by patching or cutting the returned bytes, or with Raw().
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvelin::testing {

// Seconds between the Unix epoch and the FIT epoch 1989-12-31T00:00:00Z.
inline constexpr std::int64_t kFitEpochUnix = 631065600;
// A FIT date-time value for a Unix time (truncated to 32 bits).
inline std::uint32_t FitTime(std::int64_t unixSeconds) {
    return static_cast<std::uint32_t>(unixSeconds - kFitEpochUnix);
}

// Global message numbers of the FIT profile used here.
namespace fitmsg {
inline constexpr std::uint16_t FileId = 0;
inline constexpr std::uint16_t Session = 18;
inline constexpr std::uint16_t Lap = 19;
inline constexpr std::uint16_t Record = 20;
inline constexpr std::uint16_t Event = 21;
inline constexpr std::uint16_t Activity = 34;
}  // namespace fitmsg

// Base type bytes of the FIT profile.
namespace fitbase {
inline constexpr std::uint8_t Enum = 0x00;
inline constexpr std::uint8_t UInt8 = 0x02;
inline constexpr std::uint8_t String = 0x07;
inline constexpr std::uint8_t UInt16 = 0x84;
inline constexpr std::uint8_t UInt32 = 0x86;
inline constexpr std::uint8_t UInt32z = 0x8C;
inline constexpr std::uint8_t Byte = 0x0D;
}  // namespace fitbase

enum class Endian { Little, Big };

struct FitField {
    std::uint8_t num;
    std::uint8_t size;
    std::uint8_t base = fitbase::Byte;
};

struct FitDevField {
    std::uint8_t num;
    std::uint8_t size;
    std::uint8_t devIndex = 0;
};

// The FIT CRC-16 of `bytes`, continuing from `crc`.
std::uint16_t FitCrc(std::string_view bytes, std::uint16_t crc = 0);

class FitWriter {
  public:
    struct Options {
        int headerSize = 14;  // 12 (no header CRC) or 14; other sizes pad with zeros
        // Written as the header's data size instead of the true one.
        std::optional<std::uint32_t> dataSizeOverride;
        bool fileCrc = true;  // append the two-byte file CRC
        // The byte order of the convenience messages' definitions.
        Endian convenienceEndian = Endian::Little;
    };

    FitWriter() = default;
    explicit FitWriter(Options options) : options_(options) {}

    // A definition message for local type `local` (0..15), remembered for later Data calls.
    // The architecture byte is 1 for Endian::Big, else `littleArch` (normally 0).
    FitWriter& Define(std::uint8_t local, std::uint16_t global, std::vector<FitField> fields,
                      Endian endian = Endian::Little, std::vector<FitDevField> devFields = {},
                      std::uint8_t littleArch = 0);

    // A data message for `local`: one integer per regular field, each written in the field's
    // size and the definition's byte order (fields wider than 8 bytes are zero-padded).
    // Missing values are written as all 0xFF bytes (the FIT "invalid" value). Developer-field
    // bytes are `dev`, zero-padded or cut to the definition's developer-data size.
    FitWriter& Data(std::uint8_t local, const std::vector<std::uint64_t>& values,
                    std::string_view dev = {});
    // A data message whose regular field bytes are exactly `fieldBytes` (no size check).
    FitWriter& DataRaw(std::uint8_t local, std::string_view fieldBytes);
    // A compressed-timestamp data message for `local` (0..3) with a 5-bit time offset.
    FitWriter& Compressed(std::uint8_t local, std::uint8_t timeOffset,
                          const std::vector<std::uint64_t>& values);
    // Bytes appended to the data as they are.
    FitWriter& Raw(std::string_view bytes);

    // Convenience messages, each on its own local type (defined on first use):
    // file_id 0 (activity), record 1, lap 2, session 3, event 4, activity 5.
    FitWriter& FileId(std::uint32_t timeCreated, std::uint32_t serial = 12345);
    struct RecordValues {
        std::uint32_t timestamp;
        std::uint8_t heartRate = 0xFF;        // bpm
        std::uint8_t cadence = 0xFF;          // rpm
        std::uint32_t distance = 0xFFFFFFFF;  // centimetres
        std::uint16_t speed = 0xFFFF;         // mm/s
        std::uint16_t power = 0xFFFF;         // watts
    };
    FitWriter& Record(const RecordValues& r);
    struct LapValues {
        std::uint32_t timestamp;
        std::uint32_t startTime;
        std::uint32_t elapsedMs = 0;
        std::uint32_t distance = 0;  // centimetres
        std::uint16_t avgPower = 0xFFFF;
        std::uint8_t avgHeartRate = 0xFF;
        std::uint16_t index = 0;
    };
    FitWriter& Lap(const LapValues& l);
    struct SessionValues {
        std::uint32_t timestamp;
        std::uint32_t startTime;
        std::uint32_t elapsedMs = 0;
        std::uint32_t distance = 0;  // centimetres
        std::uint16_t avgPower = 0xFFFF;
        std::uint8_t avgHeartRate = 0xFF;
        std::uint16_t numLaps = 1;
        std::uint32_t timerMs = 0xFFFFFFFF;
        std::uint16_t maxPower = 0xFFFF;
        std::uint8_t maxHeartRate = 0xFF;
        std::uint8_t avgCadence = 0xFF;
        std::uint16_t calories = 0xFFFF;
        std::uint16_t ascent = 0xFFFF;  // metres
        std::uint8_t sport = 2;         // cycling
    };
    FitWriter& Session(const SessionValues& s);
    // event_type 0 = start, 4 = stop all; event 0 = timer.
    FitWriter& Event(std::uint32_t timestamp, std::uint8_t eventType, std::uint8_t event = 0);
    FitWriter& Activity(std::uint32_t timestamp, std::uint32_t totalTimerMs,
                        std::int32_t utcOffsetSeconds = 0);

    // The data region written so far (records only, no header or CRC).
    const std::string& DataBytes() const { return data_; }
    // The whole file: header, data and file CRC.
    std::string Bytes() const;
    // The whole file cut to its first `length` bytes, as a copy interrupted mid-write leaves
    // it; the header still declares the full data size.
    std::string Truncated(std::size_t length) const { return Bytes().substr(0, length); }

  private:
    struct Def {
        bool defined = false;
        bool big = false;
        std::vector<FitField> fields;
        std::size_t devSize = 0;
    };
    void put(std::uint64_t value, std::size_t size, bool big);
    void putFields(const Def& def, const std::vector<std::uint64_t>& values, std::string_view dev);
    FitWriter& ensure(std::uint8_t local, std::uint16_t global, std::vector<FitField> fields);

    Options options_;
    std::string data_;
    Def defs_[16];
    bool convenienceDefined_[16] = {};
};

// A believable indoor ride, as a trainer's recorder writes it: file_id, a timer start event,
// one record a second with heart rate, power, cadence, speed and distance, a lap every
// `lapSeconds`, a stop event, a session with the ride's totals and an activity message, with
// correct CRCs. The first record's timestamp is `startUnix`.
struct RideOptions {
    std::int64_t startUnix = 1735722000;  // 2025-01-01T09:00:00Z
    int seconds = 3600;
    int lapSeconds = 600;
    std::uint32_t seed = 1;  // varies the figures, never the timing
    FitWriter::Options file{};
    // A recorder that stopped mid-ride: no session or activity, the file ends inside a record.
    bool cutShort = false;
    // A multisport file: the ride split into this many sessions, each with its own totals.
    int sessions = 1;
};
std::string SynthesizeRide(const RideOptions& options);

}  // namespace zorvelin::testing
