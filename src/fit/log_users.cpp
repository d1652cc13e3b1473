/*
 * Collects the users that the files of a data folder's LogFiles folder name. DiscoverLogUsers
 * takes the files in the order logFiles gives, has parseLogUsers turn each into its own list, and
 * merges these lists into one userList. That list keeps the first non-empty name of an ID, so the
 * file order decides both the order of the users and which name wins. A file that cannot be opened
 * adds nothing and reports no error.
 */
#include "fit/log_users.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>
#include <set>

#include "fit/paths.hpp"
#include "fit/walk.hpp"
#include "platform/paths.hpp"

namespace zorvelin::fit {

namespace {

constexpr std::string_view kRemembered = "Remembered Account:";
constexpr std::string_view kAccount = "-- Account:";
constexpr std::string_view kName = "-- Name:";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The line with white space and one leading "[...] " prefix (time, level) removed.
std::string_view lineBody(std::string_view line) {
    line = trimSpace(line);
    // Only the first "] " cuts, so one later in the text stays: "[10:02] -- Name: A] B" becomes
    // "-- Name: A] B".
    if (auto at = line.find("] "); at != std::string_view::npos) {
        line = trimSpace(line.substr(at + 2));
    }
    return line;
}

}  // namespace

void userList::add(const std::string& id, const std::string& name) {
    // The size before the push is the index the new user will get. For a known ID emplace changes
    // nothing, and the iterator leads to the index stored earlier.
    auto [it, inserted] = index_.emplace(id, users_.size());
    if (inserted) {
        users_.push_back({id, name});
    } else if (users_[it->second].Name.empty() && !name.empty()) {
        users_[it->second].Name = name;
    }
}

std::optional<std::int64_t> playerLogNumber(std::string_view name) {
    constexpr std::string_view prefix = "playerlog";
    if (name.size() < prefix.size())
        return std::nullopt;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // The cast matters: tolower is undefined for negative values, which a plain char above
        // 0x7F can have.
        if (std::tolower(static_cast<unsigned char>(name[i])) != prefix[i])
            return std::nullopt;
    }
    std::string_view rest = name.substr(prefix.size());
    // "PlayerLog12.txt" leaves "12"; "PlayerLog12.old.txt" leaves "12.old", which the digit check
    // below refuses.
    if (auto dot = rest.rfind('.'); dot != std::string_view::npos)
        rest = rest.substr(0, dot);
    // An optional sign, then decimal digits only, within the signed 64-bit range.
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty())
        return std::nullopt;
    for (char c : rest) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // from_chars accepts a minus but no plus, so the sign was taken off above and only a minus is
    // put back. Parsing it with the digits lets the lowest 64-bit value through.
    std::string text;
    if (negative)
        text += '-';
    text += rest;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<std::string> logFiles(const std::string& dir) {
    std::vector<numbered> numberedFiles;
    std::vector<std::string> others;
    for (const auto& entry : listFolder(dir)) {
        const std::string path = joinPath({dir, entry.name});
        // Folders are not entered, and only regular files are read: a named pipe would hold
        // start-up for ever and a device would never end.
        if (!entry.regularFile)
            continue;
        // A name without a usable number, one out of range included, is not lost: the file is read
        // after the numbered ones.
        if (auto n = playerLogNumber(entry.name)) {
            numberedFiles.push_back({*n, path});
        } else {
            others.push_back(path);
        }
    }
    // By number, PlayerLog2 comes before PlayerLog10, which byte order would reverse. Equal
    // numbers, as in "PlayerLog7" and "PlayerLog07", keep the order of the listing.
    std::stable_sort(numberedFiles.begin(), numberedFiles.end(),
                     [](const numbered& a, const numbered& b) { return a.n < b.n; });
    std::sort(others.begin(), others.end());
    std::vector<std::string> result;
    result.reserve(numberedFiles.size() + others.size());
    for (auto& f : numberedFiles)
        result.push_back(std::move(f.path));
    for (auto& p : others)
        result.push_back(std::move(p));
    return result;
}

std::pair<std::string, std::string> parseRemembered(std::string_view text) {
    text = trimSpace(text);
    // The last " (" is taken, so a name may hold parentheses itself: "Ann (Club) (u42)" gives the
    // name "Ann (Club)" and the ID "u42".
    auto open = text.rfind(" (");
    if (open != std::string_view::npos && !text.empty() && text.back() == ')') {
        std::string_view name = trimSpace(text.substr(0, open));
        // The length cannot underflow, as the closing parenthesis lies after the " (" found. For
        // "Ann (u42)", open is 3 and the size 9, so 3 characters are taken from position 5.
        std::string_view id = trimSpace(text.substr(open + 2, text.size() - 1 - (open + 2)));
        return {std::string(name), std::string(id)};
    }
    return {std::string(), std::string(text)};
}

std::vector<User> parseLogLines(LineReader& reader) {
    userList users;
    // The account that following name lines belong to. It owns its text because the reader's view
    // is gone after the next call.
    std::optional<std::string> current;
    std::string_view raw;
    while (reader.next(raw)) {
        std::string_view line = lineBody(raw);
        if (startsWith(line, kRemembered)) {
            auto [name, id] = parseRemembered(line.substr(kRemembered.size()));
            if (!id.empty())
                users.add(id, name);
            // A remembered account carries its own name, so a name line after it must not go to
            // the account before it.
            current.reset();
        } else if (startsWith(line, kAccount)) {
            std::string id(trimSpace(line.substr(kAccount.size())));
            if (id.empty()) {
                current.reset();
            } else {
                // Added at once with an empty name, so an account with no name line is still
                // listed; a later name line fills it in.
                users.add(id, "");
                current = std::move(id);
            }
        } else if (startsWith(line, kName)) {
            std::string name(trimSpace(line.substr(kName.size())));
            if (current && !name.empty())
                users.add(*current, name);
        }
    }
    return users.take();
}

std::vector<User> parseLogUsers(const std::string& path) {
    platform::OpenedFile opened = platform::OpenRegularFile(path);
    if (!opened.file)
        return {};
    // The reader holds only the raw pointer, so `opened` must outlive it. When the limit or a read
    // error ends the reading, the users found until then are still returned.
    LineReader reader = LineReader::FromFile(opened.file.get(), kMaxLogBytes);
    return parseLogLines(reader);
}

std::vector<User> DiscoverLogUsers(const std::string& dataDir, std::vector<IgnoredUser>* ignored) {
    // joinPath skips empty elements, so without this check a LogFiles folder in the working folder
    // would be read.
    if (dataDir.empty())
        return {};
    userList users;
    std::set<std::string> left;
    for (const auto& path : logFiles(joinPath({dataDir, "LogFiles"}))) {
        for (const auto& user : parseLogUsers(path)) {
            // Such an ID could never be found again as the rider's folder.
            if (const auto fault = userIDFault(user.ID); !fault.empty()) {
                // `left` spans all the files, so an ID that several logs name is reported once.
                if (ignored != nullptr && left.insert(user.ID).second)
                    ignored->push_back({user.ID, "log file: " + std::string(fault)});
            } else {
                users.add(user.ID, user.Name);
            }
        }
    }
    return users.take();
}

}  // namespace zorvelin::fit
