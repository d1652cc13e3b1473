// zorvelin-inspect: prints what Zorvelin sees in TrainingPeaks Virtual's folders, for support
// and diagnostics. Uses only the training-app data module's public operations.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fit/fit.hpp"
#include "fit/summary.hpp"
#include "printable.hpp"
#include "state/instant.hpp"

namespace {

constexpr const char* kUsage =
    "usage: zorvelin-inspect COMMAND [ARGUMENTS]\n"
    "\n"
    "Prints what Zorvelin sees in TrainingPeaks Virtual's folders. Fields are separated by a tab.\n"
    "Names and texts are printed with their control characters escaped (\\t, \\n, \\r, \\xNN;\n"
    "\\u0080 to \\u009F for the C1 controls) and each byte that is not UTF-8 as \\xNN, so each\n"
    "line stays one line and nothing in a name can steer the terminal.\n"
    "\n"
    "commands:\n"
    "  start-time FILE...  one line per FILE: FILE, then its start time in UTC (RFC 3339)\n"
    "                      or \"error: \" and the reason; exit status 1 when any file gave\n"
    "                      no start time\n"
    "  scan DIR            one line per FIT file under DIR, in the order the sync engine\n"
    "                      sees them: PATH, then the external ID the ride is known by;\n"
    "                      then one line per *.fit entry that is no ride (not a regular\n"
    "                      file, or no name before the extension): PATH, then \"skipped: \"\n"
    "                      and why\n"
    "  scan DATADIR USER   the same for the FITFiles folder of USER in the data folder the\n"
    "                      program uses when DATADIR is the one stored, after a first line:\n"
    "                      that FITFiles folder, then \"data folder: \" and why it is used\n"
    "  users [DATADIR]     one line per TrainingPeaks Virtual user of the data folder the\n"
    "                      program uses when DATADIR is the one stored (none stored without\n"
    "                      it): ID, then the display name (empty when unknown); then one\n"
    "                      line per name the program leaves out because it cannot be a user\n"
    "                      ID (a user folder or an ID in the logs that is not UTF-8, say):\n"
    "                      NAME, then \"ignored: \" and why; last, the data folder (empty\n"
    "                      when there is none), then \"data folder: \" and why it is used\n"
    "  summary FILE...     one line per FILE: FILE, then what the ride's file tells of it as\n"
    "                      key=value fields among duration_s, moving_s, distance_m,\n"
    "                      avg_power_w, max_power_w, avg_hr_bpm, max_hr_bpm,\n"
    "                      avg_cadence_rpm, calories_kcal and ascent_m (seconds and metres\n"
    "                      as decimals, the rest as whole numbers; a figure the file does\n"
    "                      not hold is left out), then from=session or from=records (no\n"
    "                      session: worked out from the records); or \"error: \" and the\n"
    "                      reason; exit status 1 when any file gave no summary\n"
    "  --help              shows this help\n";

// Status 2 tells a wrong command line from status 1, which startTime and summary return when a
// file failed.
int usageError() {
    std::fputs(kUsage, stderr);
    return 2;
}

// One line of two fields. What the fields hold comes from outside (names, paths, log text).
void line(const std::string& a, const std::string& b) {
    // Escaping each field on its own leaves the tab in the format as the only real one in the
    // line, so a reader can split on it. A zero byte is escaped too, so %s does not cut the field
    // short. The temporary strings live until printf returns, which keeps the c_str() pointers
    // valid.
    std::printf("%s\t%s\n", zorvelin::inspect::Printable(a).c_str(),
                zorvelin::inspect::Printable(b).c_str());
}

// A file that fails gets its error line and the loop goes on, so there is one line per file in the
// order given. Once set to 1, the status stays 1 even if later files succeed.
int startTime(const std::vector<std::string>& files) {
    int status = 0;
    for (const auto& file : files) {
        auto start = zorvelin::fit::ParseStartTime(file);
        if (!start.ok()) {
            line(file, "error: " + start.error);
            status = 1;
            continue;
        }
        // A start time that was read can still fail to format, so this result has its own error
        // line.
        auto text = zorvelin::state::FormatRFC3339(start.value.UTC());
        if (!text.ok()) {
            line(file, "error: " + text.error);
            status = 1;
            continue;
        }
        line(file, text.value);
    }
    return status;
}

// `value` / 10^places, written with no trailing zeros after the point.
std::string decimal(std::uint64_t value, int places) {
    // Works in integers throughout, so no digit is lost to floating point: 4012345 with 2 places
    // gives unit 100, whole part 40123 and remainder 45, hence "40123.45".
    std::uint64_t unit = 1;
    for (int i = 0; i < places; ++i)
        unit *= 10;
    std::string text = std::to_string(value / unit);
    // Must come before the padding: with no places the remainder is still written "0", one digit,
    // and 0 - 1 would wrap round to a huge count of zeros.
    if (places == 0)
        return text;
    std::string fraction = std::to_string(value % unit);
    // Puts back the leading zeros that the remainder lost: 12005 with 3 places leaves 5, padded to
    // "005", giving "12.005" and not "12.5". The remainder is below 10^places, so it has at most
    // `places` digits and the subtraction cannot wrap.
    fraction.insert(0, static_cast<std::size_t>(places) - fraction.size(), '0');
    // 90500 with 3 places goes from "500" to "5" and gives "90.5"; for 90000 nothing is left, and
    // the point is dropped too.
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    return fraction.empty() ? text : text + "." + fraction;
}

// Joins the fields with tabs in a fixed order. Since some may be missing, a reader has to go by
// key and not by position; `from` is put in unconditionally, so the result is never empty.
std::string summaryFields(const zorvelin::fit::RideSummary& s) {
    std::string out;
    const auto put = [&](const char* key, const std::optional<std::string>& value) {
        // Tests whether there is a value, not what it is: a figure of zero is still written, as in
        // "calories_kcal=0". Only the first field written goes without a tab before it.
        if (value)
            out.append(out.empty() ? "" : "\t").append(key).append("=").append(*value);
    };
    // Takes any optional number, whole or fractional, and rounds halves away from zero: 187.5 is
    // written as 188.
    const auto whole = [](auto v) -> std::optional<std::string> {
        if (!v)
            return {};
        return std::to_string(static_cast<long long>(std::llround(static_cast<double>(*v))));
    };
    const auto scaled = [](std::optional<std::uint64_t> v,
                           int places) -> std::optional<std::string> {
        if (!v)
            return {};
        return decimal(*v, places);
    };
    // The number of places turns the stored unit into the printed one: 3 for milliseconds to
    // seconds, 2 for centimetres to metres.
    put("duration_s", scaled(s.elapsedMs, 3));
    put("moving_s", scaled(s.timerMs, 3));
    put("distance_m", scaled(s.distanceCm, 2));
    put("avg_power_w", whole(s.avgPowerW));
    put("max_power_w", whole(s.maxPowerW));
    put("avg_hr_bpm", whole(s.avgHeartRateBpm));
    put("max_hr_bpm", whole(s.maxHeartRateBpm));
    put("avg_cadence_rpm", whole(s.avgCadenceRpm));
    put("calories_kcal", whole(s.caloriesKcal));
    put("ascent_m", s.ascentM ? std::optional<std::string>(decimal(*s.ascentM, 0)) : std::nullopt);
    put("from", std::string(s.fromRecords ? "records" : "session"));
    return out;
}

// Handles failures as startTime does. A good result is printed directly and not through line(),
// which would escape the tabs between the key=value fields and run them into one.
int summary(const std::vector<std::string>& files) {
    int status = 0;
    for (const auto& file : files) {
        const auto read = zorvelin::fit::ReadSummary(file);
        if (!read.ok()) {
            line(file, "error: " + read.error);
            status = 1;
            continue;
        }
        // The fields are the tool's own text: only the path comes from outside.
        std::printf("%s\t%s\n", zorvelin::inspect::Printable(file).c_str(),
                    summaryFields(read.value).c_str());
    }
    return status;
}

// Prints the rides first and the skipped entries after them, each in the order the scan returned.
// The status is 0 even when nothing was found or entries were skipped.
int scan(const std::string& dir) {
    const auto result = zorvelin::fit::ScanWithSkipped(dir);
    for (const auto& path : result.files)
        line(path, zorvelin::fit::ExternalID(path));
    for (const auto& skipped : result.skipped)
        line(skipped.path, "skipped: " + skipped.reason);
    return 0;
}

// The FITFiles folder of `user` in the data folder in effect for `stored`, said first.
int scanUser(const std::string& stored, const std::string& user) {
    const auto folder = zorvelin::fit::DataFolderInEffect(stored);
    // With no data folder the path stays empty; joining regardless would give "/USER/FITFiles", a
    // folder at the root of the file system.
    const std::string dir = folder.path.empty() ? "" : folder.path + "/" + user + "/FITFiles";
    // Printed before the scan, so the folder and the reason for it are there even when no rides
    // follow.
    line(dir, "data folder: " + zorvelin::fit::DataFolderReason(folder, stored));
    return scan(dir);
}

// Expects at most one argument, which main checks; none is treated as an empty stored folder. The
// data folder line comes last here, while scanUser prints it first, and it is printed even when
// there is no folder to search for users.
int users(const std::vector<std::string>& args) {
    const std::string stored = args.empty() ? std::string() : args.front();
    const auto folder = zorvelin::fit::DataFolderInEffect(stored);
    if (!folder.path.empty()) {
        const auto found = zorvelin::fit::DiscoverUsersWithIgnored(folder.path);
        for (const auto& user : found.users)
            line(user.ID, user.Name);
        for (const auto& ignored : found.ignored)
            line(ignored.id, "ignored: " + ignored.reason);
    }
    line(folder.path, "data folder: " + zorvelin::fit::DataFolderReason(folder, stored));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Skips the program name. With an argc of 0 there is none to skip, and starting at argv + 1
    // would put the start of the range past its end.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty())
        return usageError();
    const std::string command = args.front();
    // `command` is a copy, so it outlives this erase; from here on `args` holds only what follows
    // the command, and the counts below rely on that.
    args.erase(args.begin());

    if (command == "--help" || command == "-h" || command == "help") {
        if (!args.empty())
            return usageError();
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Each command is matched together with its number of arguments, so a known command with the
    // wrong number falls through to the usage error at the end, just as an unknown one does.
    if (command == "start-time" && !args.empty())
        return startTime(args);
    if (command == "scan" && args.size() == 1)
        return scan(args.front());
    // The number of arguments picks the meaning of the first: alone it is the folder to scan, with
    // a second it is the stored data folder and the second is the user.
    if (command == "scan" && args.size() == 2)
        return scanUser(args[0], args[1]);
    if (command == "summary" && !args.empty())
        return summary(args);
    if (command == "users" && args.size() <= 1)
        return users(args);
    return usageError();
}
