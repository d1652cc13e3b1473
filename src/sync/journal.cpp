/*
 * Keeps two sets of facts in memory, upload start times by ride ID and the IDs of owed rides, and
 * mirrors both in one small JSON file. The constructor fills them from disk. From then on each
 * method takes the mutex, and one that changes something rewrites the whole file through
 * saveLocked and hands back its error text. Memory changes before the write, so after a failed
 * write save() can put the same state on disk without the change being repeated. LeftToLand stands
 * apart: it turns a noted start into a remaining wait and touches no journal.
 */
#include "sync/journal.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace zorvelin::sync {
namespace {

using json = nlohmann::json;

// Far more than uploads ever wait at once; a larger file is no journal of ours.
constexpr std::size_t kMaxJournalBytes = 4u << 20;

// Counts from the epoch of the clock that `t` belongs to, so wall and steady values must not be
// mixed; fractions of a millisecond are cut off.
template <class TimePoint>
std::int64_t Millis(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

UploadJournal::UploadJournal(std::string path) : path_(std::move(path)) {
    if (path_.empty())
        return;
    const platform::FileContents file = platform::ReadWholeFile(path_, kMaxJournalBytes);
    if (!file.error.empty()) {
        if (file.tooLarge)
            readProblem_ = file.error;  // a missing file is the usual case, nothing to say
        return;
    }
    // With exceptions off, malformed text gives a discarded value, which fails the is_object test
    // below instead of throwing.
    const json doc = json::parse(file.data, nullptr, false);
    if (!doc.is_object() || !doc.contains("uploads_begun") || !doc["uploads_begun"].is_array()) {
        readProblem_ = "the upload journal " + path_ + " is not one this program wrote";
        return;
    }
    // Optional, unlike uploads_begun: a journal without this list still loads, with no ride owed.
    if (doc.contains("rides_owed") && doc["rides_owed"].is_array()) {
        for (const auto& id : doc["rides_owed"]) {
            if (id.is_string())
                owed_.insert(id.get<std::string>());
        }
    }
    for (const auto& entry : doc["uploads_begun"]) {
        if (!entry.is_object())
            continue;
        const auto id = entry.find("external_id");
        const auto wall = entry.find("began_unix_ms");
        const auto steady = entry.find("began_steady_ms");
        // A malformed entry is dropped by itself; the rest of the journal still counts.
        if (id == entry.end() || !id->is_string() || wall == entry.end() ||
            !wall->is_number_integer() || steady == entry.end() || !steady->is_number_integer()) {
            continue;
        }
        begun_[id->get<std::string>()] =
            UploadBegun{std::chrono::system_clock::time_point(
                            std::chrono::milliseconds(wall->get<std::int64_t>())),
                        std::chrono::steady_clock::time_point(
                            std::chrono::milliseconds(steady->get<std::int64_t>()))};
    }
}

std::string UploadJournal::PathBeside(const std::string& statePath) {
    return platform::FileBeside(statePath, "uploads-begun.json");
}

std::optional<UploadBegun> UploadJournal::begun(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = begun_.find(id);
    if (it == begun_.end())
        return {};
    return it->second;
}

std::string UploadJournal::begin(const std::string& id, UploadBegun at) {
    std::lock_guard lock(mu_);
    begun_[id] = at;
    return saveLocked();
}

std::string UploadJournal::answered(const std::string& id) {
    std::lock_guard lock(mu_);
    // Nothing noted means nothing to write, so the disk is left alone.
    if (begun_.erase(id) == 0)
        return {};
    return saveLocked();
}

std::string UploadJournal::owe(const std::vector<std::string>& ids) {
    if (ids.empty())
        return {};
    std::lock_guard lock(mu_);
    owed_.insert(ids.begin(), ids.end());
    return saveLocked();
}

bool UploadJournal::owed(const std::string& id) const {
    std::lock_guard lock(mu_);
    return owed_.count(id) > 0;
}

std::set<std::string> UploadJournal::owedRides() const {
    std::lock_guard lock(mu_);
    return owed_;
}

std::string UploadJournal::settled(const std::string& id) {
    std::lock_guard lock(mu_);
    // Added rather than joined with ||, which would skip the second erase once the first had
    // removed something.
    const bool changed = (owed_.erase(id) + begun_.erase(id)) > 0;
    return changed ? saveLocked() : std::string();
}

std::string UploadJournal::save() {
    std::lock_guard lock(mu_);
    return saveLocked();
}

std::string UploadJournal::readProblem() const {
    std::lock_guard lock(mu_);
    return readProblem_;
}

// The caller holds mu_, which is not recursive, so this must not lock it again. A journal without
// a path reports success and writes nothing.
std::string UploadJournal::saveLocked() const {
    if (path_.empty())
        return {};
    json entries = json::array();
    for (const auto& [id, at] : begun_)
        entries.push_back({{"external_id", id},
                           {"began_unix_ms", Millis(at.wall)},
                           {"began_steady_ms", Millis(at.steady)}});
    // Bytes in an ID that are not UTF-8 are written as U+FFFD; the default handler would throw
    // here.
    const std::string text =
        json{{"uploads_begun", std::move(entries)}, {"rides_owed", owed_}}.dump(
            -1, ' ', false, json::error_handler_t::replace);
    std::string error = platform::ReplaceFile(path_, path_ + ".tmp", text);
    if (!error.empty())
        return "could not save the upload journal: " + error;
    return {};
}

std::chrono::milliseconds LeftToLand(UploadBegun began, UploadBegun now,
                                     std::chrono::milliseconds limit) {
    using std::chrono::milliseconds;
    // Stays zero when both clocks read earlier than the noted start, which gives the full wait.
    // With a limit of 60 s, a steady clock gone from 100 s to 120 s leaves 40 s; one restarted at
    // 5 s hands over to the calendar, where 70 s passed leaves 0.
    milliseconds passed{0};
    if (now.steady >= began.steady)
        passed = std::chrono::duration_cast<milliseconds>(now.steady - began.steady);
    else if (now.wall > began.wall)
        passed = std::chrono::duration_cast<milliseconds>(now.wall - began.wall);
    return passed >= limit ? milliseconds(0) : limit - passed;
}

}  // namespace zorvelin::sync
