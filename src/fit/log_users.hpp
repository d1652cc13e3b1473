#pragma once
// Users named in TrainingPeaks Virtual's log files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fit/fit.hpp"
#include "fit/line_reader.hpp"

namespace zorvelin::fit {

// A log file whose name carries a number.
struct numbered {
    std::int64_t n;
    std::string path;
};

// The files of the log folder `dir` in reading order: numbered player logs by number, then
// the rest by path. Empty when the folder cannot be listed.
std::vector<std::string> logFiles(const std::string& dir);
// The number of a player log named "PlayerLog<number>.<ext>" in any letter case.
std::optional<std::int64_t> playerLogNumber(std::string_view name);
// The users of one log file in order of first appearance; empty when it cannot be opened.
std::vector<User> parseLogUsers(const std::string& path);
// The users named by the lines of `reader`, until its end or failure.
std::vector<User> parseLogLines(LineReader& reader);
// The display name and ID of the rest of a "Remembered Account:" line; either may be empty.
std::pair<std::string, std::string> parseRemembered(std::string_view text);

// A user list with each ID once, in order of first appearance.
class userList {
  public:
    // Appends a new ID with `name`; for a known ID fills in the name when it is still empty.
    void add(const std::string& id, const std::string& name);
    bool contains(const std::string& id) const { return index_.count(id) != 0; }
    const std::vector<User>& users() const { return users_; }
    std::vector<User> take() { return std::move(users_); }

  private:
    std::vector<User> users_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace zorvelin::fit
