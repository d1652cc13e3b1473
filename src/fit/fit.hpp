#pragma once
// What the program reads from TrainingPeaks Virtual's folders: the data folder and its
// users, the FIT files of a user and their start times and external IDs. Nothing here
// writes to those folders, and only the start-time reader reports errors.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "state/instant.hpp"

namespace zorvelin::fit {

// A TrainingPeaks Virtual user: ID is also the name of the user's folder; Name comes from
// the application's log files and may be empty.
struct User {
    std::string ID;
    std::string Name;
    bool operator==(const User&) const = default;
};

// A name that stands for a user but cannot be a user ID, and why ("user folder: not UTF-8",
// "log file: not one plain folder name").
struct IgnoredUser {
    std::string id;
    std::string reason;
    bool operator==(const IgnoredUser&) const = default;
};

// --- FIT start time -------------------------------------------------------------------
// The earliest record timestamp, else the earliest session/lap start, else the earliest
// timestamp of any message, in UTC. Errors: the file system's text, "fit: file too small",
// "fit: not a FIT file", "fit: invalid header size N", "fit: no timestamp found".
Result<state::Instant> ParseStartTime(const std::string& path);
// The same reading on bytes already in memory.
Result<state::Instant> parseStartTime(std::string_view bytes);

// --- Scan and IDs ---------------------------------------------------------------------
// Every *.fit file (any letter case) under `dir` that is a regular file or a link to one,
// links to folders not entered, sorted byte-wise by path. Never an error: what cannot be
// listed is left out.
std::vector<std::string> Scan(const std::string& dir);

// A *.fit entry the scan leaves out, and why ("not a regular file (a named pipe)").
struct SkippedFile {
    std::string path;
    std::string reason;
};
struct ScanResult {
    std::vector<std::string> files;    // what Scan returns
    std::vector<SkippedFile> skipped;  // sorted by path
};
// Scan, with the entries it leaves out (for zorvelin-inspect).
ScanResult ScanWithSkipped(const std::string& dir);

// The file name without its last extension, letter case kept; empty for a name with nothing
// before the extension (".fit"), which is no ride. In a name that is not UTF-8 each byte that
// is not is written \xHH and each backslash \\: the ID is text the state file keeps as it
// is, the same at every start, and two such names never share one. (Only a UTF-8 name that
// holds such an escape as text, which Windows cannot name, can equal one.)
std::string ExternalID(const std::string& path);
// The ID versions before this one gave a name that is not UTF-8 (each such byte U+FFFD), by
// which its ride may be recorded; ExternalID itself for any other name.
std::string ReplacedExternalID(const std::string& path);

// Reads are bounded far above any real file, so a hostile one cannot exhaust memory.
inline constexpr std::uintmax_t kMaxRideBytes = 256u << 20;  // one ride's FIT file
inline constexpr std::uintmax_t kMaxLogBytes = 64u << 20;    // read of one log file

// --- Log users ------------------------------------------------------------------------
// The users named in the log files of `dataDir`; IDs that cannot be a user ID are left out
// (and added to `ignored` when given).
std::vector<User> DiscoverLogUsers(const std::string& dataDir,
                                   std::vector<IgnoredUser>* ignored = nullptr);

// --- Data folder and users ------------------------------------------------------------
std::string DefaultTPVirtualDir();
std::vector<std::string> DefaultDirectoriesForBase(const std::string& base,
                                                   const std::string& userID);
std::vector<std::string> DefaultDirectories(const std::string& userID);

// The data folder the program uses, decided here for every part of it (the engine's scan, the
// folder watcher, the screens): the stored one while it is a folder; else the usual one
// (DefaultTPVirtualDir), a stored folder that went away included; else none.
struct DataFolder {
    enum class From { Stored, Usual, None };
    std::string path;  // empty when From::None
    From from = From::None;
    bool operator==(const DataFolder&) const = default;
};
DataFolder DataFolderInEffect(const std::string& stored);
// Why that folder is used, for the log and zorvelin-inspect: "the stored folder", "the usual
// folder; the stored folder STORED does not exist", "no data folder found: ...".
std::string DataFolderReason(const DataFolder& folder, const std::string& stored);

// Log users first, then users found only as folders.
std::vector<User> DiscoverUsersIn(const std::string& dataDir);
std::vector<User> DiscoverUsers();

struct UserDiscovery {
    std::vector<User> users;           // what DiscoverUsersIn returns
    std::vector<IgnoredUser> ignored;  // IDs from the logs (each once), then folders by name
};
// DiscoverUsersIn, with the names it leaves out (for zorvelin-inspect).
UserDiscovery DiscoverUsersWithIgnored(const std::string& dataDir);

}  // namespace zorvelin::fit
