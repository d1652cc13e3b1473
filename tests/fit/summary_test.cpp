// The ride summary reader: the real sample files against the figures the vendor's SDK gives
// for them, and a made-up file for each point of the protocol.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fit/summary.hpp"
#include "fit_writer.hpp"
#include "temp_dir.hpp"

namespace zorvelin::fit {
namespace {

using namespace testing::fitbase;
using testing::Endian;
using testing::FitTime;
using testing::FitWriter;
namespace fitmsg = testing::fitmsg;

constexpr const char* kSamples = ZORVELIN_FIT_SAMPLES;
constexpr std::uint32_t kStart = 1100000000;  // a FIT time

// The session fields the reader knows, in this order: elapsed, timer, distance, calories,
// avg hr, max hr, avg cadence, avg power, max power, ascent.
const std::vector<testing::FitField> kSessionFields = {
    {253, 4, UInt32}, {7, 4, UInt32},  {8, 4, UInt32}, {9, 4, UInt32},
    {11, 2, UInt16},  {16, 1, UInt8},  {17, 1, UInt8}, {18, 1, UInt8},
    {20, 2, UInt16},  {21, 2, UInt16}, {22, 2, UInt16}};
const std::vector<testing::FitField> kRecordFields = {
    {253, 4, UInt32}, {3, 1, UInt8}, {4, 1, UInt8}, {5, 4, UInt32}, {7, 2, UInt16}};

// --- The sample files, against summaries.tsv ---------------------------------------------

std::map<std::string, std::string> Row(const std::vector<std::string>& header,
                                       const std::string& line) {
    std::map<std::string, std::string> row;
    std::stringstream in(line);
    std::string cell;
    for (std::size_t i = 0; std::getline(in, cell, '\t'); ++i) {
        if (i < header.size() && !cell.empty())
            row[header[i]] = cell;
    }
    return row;
}

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, '\t'))
        cells.push_back(cell);
    return cells;
}

// Each expected figure within `tolerance` of what was read, and none read that is not
// expected.
void Expect(const char* name, std::optional<double> got,
            const std::map<std::string, std::string>& row, const std::string& key,
            double tolerance) {
    const auto it = row.find(key);
    if (it == row.end()) {
        EXPECT_FALSE(got.has_value()) << name << " " << key << " = " << got.value_or(0);
        return;
    }
    ASSERT_TRUE(got.has_value()) << name << " " << key;
    EXPECT_NEAR(*got, std::stod(it->second), tolerance) << name << " " << key;
}

template <class T>
std::optional<double> D(Figure<T> v, double scale = 1) {
    if (!v)
        return {};
    return static_cast<double>(*v) / scale;
}

// A figure not told, a zero told, a value from an optional and back: as std::optional reads.
TEST(Figure, ReadsLikeAnOptional) {
    const auto check = [](auto told, auto other) {
        using F = decltype(Figure(told));
        using T = decltype(told);
        const F none;
        EXPECT_FALSE(none);
        EXPECT_EQ(none, std::nullopt);
        EXPECT_EQ(none.value_or(other), other);
        EXPECT_EQ(std::optional<T>(none), std::nullopt);
        EXPECT_EQ(F(std::optional<T>()), none);
        const F zero = T{0};
        EXPECT_TRUE(zero.has_value());
        EXPECT_EQ(zero, T{0});
        EXPECT_NE(zero, none);
        const F some = std::optional<T>(told);
        EXPECT_EQ(*some, told);
        EXPECT_EQ(some.value_or(other), told);
        EXPECT_EQ(std::optional<T>(some), std::optional<T>(told));
        EXPECT_NE(some, F(other));
    };
    check(std::uint32_t{250}, std::uint32_t{7});
    check(std::uint64_t{3'600'000}, std::uint64_t{7});
    check(212.5, 7.0);
}

TEST(SummarySamples, RealFilesGiveTheVendorsFigures) {
    if (!std::filesystem::is_directory(kSamples))
        GTEST_SKIP() << "FIT samples not found at '" << kSamples
                     << "' (../shared/fit-samples beside the repository); real-file checks skipped";
    std::ifstream table(std::filesystem::path(kSamples) / "summaries.tsv");
    std::string line;
    std::vector<std::string> header;
    int files = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (header.empty()) {
            header = Split(line);
            continue;
        }
        const auto row = Row(header, line);
        const std::string file = row.at("file");
        SCOPED_TRACE(file);
        ++files;
        const auto read = ReadSummary((std::filesystem::path(kSamples) / file).string());
        const int sessions = std::stoi(row.at("sessions"));
        const int records = std::stoi(row.at("records"));
        if (sessions == 0 && records == 0) {
            EXPECT_EQ(read.error, "fit: no session or record message");
            continue;
        }
        ASSERT_TRUE(read.ok()) << read.error;
        const RideSummary& s = read.value;
        const char* name = file.c_str();
        if (sessions == 0) {
            // Worked out from the records, as the SDK's rec_* columns are.
            EXPECT_TRUE(s.fromRecords);
            Expect(name, D(s.elapsedMs, 1000), row, "rec_duration_s", 0.001);
            Expect(name, D(s.distanceCm, 100), row, "rec_distance_m", 0.005);
            Expect(name, s.avgPowerW, row, "rec_avg_power_w", 0.05);
            Expect(name, D(s.maxPowerW), row, "rec_max_power_w", 0);
            Expect(name, s.avgHeartRateBpm, row, "rec_avg_hr_bpm", 0.05);
            Expect(name, D(s.maxHeartRateBpm), row, "rec_max_hr_bpm", 0);
            continue;
        }
        EXPECT_FALSE(s.fromRecords);
        if (sessions > 1) {
            // The multisport triathlon's sessions all lie in its first FIT file: their totals
            // are the whole ride's, as its records tell it.
            Expect(name, D(s.elapsedMs, 1000), row, "rec_duration_s", 1);
            Expect(name, D(s.distanceCm, 100), row, "rec_distance_m", 0.005);
            Expect(name, D(s.maxHeartRateBpm), row, "rec_max_hr_bpm", 0);
            continue;
        }
        Expect(name, D(s.elapsedMs, 1000), row, "duration_s", 0.0005);
        Expect(name, D(s.timerMs, 1000), row, "moving_s", 0.0005);
        Expect(name, D(s.distanceCm, 100), row, "distance_m", 0.005);
        Expect(name, s.avgPowerW, row, "avg_power_w", 0);
        Expect(name, D(s.maxPowerW), row, "max_power_w", 0);
        Expect(name, s.avgHeartRateBpm, row, "avg_hr_bpm", 0);
        Expect(name, D(s.maxHeartRateBpm), row, "max_hr_bpm", 0);
        Expect(name, s.avgCadenceRpm, row, "avg_cadence_rpm", 0);
        Expect(name, D(s.caloriesKcal), row, "calories_kcal", 0);
        Expect(name, D(s.ascentM), row, "ascent_m", 0);
    }
    EXPECT_EQ(files, 13);
}

// --- Made-up files, one point of the protocol each ----------------------------------------

// A session with every figure, and records that the session's figures win over.
FitWriter OneSession(Endian endian = Endian::Little) {
    FitWriter w;
    w.Define(0, fitmsg::Record, kRecordFields, endian);
    for (std::uint32_t t = 0; t < 5; ++t)
        w.Data(0, {kStart + t, 120, 80, t * 1000, 100});
    w.Define(1, fitmsg::Session, kSessionFields, endian);
    w.Data(1, {kStart + 4, 3723500, 3600000, 3421000, 810, 148, 176, 88, 205, 612, 311});
    return w;
}

RideSummary FullSession() {
    RideSummary s;
    s.elapsedMs = 3723500;
    s.timerMs = 3600000;
    s.distanceCm = 3421000;
    s.caloriesKcal = 810;
    s.avgHeartRateBpm = 148;
    s.maxHeartRateBpm = 176;
    s.avgCadenceRpm = 88;
    s.avgPowerW = 205;
    s.maxPowerW = 612;
    s.ascentM = 311;
    return s;
}

TEST(Summary, TheSessionsFiguresInEitherByteOrder) {
    EXPECT_EQ(parseSummary(OneSession().Bytes()).value, FullSession());
    EXPECT_EQ(parseSummary(OneSession(Endian::Big).Bytes()).value, FullSession());
}

// A field's invalid value, or a field the message does not have, is a figure not told; a
// zero is told.
TEST(Summary, AnInvalidValueIsNotTold) {
    FitWriter w;
    w.Define(1, fitmsg::Session,
             {{253, 4, UInt32},
              {7, 4, UInt32},
              {16, 1, UInt8},
              {20, 2, UInt16},
              {11, 2, 0x8B /* uint16z */}});
    w.Data(1, {kStart, 0xFFFFFFFF, 0xFF, 0, 0});
    const auto s = parseSummary(w.Bytes());
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_FALSE(s.value.elapsedMs);
    EXPECT_FALSE(s.value.avgHeartRateBpm);
    EXPECT_EQ(s.value.avgPowerW, 0.0);
    EXPECT_FALSE(s.value.caloriesKcal);  // 0 is the invalid value of a "z" type
    EXPECT_FALSE(s.value.distanceCm);
}

// Several sessions (a multisport file): times, distance, calories and ascent added up, maxima
// the largest, averages weighted by each session's timer time.
TEST(Summary, SeveralSessionsGiveTheWholeFilesTotals) {
    FitWriter w;
    w.Define(1, fitmsg::Session, kSessionFields);
    w.Data(1, {kStart, 1000000, 1000000, 100000, 100, 120, 150, 60, 100, 300, 10});
    w.Data(1, {kStart + 1, 3000000, 3000000, 900000, 300, 160, 180, 90, 200, 700, 20});
    const auto s = parseSummary(w.Bytes());
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_EQ(s.value.elapsedMs, 4000000u);
    EXPECT_EQ(s.value.timerMs, 4000000u);
    EXPECT_EQ(s.value.distanceCm, 1000000u);
    EXPECT_EQ(s.value.caloriesKcal, 400u);
    EXPECT_EQ(s.value.ascentM, 30u);
    EXPECT_EQ(s.value.maxPowerW, 700u);
    EXPECT_EQ(s.value.maxHeartRateBpm, 180u);
    EXPECT_DOUBLE_EQ(*s.value.avgPowerW, 175);  // (100·1 + 200·3) / 4
    EXPECT_DOUBLE_EQ(*s.value.avgHeartRateBpm, 150);
    EXPECT_DOUBLE_EQ(*s.value.avgCadenceRpm, 82.5);
}

// No session: worked out from the records, compressed timestamps included; a developer field
// is skipped by its size; a local type redefined mid-file reads by its new definition.
TEST(Summary, WithoutASessionTheRecordsTellIt) {
    FitWriter w;
    w.Define(0, fitmsg::Record, kRecordFields, Endian::Little, {{0, 3, 0}});
    w.Data(0, {kStart, 100, 80, 0, 200}, "dev");
    w.Data(0, {kStart + 1, 110, 0xFF, 500, 0xFFFF}, "dev");
    // Local type 0 now holds another layout: power first, no heart rate.
    w.Define(0, fitmsg::Record, {{7, 2, UInt16}, {253, 4, UInt32}, {5, 4, UInt32}});
    w.Data(0, {300, kStart + 2, 900});
    // Compressed timestamps: 5 bits of offset on the last timestamp, rolling over once.
    w.Define(1, fitmsg::Record, {{3, 1, UInt8}, {7, 2, UInt16}});
    w.Compressed(1, static_cast<std::uint8_t>((kStart + 33) & 0x1F), {150, 100});
    const auto s = parseSummary(w.Bytes());
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_TRUE(s.value.fromRecords);
    EXPECT_EQ(s.value.elapsedMs, 33000u);
    EXPECT_EQ(s.value.distanceCm, 900u);
    EXPECT_DOUBLE_EQ(*s.value.avgPowerW, 200);  // 200, 300, 100
    EXPECT_EQ(s.value.maxPowerW, 300u);
    EXPECT_DOUBLE_EQ(*s.value.avgHeartRateBpm, 120);  // 100, 110, 150
    EXPECT_EQ(s.value.maxHeartRateBpm, 150u);
    EXPECT_DOUBLE_EQ(*s.value.avgCadenceRpm, 80);
    EXPECT_FALSE(s.value.timerMs);

    const auto samples = parseSamples(w.Bytes());
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[3].second, 33u);
    EXPECT_EQ(samples[1].powerW, std::nullopt);
    EXPECT_EQ(samples[2].powerW, 300);
    EXPECT_EQ(samples[3].heartRateBpm, 150);
}

// Only the first of chained files counts; a file cut short, or whose size runs past its end,
// gives what was read up to there; a data message of a type never defined ends the reading.
TEST(Summary, TheFirstFileReadAsFarAsItGoes) {
    const std::string first = OneSession().Bytes();
    FitWriter other;
    other.Define(1, fitmsg::Session, kSessionFields);
    other.Data(1, {kStart, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_EQ(parseSummary(first + other.Bytes()).value, FullSession());

    // Cut inside the session: the records are what the file holds.
    const auto cut = parseSummary(first.substr(0, first.size() - 10));
    ASSERT_TRUE(cut.ok()) << cut.error;
    EXPECT_TRUE(cut.value.fromRecords);
    EXPECT_EQ(cut.value.elapsedMs, 4000u);

    FitWriter::Options past;
    past.dataSizeOverride = 1u << 30;
    FitWriter longer(past);
    longer.Define(0, fitmsg::Record, kRecordFields);
    longer.Data(0, {kStart, 100, 80, 0, 200});
    longer.Data(0, {kStart + 9, 100, 80, 0, 200});
    EXPECT_EQ(parseSummary(longer.Bytes()).value.elapsedMs, 9000u);

    FitWriter undefined;
    undefined.Define(0, fitmsg::Record, kRecordFields);
    undefined.Data(0, {kStart, 100, 80, 0, 200});
    undefined.Raw(std::string("\x05", 1));  // local type 5: no definition
    undefined.Data(0, {kStart + 9, 100, 80, 0, 200});
    EXPECT_EQ(parseSummary(undefined.Bytes()).value.elapsedMs, 0u);
}

TEST(Summary, WhatIsNoRideSaysWhy) {
    const std::string good = OneSession().Bytes();
    std::string notFit = good;
    notFit[8] = 'x';
    std::string badHeader = good;
    badHeader[0] = 11;
    FitWriter empty;
    empty.Define(0, fitmsg::FileId, {{0, 1, Enum}});
    empty.Data(0, {4});
    struct {
        std::string bytes;
        std::string error;
    } cases[] = {
        {good.substr(0, 11), "fit: file too small"},
        {notFit, "fit: not a FIT file"},
        {badHeader, "fit: invalid header size 11"},
        {empty.Bytes(), "fit: no session or record message"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseSummary(c.bytes).error, c.error);

    testing::TempDir dir;
    EXPECT_NE(ReadSummary((dir / "none.fit").string()).error, "");
}

// Every cut of a real ride reads safely (under the sanitizers: no read past the end).
TEST(Summary, EveryTruncationIsSafe) {
    testing::RideOptions ride;
    ride.seconds = 300;
    const std::string bytes = testing::SynthesizeRide(ride);
    for (std::size_t n = 0; n <= bytes.size(); n += 3)
        (void)parseSummary(bytes.substr(0, n));
}

}  // namespace
}  // namespace zorvelin::fit
