// Runs the built command-line tools as a support person or the demo would.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fit/fit.hpp"
#include "fit_writer.hpp"
#include "odd_files.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace zorvelin::fit {
namespace {

namespace fs = std::filesystem;

// `status` is the tool's exit code from 0 to 255, or -1 when the shell could not be started or
// ended without a normal exit, so -1 cannot be mistaken for a code the tool returned. `out` holds
// standard output alone.
struct ToolRun {
    int status;
    std::string out;
};

// Runs `tool` with `args` (already shell-quoted where needed), standard error discarded. A run
// that does not end within a minute is stopped.
ToolRun RunTool(const std::string& tool, const std::string& args) {
    // The shell splits `args` into words, so one string can carry several arguments, while the
    // tool's own path is quoted here. When `timeout` has to stop a tool it exits with 124, so a
    // hang shows up as a wrong status and does not block the test run.
    std::string command = "timeout 60 '" + tool + "' " + args + " 2>/dev/null";
    ToolRun run{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    std::size_t n;
    // Reading goes on to the end of the output before `pclose`, so a tool that prints more than a
    // pipe holds is not left blocked. Appending by count keeps any zero bytes.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    int status = ::pclose(pipe);
    // `pclose` gives a wait status, not the exit code: on Linux an exit with 2 arrives as 512 and
    // is unpacked to 2 here.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

ToolRun Inspect(const std::string& args) {
    return RunTool(ZORVELIN_INSPECT, args);
}

// Within single quotes the shell takes spaces, tabs, line breaks and `$` literally, which the
// tests with odd names rely on. The path must hold no single quote, as that would end the quoting.
std::string Quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

TEST(Inspect, StartTimeOfEachFile) {
    testing::TempDir dir;
    testing::RideOptions ride;
    ride.startUnix = 1735722000;
    ride.seconds = 60;
    testing::WriteFile(dir / "good.fit", testing::SynthesizeRide(ride));
    testing::WriteFile(dir / "bad.fit", "too short");

    ToolRun good = Inspect("start-time " + Quote(dir / "good.fit"));
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.out, (dir / "good.fit").string() + "\t2025-01-01T09:00:00Z\n");

    // One good file among bad ones: each argument still gets its line, in the order given, and a
    // single failure is enough to turn the status to 1. `none.fit` is never created.
    ToolRun mixed = Inspect("start-time " + Quote(dir / "good.fit") + " " + Quote(dir / "bad.fit") +
                            " " + Quote(dir / "none.fit"));
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.out, (dir / "good.fit").string() + "\t2025-01-01T09:00:00Z\n" +
                             (dir / "bad.fit").string() + "\terror: fit: file too small\n" +
                             (dir / "none.fit").string() + "\terror: open " +
                             (dir / "none.fit").string() + ": no such file or directory\n");
}

TEST(Inspect, ScanListsPathsAndIDs) {
    testing::TempDir dir;
    testing::WriteFile(dir / "b.fit", "x");
    testing::WriteFile(dir / "sub/Ride.day2.FIT", "x");
    testing::WriteFile(dir / "notes.txt", "x");
    // The files hold one byte and still count as rides, so a scan goes by name alone. The ID drops
    // only the last extension, whatever its case: `Ride.day2.FIT` gives `Ride.day2`.
    ToolRun run = Inspect("scan " + Quote(dir.path()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, (dir / "b.fit").string() + "\tb\n" + (dir / "sub/Ride.day2.FIT").string() +
                           "\tRide.day2\n");
}

// What the program leaves alone is shown with the reason, and nothing waits on a named pipe
// or reads a device without end.
TEST(Inspect, OddFilesAreReportedAsTheProgramTreatsThem) {
    testing::TempDir dir;
    testing::WriteFile(dir / "ride.fit", "x");
    // Nobody writes to this pipe, so a plain open for reading would wait until the timeout, and
    // the status checks below would fail.
    testing::MakeFifo(dir / "pipe.fit");
    fs::create_symlink("/dev/zero", dir / "zero.fit");
    { std::ofstream(dir / "huge.fit").put('.'); }
    // Growing the file by one byte past the limit leaves a hole on file systems that support it,
    // so the test need not write 256 MiB.
    fs::resize_file(dir / "huge.fit", kMaxRideBytes + 1);
    testing::WriteFile(dir / ".fit", "x");

    ToolRun scan = Inspect("scan " + Quote(dir.path()));
    EXPECT_EQ(scan.status, 0);
    // Rides come first and skipped entries after them, each group in path order, and skipped
    // entries leave the status at 0. `huge.fit` is listed as a ride because its size matters only
    // when it is read, as `start-time` shows below.
    EXPECT_EQ(scan.out,
              (dir / "huge.fit").string() + "\thuge\n" + (dir / "ride.fit").string() + "\tride\n" +
                  (dir / ".fit").string() + "\tskipped: no name before the extension\n" +
                  (dir / "pipe.fit").string() + "\tskipped: not a regular file (a named pipe)\n" +
                  (dir / "zero.fit").string() + "\tskipped: not a regular file (a device)\n");

    ToolRun start = Inspect("start-time " + Quote(dir / "pipe.fit") + " " +
                            Quote(dir / "zero.fit") + " " + Quote(dir / "huge.fit"));
    EXPECT_EQ(start.status, 1);
    EXPECT_EQ(start.out, (dir / "pipe.fit").string() + "\terror: open " +
                             (dir / "pipe.fit").string() + ": not a regular file (a named pipe)\n" +
                             (dir / "zero.fit").string() + "\terror: open " +
                             (dir / "zero.fit").string() + ": not a regular file (a device)\n" +
                             (dir / "huge.fit").string() + "\terror: read " +
                             (dir / "huge.fit").string() + ": larger than 256 MiB\n");
}

// The folder the program uses, and why: the stored one while it exists, else the usual one,
// else none.
TEST(Inspect, UsersAndRidesOfTheDataFolderInEffect) {
    testing::TempDir home;
    // The tool inherits this HOME, so the usual folder it looks for is the one built under the
    // temporary home.
    testing::ScopedEnv env("HOME", home.str());
    const fs::path data = home / "Documents/TPVirtual";
    const fs::path other = home / "elsewhere/TPVirtual";
    fs::create_directories(data / "111/FITFiles");
    // User 222 exists only in this log and user 111 only as a folder, which shows that `users`
    // merges both sources.
    testing::WriteFile(data / "LogFiles/PlayerLog1.log", "Remembered Account: Jane (222)\n");
    fs::create_directories(other / "333/FITFiles");
    testing::WriteFile(data / "111/FITFiles/usual.fit", "x");
    testing::WriteFile(other / "333/FITFiles/stored.fit", "x");

    // The argument plays the part of the stored folder. User 333 has no log entry, so the name
    // field stays empty but its tab is still printed.
    ToolRun in = Inspect("users " + Quote(other));
    EXPECT_EQ(in.status, 0);
    EXPECT_EQ(in.out, "333\t\n" + other.string() + "\tdata folder: the stored folder\n");
    EXPECT_EQ(Inspect("scan " + Quote(other) + " 333").out,
              (other / "333/FITFiles").string() + "\tdata folder: the stored folder\n" +
                  (other / "333/FITFiles/stored.fit").string() + "\tstored\n");

    fs::remove_all(home / "elsewhere");
    const std::string gone =
        "data folder: the usual folder; the stored folder " + other.string() + " does not exist";
    // With the stored folder removed, the same argument now leads to the usual folder, and the
    // last line says why. The user named in the log comes before the one known only by folder.
    EXPECT_EQ(Inspect("users " + Quote(other)).out,
              "222\tJane\n111\t\n" + data.string() + "\t" + gone + "\n");
    EXPECT_EQ(Inspect("scan " + Quote(other) + " 111").out,
              (data / "111/FITFiles").string() + "\t" + gone + "\n" +
                  (data / "111/FITFiles/usual.fit").string() + "\tusual\n");
    EXPECT_EQ(Inspect("users").out, "222\tJane\n111\t\n" + data.string() +
                                        "\tdata folder: the usual folder; no folder is stored\n");

    fs::remove_all(home / "Documents");
    // With no folder to name, the first field is empty, so the line still has its two fields.
    EXPECT_EQ(Inspect("users").out,
              "\tdata folder: no data folder found: no folder is stored, and there is no "
              "TPVirtual folder in the usual places\n");
}

// Names from the rider's folders and logs with terminal escapes, line breaks, tabs, C1
// controls and bytes that are not UTF-8: each comes out escaped, so every output line is one
// line of two tab-separated fields and nothing steers the terminal. A user folder whose name
// is not UTF-8 is no user, and the tool says so.
TEST(Inspect, OutsideTextIsEscapedAndEveryLineStaysWhole) {
    testing::TempDir home;
    testing::ScopedEnv env("HOME", home.str());
    const fs::path data = home / "Documents/TPVirtual";
    // `\xC2\x9B` is the UTF-8 form of U+009B. The literal is split after it because a hex escape
    // takes in every hex digit that follows and would swallow the `31`.
    testing::WriteFile(data / "LogFiles/PlayerLog1.log",
                       "Remembered Account: Evil\x1B]0;title\x07 (555)\n"
                       "Remembered Account: A\rB (777)\n"
                       "Remembered Account: \xC2\x9B"
                       "31mC1 (888)\n");
    for (const char* user : {"7\tx", "\x1B[31mred", "12\xFF"})
        fs::create_directories(data / user / "FITFiles");
    testing::WriteFile(data / "7\tx/FITFiles/ride\nnext.fit", "x");
    testing::WriteFile(data / "7\tx/FITFiles/\x1B[2J.fit", "x");

    ToolRun users = Inspect("users");
    EXPECT_EQ(users.status, 0);
    // Accounts from the log come first in log order, then user folders in byte order, where 0x1B
    // sorts before `7`. The folder that is no user follows them, although `1` would sort before
    // `7`.
    EXPECT_EQ(users.out,
              "555\tEvil\\x1B]0;title\\x07\n"
              "777\tA\\rB\n"
              "888\t\\u009B31mC1\n"
              "\\x1B[31mred\t\n"
              "7\\tx\t\n"
              "12\\xFF\tignored: user folder: not UTF-8\n" +
                  data.string() + "\tdata folder: the usual folder; no folder is stored\n");

    const std::string rides = (data / "7\tx/FITFiles").string();
    // `shown` is the escaped form of `rides`: the real tab in the folder name becomes a backslash
    // and a `t`.
    const std::string shown = (data / "7\\tx/FITFiles").string();
    ToolRun scan = Inspect("scan " + Quote(rides));
    EXPECT_EQ(scan.status, 0);
    EXPECT_EQ(scan.out,
              shown + "/\\x1B[2J.fit\t\\x1B[2J\n" + shown + "/ride\\nnext.fit\tride\\nnext\n");

    ToolRun start = Inspect("start-time " + Quote(rides + "/ride\nnext.fit"));
    EXPECT_EQ(start.status, 1);
    EXPECT_EQ(start.out, shown + "/ride\\nnext.fit\terror: fit: file too small\n");

    // Whatever the names held, no escape, bell, carriage return, C1 control or stray byte
    // reaches the terminal.
    for (const ToolRun* run : {&users, &scan, &start}) {
        // Tab and line break are not in this list, since the output itself uses them to separate
        // fields and lines.
        for (const char* raw : {"\x1B", "\x07", "\r", "\xC2\x9B", "\xFF"})
            EXPECT_EQ(run->out.find(raw), std::string::npos) << run->out;
    }
}

TEST(Inspect, HelpAndWrongCalls) {
    ToolRun help = Inspect("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"start-time FILE...", "scan DIR", "scan DATADIR USER",
                             "users [DATADIR]", "summary FILE..."}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    // The empty string runs the tool with no argument at all. Wrong calls give 2, apart from the 1
    // that means a file could not be read.
    for (const char* wrong : {"", "start-time", "scan", "scan a b c", "users a b", "summary",
                              "frobnicate", "--help extra"}) {
        ToolRun run = Inspect(wrong);
        EXPECT_EQ(run.status, 2) << wrong;
        EXPECT_EQ(run.out, "") << "usage goes to standard error: " << wrong;
    }
}

// A ride as fit-synth writes it, whole, cut short and in three sessions: what the file tells,
// one line a file, in the order of the keys; a file that holds no ride says why.
TEST(Inspect, SummaryOfEachRide) {
    testing::TempDir dir;
    const auto synth = [&](const std::string& name, const std::string& options) {
        const fs::path out = dir / name;
        // EXPECT is used because a fatal ASSERT returns without a value, which a lambda returning
        // a path does not allow.
        EXPECT_EQ(RunTool(ZORVELIN_FIT_SYNTH, Quote(out) + " --minutes 62 " + options).status, 0);
        return out;
    };
    const fs::path whole = synth("whole.fit", "");
    const fs::path cut = synth("cut.fit", "--cut-short");
    const fs::path multi = synth("multi.fit", "--sessions 3 --big-endian");
    testing::WriteFile(dir / "bad.fit", "too short");

    ToolRun run = Inspect("summary " + Quote(whole) + " " + Quote(cut) + " " + Quote(multi));
    EXPECT_EQ(run.status, 0);
    // 62 minutes are 3720 seconds. The cut file has no session to read, so its values come from
    // the records: one a second, 3720 of them span 3719 seconds from first to last, and moving
    // time, calories and ascent are left out. The three sessions of the last file are combined
    // into one line.
    EXPECT_EQ(run.out,
              whole.string() +
                  "\tduration_s=3720\tmoving_s=3720\tdistance_m=45200.59\tavg_power_w=198"
                  "\tmax_power_w=237\tavg_hr_bpm=138\tmax_hr_bpm=150\tavg_cadence_rpm=87"
                  "\tcalories_kcal=739\tascent_m=435\tfrom=session\n" +
                  cut.string() +
                  "\tduration_s=3719\tdistance_m=45200.59\tavg_power_w=198\tmax_power_w=237"
                  "\tavg_hr_bpm=138\tmax_hr_bpm=150\tavg_cadence_rpm=87\tfrom=records\n" +
                  multi.string() +
                  "\tduration_s=3720\tmoving_s=3720\tdistance_m=45200.59\tavg_power_w=198"
                  "\tmax_power_w=237\tavg_hr_bpm=137\tmax_hr_bpm=150\tavg_cadence_rpm=87"
                  "\tcalories_kcal=738\tascent_m=433\tfrom=session\n");

    ToolRun bad = Inspect("summary " + Quote(dir / "bad.fit"));
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, (dir / "bad.fit").string() + "\terror: fit: file too small\n");
}

TEST(FitSynth, WritesARideThatStartsWhenAsked) {
    testing::TempDir dir;
    const fs::path out = dir / "ride.fit";
    ToolRun run = RunTool(ZORVELIN_FIT_SYNTH,
                          Quote(out) + " --start 2026-03-01T06:30:00+01:00 --minutes 5 --seed 3");
    ASSERT_EQ(run.status, 0);
    // The time is read back with the library's own parser. The offset is taken off: 06:30 at
    // +01:00 is 05:30 UTC.
    auto start = ParseStartTime(out.string());
    ASSERT_TRUE(start.ok()) << start.error;
    EXPECT_EQ(start.value.UnixSeconds(), 1772343000);  // 2026-03-01T05:30:00Z
    const std::string bytes = testing::ReadFile(out);
    // A CRC taken over data followed by its own stored CRC comes to 0, so no expected value is
    // needed.
    EXPECT_EQ(testing::FitCrc(bytes), 0) << "the file CRC is correct";
    // Five minutes at one record a second are 300 records, so at 15 bytes each the file must
    // exceed 4500 bytes.
    EXPECT_GT(bytes.size(), 300u * 15) << "one record a second";

    // A value that is not a number and an option without its value both count as wrong calls, with
    // the same status 2 that the inspect tool gives.
    EXPECT_EQ(RunTool(ZORVELIN_FIT_SYNTH, Quote(out) + " --minutes soon").status, 2);
    EXPECT_EQ(RunTool(ZORVELIN_FIT_SYNTH, "--start").status, 2);
}

}  // namespace
}  // namespace zorvelin::fit
