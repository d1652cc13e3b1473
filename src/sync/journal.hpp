#pragma once
// What the state file cannot hold: when an upload began that has not been answered yet, and
// which pending rides the engine took for automatic upload.
//
// An
// upload that got no answer, or whose program was killed while it waited, may still be
// landing on the service; a look-up made before its request time limit has passed can find
// nothing although the service is about to store it, and sending the ride again then would
// store it twice. So the engine notes each upload here, in a small file of its own beside
// the state file, written durably before the upload is sent, and forgets it once an answer
// proved what became of it. Before it looks up a ride it might send again, it waits until
// the time limit has passed since the noted start.
//
// Each upload is noted with the calendar's time and the steady clock's (which the system
// keeps from its start, across runs of the program), so that a clock set forward while an
// upload was on its way does not end the wait early.
//
// A ride the engine records later than the watermark is owed: it goes up by itself. The
// watermark says so while it stands; a watermark that turns out to lie in the future (the
// clock was wrong when it was set) must come back, and then only this note still tells an
// owed ride from one the rider was left to upload, dated alike. Owed rides are noted until
// they are uploaded or failed for good.
//
// The file: {"uploads_begun":[{"external_id":"…","began_unix_ms":…,"began_steady_ms":…},…],
// "rides_owed":["…",…]}. One that cannot be read is taken as empty (and said so once).
//
// Any thread. Lock order: the journal's lock is taken alone; nothing is called under it.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvelin::sync {

// When an upload began, on both clocks.
struct UploadBegun {
    std::chrono::system_clock::time_point wall;
    std::chrono::steady_clock::time_point steady;
    bool operator==(const UploadBegun&) const = default;
};

class UploadJournal {
  public:
    // Reads the journal at `path` (an empty path: a journal in memory only).
    explicit UploadJournal(std::string path);

    // The journal beside the state file at `statePath`.
    static std::string PathBeside(const std::string& statePath);

    // When an upload of `id` began that no answer has settled, as noted.
    std::optional<UploadBegun> begun(const std::string& id) const;
    // Notes that an upload of `id` begins at `at`, on disk, before it is sent. The error
    // text, empty on success: then the upload must not be sent.
    std::string begin(const std::string& id, UploadBegun at);
    // An answer proved what became of the upload of `id` (or the ride is settled): forgets
    // it. The error text of the save, empty on success or when nothing was noted.
    std::string answered(const std::string& id);

    // Notes rides as owed, on disk. The error text of the save, empty on success.
    std::string owe(const std::vector<std::string>& ids);
    bool owed(const std::string& id) const;
    std::set<std::string> owedRides() const;
    // The ride is uploaded or failed for good: no longer owed, its upload settled.
    std::string settled(const std::string& id);

    // Writes the journal again (after a failed write). The error text, empty on success.
    std::string save();

    // Why the journal on disk could not be read at start, or empty text.
    std::string readProblem() const;

  private:
    std::string saveLocked() const;

    const std::string path_;
    mutable std::mutex mu_;
    std::map<std::string, UploadBegun> begun_;
    std::set<std::string> owed_;
    std::string readProblem_;
};

// How long a look-up of a ride whose upload began at `began` must still wait, at `now`, before
// it may decide whether to send the ride again: until `limit` (the upload's request time
// limit) has passed since then, so that an upload still landing is found. The time passed is
// the steady clock's while it is ahead of the noted one (the same system start), else the
// calendar's; a calendar set back since counts as no time passed.
std::chrono::milliseconds LeftToLand(UploadBegun began, UploadBegun now,
                                     std::chrono::milliseconds limit);

}  // namespace zorvelin::sync
