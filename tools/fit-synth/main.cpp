// fit-synth: writes a believable indoor ride as a FIT file, for demos and benchmarks.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "fit_writer.hpp"
#include "state/instant.hpp"

namespace {

constexpr const char* kUsage =
    "usage: fit-synth OUT.fit [--start RFC3339] [--minutes N] [--seconds N]\n"
    "                 [--lap-minutes N] [--seed N] [--header 12|14]\n"
    "                 [--cut-short] [--sessions N] [--big-endian]\n"
    "\n"
    "Writes a believable indoor ride as a trainer's recorder does: file_id, one record a\n"
    "second with heart rate, power, cadence, speed and distance, a lap every --lap-minutes\n"
    "(default 10), a session with the ride's totals and an activity, with correct CRCs. The\n"
    "first record is at --start (default 2025-01-01T09:00:00Z); the ride lasts --minutes\n"
    "(default 60) or --seconds.\n"
    "  --cut-short   a recorder that stopped: no session, the file ends inside a record\n"
    "  --sessions N  a multisport file: the ride in N sessions, each with its totals\n"
    "  --big-endian  every definition big-endian\n";

// Returns the exit status as well as printing, so main can return the call itself. An empty `why`
// prints the usage alone. Status 2 means a bad command line; 1 is left for a file that could not
// be written.
int usageError(const std::string& why) {
    if (!why.empty())
        std::fprintf(stderr, "fit-synth: %s\n", why.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

// Takes `text` only if the whole of it is a decimal number from 0 to `max`; `out` is left alone
// otherwise. The empty test is needed because strtol stops at once on "", where `*end` is already
// the terminator, and would pass it as 0.
bool parseCount(const std::string& text, long max, long& out) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 0 || v > max)
        return false;
    out = v;
    return true;
}

}  // namespace

// Reads the options from left to right, so the last of a repeated option wins, and builds and
// writes the ride only once all of them have passed.
int main(int argc, char** argv) {
    zorvelin::testing::RideOptions ride;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--cut-short") {
            ride.cutShort = true;
            continue;
        }
        if (arg == "--big-endian") {
            ride.file.convenienceEndian = zorvelin::testing::Endian::Big;
            continue;
        }
        // Matches "--" at the start only, so a name with a single dash, other than -h, is taken as
        // the output file.
        if (arg.rfind("--", 0) != 0) {
            if (!out.empty())
                return usageError("more than one output file");
            out = arg;
            continue;
        }
        // The options without a value are dealt with above, so whatever gets here uses up the next
        // argument, even one that starts with "--".
        if (i + 1 >= argc)
            return usageError(arg + " needs a value");
        std::string value = argv[++i];
        long n = 0;
        // A count that parseCount refuses makes its branch false, and the chain then runs on to
        // the final else, which reports option and value together.
        if (arg == "--start") {
            auto t = zorvelin::state::ParseRFC3339(value);
            if (!t)
                return usageError("not an RFC 3339 time: " + value);
            ride.startUnix = t->UnixSeconds();
        } else if (arg == "--minutes" && parseCount(value, 7L * 24 * 60, n) && n > 0) {
            // Sets the same field as --seconds, so the later of the two decides. The limit of 7
            // days, 10080 minutes, gives 604800 seconds, well within an int.
            ride.seconds = static_cast<int>(n * 60);
        } else if (arg == "--seconds" && parseCount(value, 7L * 24 * 3600, n) && n > 0) {
            ride.seconds = static_cast<int>(n);
        } else if (arg == "--lap-minutes" && parseCount(value, 24L * 60, n)) {
            // Zero is accepted here, unlike for --minutes, --seconds and --sessions.
            ride.lapSeconds = static_cast<int>(n * 60);
        } else if (arg == "--seed" && parseCount(value, 0x7FFFFFFF, n)) {
            ride.seed = static_cast<std::uint32_t>(n);
        } else if (arg == "--sessions" && parseCount(value, 100, n) && n > 0) {
            ride.sessions = static_cast<int>(n);
        } else if (arg == "--header" && (value == "12" || value == "14")) {
            // stoi cannot throw here: the value is "12" or "14".
            ride.file.headerSize = std::stoi(value);
        } else {
            return usageError("bad option or value: " + arg.append(" ").append(value));
        }
    }
    if (out.empty())
        return usageError("no output file");

    const std::string bytes = zorvelin::testing::SynthesizeRide(ride);
    // Without binary mode, Windows would write each 0x0A byte as two bytes and spoil the file.
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so the test below sees a late write error as well as
    // a failed open.
    file.close();
    if (!file) {
        std::fprintf(stderr, "fit-synth: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
