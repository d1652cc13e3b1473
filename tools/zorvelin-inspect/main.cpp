// zorvelin-inspect: prints what Zorvelin sees in TrainingPeaks Virtual's folders, for support
// and diagnostics. Uses only the training-app data module's public operations.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fit/fit.hpp"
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
    "                      then one line per *.fit entry the program leaves alone because\n"
    "                      it is not a regular file: PATH, then \"skipped: \" and why\n"
    "  users [DATADIR]     one line per TrainingPeaks Virtual user of DATADIR: ID, then\n"
    "                      the display name (empty when unknown); then one line per name\n"
    "                      the program leaves out because it cannot be a user ID (a user\n"
    "                      folder or an ID in the logs that is not UTF-8, say): NAME, then\n"
    "                      \"ignored: \" and why; without DATADIR, the users of the default\n"
    "                      data folder, then that folder on a line of its own (an empty\n"
    "                      line when there is none)\n"
    "  --help              shows this help\n";

// Status 2 keeps a wrong command line apart from the 1 that start-time gives for a file without a
// start time.
int usageError() {
    std::fputs(kUsage, stderr);
    return 2;
}

// One line of two fields. What the fields hold comes from outside (names, paths, log text).
void line(const std::string& a, const std::string& b) {
    // Both fields are escaped before they are joined, so the one raw tab on the line is the
    // separator: a name holding a tab prints as a backslash and a t. The temporary strings live
    // until printf returns, which keeps the c_str pointers valid.
    std::printf("%s\t%s\n", zorvelin::inspect::Printable(a).c_str(),
                zorvelin::inspect::Printable(b).c_str());
}

// Handles each file on its own: a failure prints an error line in that file's place and the loop
// goes on, so the output has one line per argument in the order given. The status starts at 0 and,
// once set to 1, is not reset by later successes.
int startTime(const std::vector<std::string>& files) {
    int status = 0;
    for (const auto& file : files) {
        auto start = zorvelin::fit::ParseStartTime(file);
        if (!start.ok()) {
            line(file, "error: " + start.error);
            status = 1;
            continue;
        }
        // A time that was parsed can still fail to format, and that counts as a failure of the
        // file too.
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

// Skipped entries are part of the normal report and do not change the exit status, which is 0 here
// even when nothing was found. The files come first and keep the order of the scan result.
int scan(const std::string& dir) {
    const auto result = zorvelin::fit::ScanWithSkipped(dir);
    for (const auto& path : result.files)
        line(path, zorvelin::fit::ExternalID(path));
    for (const auto& skipped : result.skipped)
        line(skipped.path, "skipped: " + skipped.reason);
    return 0;
}

// Expects at most one argument, which main checks before the call. As in scan, ignored names are
// reported without affecting the status.
int users(const std::vector<std::string>& args) {
    const bool useDefault = args.empty();
    // front() is evaluated only when args is not empty; on an empty vector it would be undefined
    // behaviour.
    const std::string dataDir = useDefault ? zorvelin::fit::DefaultTPVirtualDir() : args.front();
    const auto found = zorvelin::fit::DiscoverUsersWithIgnored(dataDir);
    for (const auto& user : found.users)
        line(user.ID, user.Name);
    for (const auto& ignored : found.ignored)
        line(ignored.id, "ignored: " + ignored.reason);
    // Printed without line(), so it carries no tab and can be told from the two-field lines above.
    // It comes last, even when no users were found.
    if (useDefault)
        std::printf("%s\n", zorvelin::inspect::Printable(dataDir).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Skips the program name only if there is one: with argc 0, argv + 1 would lie past argv +
    // argc and the range would be invalid.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty())
        return usageError();
    const std::string command = args.front();
    // From here args holds only the command's own arguments, which is what the size checks below
    // count.
    args.erase(args.begin());

    if (command == "--help" || command == "-h" || command == "help") {
        if (!args.empty())
            return usageError();
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Each command is matched together with its argument count, so a known command with the wrong
    // number of arguments falls through to the usage error at the end. The handlers rely on this:
    // scan gets exactly one folder, and start-time at least one file.
    if (command == "start-time" && !args.empty())
        return startTime(args);
    if (command == "scan" && args.size() == 1)
        return scan(args.front());
    if (command == "users" && args.size() <= 1)
        return users(args);
    return usageError();
}
