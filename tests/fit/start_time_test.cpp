/*
 * Checks how the start time of a ride is found in FIT data. Most cases are rows of kCases: a
 * function builds the bytes, StartOf parses them, and Describe turns the result into text that is
 * compared. The rows cover the header checks, the bounds of the walk over messages, the choice
 * between records, laps and other messages, byte order, and damage that ends the walk early.
 * Further tests cut files at many points, read from disk, and compare sample files if their folder
 * is present.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fit/fit.hpp"
#include "fit_writer.hpp"
#include "temp_dir.hpp"

namespace zorvelin::fit {
namespace {

using testing::Endian;
using testing::FitField;
using testing::FitWriter;
namespace msg = testing::fitmsg;
namespace base = testing::fitbase;

// The start time as RFC 3339 UTC text, or "error: TEXT".
std::string Describe(const Result<state::Instant>& r) {
    if (!r.ok()) {
        EXPECT_TRUE(r.value.IsZero()) << "a failure carries the zero instant";
        return "error: " + r.error;
    }
    EXPECT_EQ(r.value.OffsetSeconds(), 0) << "start times are in UTC";
    auto text = state::FormatRFC3339(r.value);
    // The fallback text matches no expected value, so a time that cannot be formatted fails the
    // test.
    return text.ok() ? text.value : "unformattable: " + text.error;
}

// Parses from a heap buffer of exactly the file's size, so the address sanitizer catches any
// read past the end.
std::string StartOf(const std::string& bytes) {
    std::unique_ptr<char[]> exact(new char[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return Describe(parseStartTime(std::string_view(exact.get(), bytes.size())));
}

// Makes twelve bytes whatever size it declares, so sizes such as 10 can be tested without the file
// being too small. Byte 0 is the declared header size, bytes 4 to 7 the data size with the lowest
// byte first, and bytes 8 to 11 the signature.
std::string Header(int headerSize, std::uint32_t dataSize, std::string_view signature = ".FIT") {
    std::string h(12, '\0');
    h[0] = static_cast<char>(headerSize);
    for (int i = 0; i < 4; ++i)
        h[4 + i] = static_cast<char>((dataSize >> (8 * i)) & 0xFF);
    h.replace(8, 4, signature.substr(0, 4));
    return h;
}

const std::vector<FitField> kTimestampOnly = {{253, 4, base::UInt32}};
// Field 2 is the start time in laps and sessions: {900, 800} means a timestamp of 900 and a start
// of 800.
const std::vector<FitField> kLapFields = {{253, 4, base::UInt32}, {2, 4, base::UInt32}};

FitWriter::Options WithHeaderSize(int size) {
    FitWriter::Options o;
    o.headerSize = size;
    return o;
}

FitWriter::Options WithDataSize(std::uint32_t size, bool fileCrc = true) {
    FitWriter::Options o;
    o.dataSizeOverride = size;
    o.fileCrc = fileCrc;
    return o;
}

// A file with records at `times` on local type 0.
FitWriter Records(std::initializer_list<std::uint32_t> times, FitWriter::Options o = {}) {
    FitWriter w(o);
    w.Define(0, msg::Record, kTimestampOnly);
    for (auto t : times)
        w.Data(0, {t});
    return w;
}

// The file is a function, so its bytes are built when the test runs, not while the table is set
// up.
struct Case {
    const char* name;
    std::function<std::string()> file;
    const char* expected;
};

// Times count seconds from 1989-12-31T00:00:00Z, so 1000 is 00:16:40 and 900 is 00:15:00. The
// earliest record time decides; without one, the earliest start of a lap or session, its timestamp
// standing in where no start is given; without those, the earliest timestamp of other messages.
const Case kCases[] = {
    // Header checks, in order.
    {"eleven bytes", [] { return std::string(11, '\0'); }, "error: fit: file too small"},
    {"bare twelve-byte header", [] { return Header(12, 0); }, "error: fit: no timestamp found"},
    {"lower-case signature", [] { return Header(12, 0, ".fit") + std::string(8, '\0'); },
     "error: fit: not a FIT file"},
    {"signature tested before header size", [] { return Header(0, 0, "XXXX"); },
     "error: fit: not a FIT file"},
    {"header size 10", [] { return Header(10, 0); }, "error: fit: invalid header size 10"},
    {"header size 11", [] { return Header(11, 0) + std::string(20, '\0'); },
     "error: fit: invalid header size 11"},
    {"empty", [] { return std::string(); }, "error: fit: file too small"},

    // The walk's bounds.
    {"data size 0 hides every record", [] { return Records({1000}, WithDataSize(0)).Bytes(); },
     "error: fit: no timestamp found"},
    {"data size past the end: walk to the end of the file",
     [] {
         // The file CRC is left out because the walk runs to the end of the file and would take
         // its bytes for messages.
         return Records({1000, 900}, WithDataSize(100000, false)).Bytes();
     },
     "1989-12-31T00:15:00Z"},
    {"bytes after the data region are not read",
     [] {
         FitWriter w = Records({1000});
         // Measured before the next message is added, so the copy declares a size that ends before
         // it. Reading on would give 00:00:10.
         std::size_t size = w.DataBytes().size();
         w.Data(0, {10});  // an earlier record, but outside the declared data
         FitWriter::Options o;
         o.dataSizeOverride = static_cast<std::uint32_t>(size);
         FitWriter cut(o);
         cut.Raw(w.DataBytes());
         return cut.Bytes();
     },
     "1989-12-31T00:16:40Z"},
    {"12-byte header", [] { return Records({60}, WithHeaderSize(12)).Bytes(); },
     "1989-12-31T00:01:00Z"},
    {"255-byte header", [] { return Records({60}, WithHeaderSize(255)).Bytes(); },
     "1989-12-31T00:01:00Z"},
    {"wrong header and file CRCs are not checked",
     [] {
         std::string b = Records({120}).Bytes();
         b[12] ^= 0x55;
         b[b.size() - 1] ^= 0x55;
         return b;
     },
     "1989-12-31T00:02:00Z"},

    // Which list decides.
    {"file_id alone: time_created is not used", [] { return FitWriter().FileId(5000).Bytes(); },
     "error: fit: no timestamp found"},
    {"earliest record wins over an earlier session start",
     [] {
         // Session start 800 is the smallest value, yet 900 wins because a record exists.
         FitWriter w = Records({1000, 900});
         w.Define(1, msg::Session, kLapFields).Data(1, {1100, 800});
         return w.Bytes();
     },
     "1989-12-31T00:15:00Z"},
    {"no records: lap start, else lap timestamp",
     [] {
         // The candidates are 800, the first lap's start, and 700, the second lap's timestamp; 700
         // seconds is 00:11:40.
         FitWriter w;
         w.Define(0, msg::Lap, kLapFields).Data(0, {900, 800});
         w.Define(1, msg::Lap, kTimestampOnly).Data(1, {700});
         return w.Bytes();
     },
     "1989-12-31T00:11:40Z"},
    {"session start counts like a lap start",
     [] {
         // Event time 100 is earlier but ranks below the session start, so 600 decides.
         FitWriter w;
         w.Define(0, msg::Event, kTimestampOnly).Data(0, {100});
         w.Define(1, msg::Session, kLapFields).Data(1, {900, 600});
         return w.Bytes();
     },
     "1989-12-31T00:10:00Z"},
    {"events only: earliest timestamp",
     [] {
         FitWriter w;
         w.Event(500, 0).Event(300, 4).Event(400, 0);
         return w.Bytes();
     },
     "1989-12-31T00:05:00Z"},
    {"record without a timestamp falls back to other messages",
     [] {
         FitWriter w;
         w.Define(0, msg::Record, {{7, 2, base::UInt16}}).Data(0, {250});
         w.Activity(3600, 1000);
         return w.Bytes();
     },
     "1989-12-31T01:00:00Z"},
    {"record timestamp 0 is a real start", [] { return Records({0}).Bytes(); },
     "1989-12-31T00:00:00Z"},
    {"record timestamp 0xFFFFFFFF counts", [] { return Records({0xFFFFFFFF}).Bytes(); },
     "2126-02-06T06:28:15Z"},

    // How values are read.
    {"big-endian definition: message number and values",
     [] {
         // 0x01020304 is 16909060 seconds, or 195 days and 16:57:40. Read in the wrong order the
         // value would be 0x04030201.
         FitWriter w;
         w.Define(0, msg::Record, kTimestampOnly, Endian::Big).Data(0, {0x01020304});
         return w.Bytes();
     },
     "1990-07-14T16:57:40Z"},
    {"architecture 2 reads little-endian",
     [] {
         FitWriter w;
         w.Define(0, msg::Record, kTimestampOnly, Endian::Little, {}, 2).Data(0, {0x01020304});
         return w.Bytes();
     },
     "1990-07-14T16:57:40Z"},
    {"big-endian message number read little-endian is no record",
     [] {
         // Global 20 written big-endian under architecture 0 reads as 0x1400: not a record,
         // so the lap start decides.
         FitWriter w;
         w.Raw(std::string("\x40\x00\x00\x00\x14\x01\xFD\x04\x86", 9))
             .DataRaw(0, std::string("\x64\x00\x00\x00", 4));
         // Taken as a record, the message above would give its 100 seconds, 00:01:40; the lap
         // start 50 shows it was not.
         w.Define(1, msg::Lap, kLapFields).Data(1, {900, 50});
         return w.Bytes();
     },
     "1989-12-31T00:00:50Z"},
    {"a 2-byte field 253 is skipped",
     [] {
         FitWriter w;
         w.Define(0, msg::Record, {{253, 2, base::UInt16}}).Data(0, {100});
         return w.Bytes();
     },
     "error: fit: no timestamp found"},
    {"an 8-byte field 253 gives its first four bytes",
     [] {
         FitWriter w;
         // 0x3C is 60 in the first four bytes; the rest must not change the result.
         w.Define(0, msg::Record, {{253, 8, base::Byte}})
             .DataRaw(0, std::string("\x3C\x00\x00\x00\xFF\xFF\xFF\xFF", 8));
         return w.Bytes();
     },
     "1989-12-31T00:01:00Z"},
    {"field 253 twice: the later one wins",
     [] {
         FitWriter w;
         // Within one message the later value replaces the earlier, even when it is larger; taking
         // the earliest applies between messages.
         w.Define(0, msg::Record, {{253, 4, base::UInt32}, {253, 4, base::UInt32}})
             .Data(0, {60, 120});
         return w.Bytes();
     },
     "1989-12-31T00:02:00Z"},
    {"small fields before the timestamp shift its offset",
     [] {
         FitWriter w;
         // One byte and two bytes come first, so the timestamp starts at offset 3 of the message's
         // fields.
         w.Define(0, msg::Record,
                  {{3, 1, base::UInt8}, {7, 2, base::UInt16}, {253, 4, base::UInt32}})
             .Data(0, {140, 250, 180});
         return w.Bytes();
     },
     "1989-12-31T00:03:00Z"},
    {"developer fields are skipped and later messages still count",
     [] {
         FitWriter w;
         // Developer fields add 4 + 3 = 7 bytes to each message on this local type. If they were
         // not stepped over, the next header byte would be looked for in the wrong place and the
         // final 300 missed.
         w.Define(0, msg::Record, kTimestampOnly, Endian::Little, {{0, 4, 0}, {1, 3, 0}});
         w.Data(0, {500}, std::string(7, '\x01')).Data(0, {400}, std::string(7, '\x02'));
         w.Define(1, msg::Record, kTimestampOnly).Data(1, {300});
         return w.Bytes();
     },
     "1989-12-31T00:05:00Z"},
    {"big-endian definition with developer fields",
     [] {
         FitWriter w;
         w.Define(3, msg::Record, kTimestampOnly, Endian::Big, {{0, 2, 0}});
         w.Data(3, {700}, "ab").Data(3, {650}, "cd");
         return w.Bytes();
     },
     "1989-12-31T00:10:50Z"},

    // Stops keep what came before.
    {"undefined local type ends the walk",
     [] {
         FitWriter w = Records({600});
         // Without a definition the length of a message is unknown, so there is no way to step
         // over it, and the 60 behind it stays unread.
         w.Data(5, {}).Data(0, {60});
         return w.Bytes();
     },
     "1989-12-31T00:10:00Z"},
    {"a new definition for local 0 changes later messages",
     [] {
         FitWriter w = Records({600});
         // Under the old definition 60 would be a record and win; as an event it loses to the
         // record at 600.
         w.Define(0, msg::Event, kTimestampOnly).Data(0, {60});
         return w.Bytes();
     },
     "1989-12-31T00:10:00Z"},
    {"compressed-timestamp header ends the walk",
     [] {
         FitWriter w = Records({600});
         // Neither the 60 inside this message nor the 30 after it counts.
         w.Compressed(0, 3, {60}).Data(0, {30});
         return w.Bytes();
     },
     "1989-12-31T00:10:00Z"},
    {"a data message past the end of the data is not read",
     [] {
         std::string data = Records({600, 60}).DataBytes();
         // The header declares the shortened size, so the second message is one byte too long for
         // the data region itself.
         data.resize(data.size() - 1);
         return Header(12, static_cast<std::uint32_t>(data.size())) + data;
     },
     "1989-12-31T00:10:00Z"},
    {"a file cut inside its last record keeps the earlier ones",
     [] {
         // Here the header still declares the full size, and the end of the file is what cuts the
         // record short.
         FitWriter w = Records({600, 60});
         return w.Truncated(w.Bytes().size() - 3);  // the CRC and one byte of the record
     },
     "1989-12-31T00:10:00Z"},
    {"a definition cut inside its fixed bytes ends the walk",
     [] {
         // Three bytes are too few for a definition's fixed part, so the walk stops with the
         // record at 600 already counted.
         std::string data = Records({600}).DataBytes() + std::string("\x41\x00\x00", 3);
         return Header(12, static_cast<std::uint32_t>(data.size())) + data;
     },
     "1989-12-31T00:10:00Z"},
    {"developer field definitions cut short end the walk",
     [] {
         // A count of 2 developer fields needs six bytes, three for each, but only two follow it.
         std::string data = Records({600}).DataBytes() +
                            std::string("\x61\x00\x00\x14\x00\x01\xFD\x04\x86\x02\x00\x04", 12);
         return Header(12, static_cast<std::uint32_t>(data.size())) + data;
     },
     "1989-12-31T00:10:00Z"},
    {"developer flag with no count byte ends the walk",
     [] {
         std::string data =
             Records({600}).DataBytes() + std::string("\x61\x00\x00\x14\x00\x01\xFD\x04\x86", 9);
         return Header(12, static_cast<std::uint32_t>(data.size())) + data;
     },
     "1989-12-31T00:10:00Z"},

    // A believable ride.
    {"synthetic ride starts at its first record",
     [] {
         testing::RideOptions o;
         o.startUnix = 1735722000;
         o.seconds = 900;
         return testing::SynthesizeRide(o);
     },
     "2025-01-01T09:00:00Z"},
    {"big ride with a 12-byte header",
     [] {
         testing::RideOptions o;
         o.startUnix = 1700000000;
         o.seconds = 120;
         o.file.headerSize = 12;
         return testing::SynthesizeRide(o);
     },
     "2023-11-14T22:13:20Z"},
};

class StartTimeTable : public ::testing::TestWithParam<Case> {};

TEST_P(StartTimeTable, GivesExpectedResult) {
    EXPECT_EQ(StartOf(GetParam().file()), GetParam().expected);
}

// GoogleTest takes only letters, digits and underscores in these names, so "12-byte header"
// becomes 12_byte_header. Two rows whose names differ only in punctuation would clash.
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
    std::string n;
    for (char c : std::string(param.param.name)) {
        // The cast matters: isalnum is undefined for a negative char.
        n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return n;
}

INSTANTIATE_TEST_SUITE_P(Files, StartTimeTable, ::testing::ValuesIn(kCases), CaseName);

// Every prefix of a real-looking ride is read without touching bytes beyond it, and gives
// either the start time or, once the first record is cut off, a clear error.
TEST(StartTime, EveryTruncationIsSafe) {
    testing::RideOptions o;
    o.seconds = 40;
    o.lapSeconds = 10;
    const std::string ride = testing::SynthesizeRide(o);
    const std::string start = StartOf(ride);
    ASSERT_EQ(start, "2025-01-01T09:00:00Z");
    // Both ends are tried: 0 is the empty file and ride.size() the whole one. A cut may lose the
    // start, but it must not yield a different one.
    for (std::size_t n = 0; n <= ride.size(); ++n) {
        std::string got = StartOf(ride.substr(0, n));
        if (got != start) {
            EXPECT_TRUE(got == "error: fit: file too small" ||
                        got == "error: fit: no timestamp found")
                << "cut at " << n << ": " << got;
        }
    }
}

TEST(StartTime, ReadsFilesFromDisk) {
    testing::TempDir dir;
    testing::WriteFile(dir / "ride.fit", Records({3600}).Bytes());
    EXPECT_EQ(Describe(ParseStartTime((dir / "ride.fit").string())), "1989-12-31T01:00:00Z");
    testing::WriteFile(dir / "short.fit", "0123456789");
    EXPECT_EQ(Describe(ParseStartTime((dir / "short.fit").string())), "error: fit: file too small");
}

TEST(StartTime, FileSystemErrorsComeBackUnchanged) {
    testing::TempDir dir;
    const std::string missing = (dir / "missing.fit").string();
    auto r = ParseStartTime(missing);
    // Such errors carry the path and the system's reason, without the "fit:" prefix that marks
    // faults in the data.
    EXPECT_EQ(r.error, "open " + missing + ": no such file or directory");
    EXPECT_TRUE(r.value.IsZero());

    auto folder = ParseStartTime(dir.str());
    EXPECT_FALSE(folder.ok());
    EXPECT_NE(folder.error.find(dir.str()), std::string::npos) << folder.error;
    EXPECT_EQ(folder.error.find("fit:"), std::string::npos) << folder.error;
}

// Real files from other projects, with start times checked by independent readers.
#ifdef ZORVELIN_FIT_SAMPLES
const char* const kSamples = ZORVELIN_FIT_SAMPLES;
#else
const char* const kSamples = "";
#endif

struct Sample {
    const char* file;
    const char* expected;
};

// The last row is a readable file without a usable timestamp, so an error is its right answer.
const Sample kSampleFiles[] = {
    {"garmin-fenix-5-run.fit", "2017-06-11T14:34:09Z"},
    {"0134902991.fit", "2021-03-04T12:04:27Z"},
    {"elemnt-bolt-no-application-id-inside-developer-data-id.fit", "2017-08-21T08:18:00Z"},
    {"suunto-weight.fit", "2026-01-22T11:36:44Z"},
    {"null_compressed_speed_dist.fit", "2017-10-05T00:04:07Z"},
    {"coros-pace-2-cycling-misaligned-fields.fit", "2020-10-25T11:10:19Z"},
    {"sample_mulitple_header.fit", "2018-05-27T07:33:01Z"},
    {"antfs-dump.63.fit", "1990-07-09T07:00:41Z"},
    {"compressed-speed-distance.fit", "1990-07-18T06:44:24Z"},
    {"TestEncode.fit", "2023-09-15T06:00:00Z"},
    {"nick.fit", "2020-09-12T12:23:38Z"},
    {"strava-android-app-201.10-b1218918.fit", "2021-09-27T14:13:10Z"},
    {"Settings.fit", "error: fit: no timestamp found"},
};

std::filesystem::path SamplePath(const char* file) {
    return std::filesystem::path(kSamples) / file;
}

// A macro, because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the test running.
#define SKIP_WITHOUT_SAMPLES()                               \
    if (!std::filesystem::is_directory(kSamples))            \
    GTEST_SKIP() << "FIT samples not found at '" << kSamples \
                 << "' (../shared/fit-samples beside the repository); real-file checks skipped"

TEST(StartTimeSamples, RealFilesGiveTheirKnownStartTimes) {
    SKIP_WITHOUT_SAMPLES();
    for (const auto& s : kSampleFiles) {
        auto path = SamplePath(s.file);
        // Once the folder is there, a missing sample is a failure, not a skip.
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(Describe(ParseStartTime(path.string())), s.expected) << s.file;
        EXPECT_EQ(StartOf(testing::ReadFile(path)), s.expected) << s.file << " from memory";
    }
}

TEST(StartTimeSamples, DamagedRealFilesGiveEachHeaderError) {
    SKIP_WITHOUT_SAMPLES();
    const std::string bytes = testing::ReadFile(SamplePath("garmin-fenix-5-run.fit"));
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(StartOf(bytes.substr(0, 11)), "error: fit: file too small");
    std::string badSignature = bytes;
    badSignature[8] = 'x';
    EXPECT_EQ(StartOf(badSignature), "error: fit: not a FIT file");
    std::string badHeader = bytes;
    badHeader[0] = 11;
    EXPECT_EQ(StartOf(badHeader), "error: fit: invalid header size 11");
}

TEST(StartTimeSamples, EveryTruncationOfARealFileIsSafe) {
    SKIP_WITHOUT_SAMPLES();
    const std::string bytes = testing::ReadFile(SamplePath("0134902991.fit"));
    ASSERT_FALSE(bytes.empty());
    // The results are dropped: what counts is that no read goes past the exactly sized buffer in
    // StartOf. The step of 7 tries one cut in seven.
    for (std::size_t n = 0; n <= bytes.size(); n += 7)
        StartOf(bytes.substr(0, n));
}

}  // namespace
}  // namespace zorvelin::fit
