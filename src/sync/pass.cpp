// The loop thread's steps: a pass records the settled FIT files not seen before as
// activities, points known ones whose files moved at their new places, settles the first
// run and keeps the watermark out of the future; a dispatch (after every pass, and whenever a
// ride's time comes) raises the watermark as far as the rides still owed allow and queues
// the due rides.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fit/fit.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "platform/paths.hpp"
#include "state/instant.hpp"
#include "state/json_reader.hpp"
#include "sync/driver.hpp"
#include "sync/due.hpp"
#include "sync/exit_guard.hpp"
#include "sync/file_moved.hpp"
#include "sync/watermark.hpp"

namespace zorvelin::sync {
namespace {

// A file being written changes without its folder changing, so no watcher reports it: it is
// looked at this often until it settles.
constexpr std::chrono::seconds kUnsettledPoll{1};

state::Instant InstantAt(std::chrono::system_clock::time_point t) {
    auto seconds = std::chrono::floor<std::chrono::seconds>(t);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(t - seconds);
    return state::Instant::FromUnix(seconds.time_since_epoch().count(),
                                    static_cast<std::int32_t>(nanos.count()))
        .Local();
}

// The file's modification time in the local zone, or the zero time when it cannot be read.
state::Instant modificationTime(const std::string& path) {
    auto modified = platform::ModificationTime(path);
    if (!modified)
        return {};
    return InstantAt(std::chrono::time_point_cast<std::chrono::system_clock::duration>(*modified));
}

// A settled file as a new activity. One that is no FIT file at all is recorded as failed, so
// the rider sees it, and is never sent by itself ("Re-upload" still sends it).
state::Activity newActivity(const std::string& path, std::string externalID, HeaderVerdict header) {
    state::Activity a;
    a.ExternalID = std::move(externalID);
    a.FilePath = path;
    a.Status = state::StatusPending;
    auto start = fit::ParseStartTime(path);
    a.StartTime = start.ok() && !start.value.IsZero() ? start.value : modificationTime(path);
    if (header == HeaderVerdict::NotFIT) {
        a.Status = state::StatusFailed;
        a.Error = "fit: not a FIT file";
    }
    return a;
}

// Appends to the live list each new activity whose ID it does not hold yet; nothing else is
// touched, so changes other threads made since this pass's snapshot survive. Returns the IDs
// appended.
std::vector<std::string> mergeNew(state::Config& cfg, const std::vector<state::Activity>& found) {
    std::set<std::string> present;
    for (const auto& a : cfg.Activities)
        present.insert(a.ExternalID);
    std::vector<std::string> added;
    for (const auto& a : found) {
        if (present.insert(a.ExternalID).second) {
            cfg.Activities.push_back(a);
            added.push_back(a.ExternalID);
        }
    }
    return added;
}

// Whether `path` names anything, links followed: an upload would find a file there.
bool namesAFile(const std::string& path) {
    std::error_code ec;
    auto status = std::filesystem::status(platform::FsPath(path), ec);
    return !ec && std::filesystem::exists(status);
}

// Points the ride's record (the first with its ID, the one uploads read) at its file's new
// place, when it still holds the path the pass saw: another thread may have changed it since.
bool followFile(state::Config& cfg, const std::string& externalID, const std::string& from,
                const std::string& to) {
    auto ride = std::find_if(cfg.Activities.begin(), cfg.Activities.end(),
                             [&](const state::Activity& a) { return a.ExternalID == externalID; });
    if (ride == cfg.Activities.end() || ride->FilePath != from)
        return false;
    cfg.Activities[ride.position()].FilePath = to;
    return true;
}

std::string rfc3339(const state::Instant& t) {
    auto text = state::FormatRFC3339(t);
    return text.ok() ? text.value : text.error;
}

// External ID -> the path its first record holds (the record uploads read), sorted once a
// pass: one block of memory rather than a node per ride.
class recordedPaths {
  public:
    explicit recordedPaths(const state::ActivityList& rides) {
        byID_.reserve(rides.size());
        for (const auto& a : rides)
            byID_.emplace_back(a.ExternalID, a.FilePath);
        std::stable_sort(byID_.begin(), byID_.end(),
                         [](const entry& x, const entry& y) { return x.first < y.first; });
    }
    // The path of ride `id`'s first record; nothing when no record has that ID.
    std::optional<std::string_view> find(std::string_view id) const {
        const auto it =
            std::lower_bound(byID_.begin(), byID_.end(), id,
                             [](const entry& x, std::string_view key) { return x.first < key; });
        if (it == byID_.end() || it->first != id)
            return std::nullopt;
        return it->second;
    }

  private:
    using entry = std::pair<std::string_view, std::string_view>;
    std::vector<entry> byID_;
};

// The ID the ride of `path` goes by: ExternalID; or, for a name that is not UTF-8 that an
// earlier version recorded under the ID it gave, that ID, as long as the same file (its path
// as the state file keeps it) holds it and no other file of this scan took it.
std::string knownID(const std::string& path, const recordedPaths& recorded,
                    const std::set<std::string>& seen) {
    std::string id = fit::ExternalID(path);
    if (recorded.find(id))
        return id;
    std::string replaced = fit::ReplacedExternalID(path);
    const auto old = recorded.find(replaced);
    if (replaced == id || !old || seen.count(replaced) != 0 ||
        state::ValidUTF8(*old) != state::ValidUTF8(path)) {
        return id;
    }
    return replaced;
}

}  // namespace

void Driver::Pass() {
    detail::CountPass();
    book_.passStarted();
    out_.StatusChanged();

    // A watermark in the future comes back first: the rides recorded in this pass are then
    // judged against it.
    // The store's published configurations are shared, never copied: a look at thousands of
    // rides costs no copy of them.
    bringWatermarkBack(*store_->Current());
    Findings findings = discover(*store_->Current());
    followFiles(findings.moved);
    record(findings.added);
    settleFirstRun(*store_->Current());
    Dispatch();

    book_.passEnded(clock_->WallNow(), dataFolder_ ? dataFolder_->path : std::string());
    out_.StatusChanged();
    // What the pass gathered per ride is dropped now: the program idles until the next one.
    platform::ReturnFreedMemory();
}

void Driver::Dispatch() {
    if (book_.saveTryDue(clock_->Now())) {
        std::string error = store_->Save();
        if (error.empty())
            error = journal_.save();
        notedSave(error);
    }
    const auto current = store_->Current();
    const state::Config& snap = *current;
    raiseWatermark(snap);
    std::vector<std::string> due;
    const std::set<std::string> owed = journal_.owedRides();
    for (const auto& a : snap.Activities) {
        if (IsDue(a, snap.LatestUploaded, owed.count(a.ExternalID) > 0))
            due.push_back(a.ExternalID);
    }
    book_.enqueueDue(due, !snap.Token.empty(), clock_->Now());
    out_.StatusChanged();
}

// The activities of the files in the rider's folder that are new and have settled, and the
// known rides whose files are no longer where their records say. Files still being written
// are remembered, and looked at again when they may have settled.
Driver::Findings Driver::discover(const state::Config& snap) {
    const std::string dataFolder = lookInDataFolder(snap.TPVirtualDir);
    // The user ID is not checked for emptiness: a folder that does not exist scans as empty.
    const std::string folder =
        dataFolder.empty() ? "" : fmt::sprintf("%s/%s/FITFiles", dataFolder, snap.TPUserID);
    const recordedPaths recorded(snap.Activities);

    Findings findings;
    std::set<std::string> seen;  // IDs of the files scanned so far
    std::set<std::string> unsettled;
    std::optional<TimePoint> next;
    const fit::ScanResult scanned = fit::ScanWithSkipped(folder);
    sayNotRides(scanned.skipped);
    for (const auto& path : scanned.files) {
        std::string id = knownID(path, recorded, seen);
        if (!seen.insert(id).second)
            continue;  // a later path with the same ID
        if (const auto known = recorded.find(id)) {
            const std::string_view stored = *known;
            if (FollowsFile(stored, path, [&] { return namesAFile(std::string(stored)); }))
                findings.moved.push_back({std::move(id), std::string(stored), path});
            continue;
        }
        auto look = LookAtFile(path);
        if (!look)
            continue;  // not a regular file, or gone
        const auto now = clock_->Now();
        auto it = sightings_.find(path);
        if (it == sightings_.end()) {
            const auto modified =
                std::chrono::time_point_cast<Clock::Wall::duration>(look->modified);
            const bool old = FromThePast(modified, clock_->WallNow(), settings_.settle.stale);
            it = sightings_.emplace(path, Sighting{*look, now, false, old}).first;
        } else if (!it->second.look.sameAs(*look)) {
            it->second = Sighting{*look, now, true, false};
        } else {
            it->second.look.header = look->header;
        }
        const SettleFacts facts{
            look->header,
            std::chrono::duration_cast<std::chrono::milliseconds>(now - it->second.since),
            it->second.changed, it->second.oldAtFirstSight};
        const SettleDecision settle = DecideSettle(facts, settings_.settle);
        if (settle.settled) {
            findings.added.push_back(newActivity(path, std::move(id), look->header));
            continue;
        }
        unsettled.insert(path);
        const auto lookAgain =
            now + std::min<Clock::Steady::duration>(settle.lookAgainIn, kUnsettledPoll);
        next = next ? std::min(*next, lookAgain) : lookAgain;
    }
    // Forget what was taken up, and files that went away. The ones still here hold the
    // watermark (raiseWatermark) until they are recorded.
    std::erase_if(sightings_, [&](const auto& s) { return unsettled.count(s.first) == 0; });
    nextLook_ = next;
    return findings;
}

// Each *.fit entry that is no ride is said once while it stays.
void Driver::sayNotRides(const std::vector<fit::SkippedFile>& skipped) {
    std::set<std::string> now;
    for (const auto& s : skipped) {
        now.insert(s.path);
        if (notRides_.count(s.path) == 0)
            log("Not a ride: %s: %s", s.path, s.reason);
    }
    notRides_ = std::move(now);
}

// The data folder in effect, said in the log when it is not the one the last pass used.
std::string Driver::lookInDataFolder(const std::string& stored) {
    fit::DataFolder folder = fit::DataFolderInEffect(stored);
    if (!dataFolder_ || *dataFolder_ != folder) {
        if (folder.path.empty())
            log("Not looking for rides: %s", fit::DataFolderReason(folder, stored));
        else
            log("Looking for rides in %s (%s)", folder.path, fit::DataFolderReason(folder, stored));
        dataFolder_ = folder;
    }
    return folder.path;
}

void Driver::record(const std::vector<state::Activity>& added) {
    if (added.empty())
        return;
    std::vector<std::string> merged, owed;
    update([&](state::Config& cfg) {
        merged = mergeNew(cfg, added);
        // Later than the watermark as it stands now: this ride goes up by itself. The first
        // run's rides wait for the rider (settleFirstRun).
        for (const auto& a : added) {
            if (cfg.Initialized && a.Status == state::StatusPending &&
                a.StartTime > cfg.LatestUploaded &&
                std::find(merged.begin(), merged.end(), a.ExternalID) != merged.end()) {
                owed.push_back(a.ExternalID);
            }
        }
    });
    journalSaved(journal_.owe(owed));
    book_.found(merged);
    log("Discovered %d new FIT file(s)", added.size());
    for (const auto& a : added) {
        if (a.Status == state::StatusFailed)
            log("Not uploading %s: %s", a.ExternalID, a.Error.str());
    }
}

void Driver::followFiles(const std::vector<FileMoved>& moved) {
    if (moved.empty())
        return;
    std::vector<const FileMoved*> followed;
    update([&](state::Config& cfg) {
        for (const auto& m : moved) {
            if (followFile(cfg, m.externalID, m.from, m.to))
                followed.push_back(&m);
        }
    });
    for (const auto* m : followed)
        log("The file of %s is now at %s", m->externalID, m->to);
}

// The first pass ever records the rides already there without uploading them.
void Driver::settleFirstRun(const state::Config& snap) {
    if (snap.Initialized)
        return;
    const state::Instant at = now();
    update([at](state::Config& cfg) {
        cfg.Initialized = true;
        cfg.LatestUploaded = at;
    });
    log("First run: only activities created after now will be uploaded automatically. "
        "Use \"Upload all pending\" to import existing files.");
}

void Driver::bringWatermarkBack(const state::Config& snap) {
    const state::Instant at = now();
    if (!BroughtBackWatermark({snap.Activities, snap.LatestUploaded, at}))
        return;
    const std::set<std::string> owed = journal_.owedRides();
    state::Instant was, back;
    update([&](state::Config& cfg) {
        was = back = cfg.LatestUploaded;
        if (auto to = BroughtBackWatermark({cfg.Activities, cfg.LatestUploaded, at, false, &owed}))
            cfg.LatestUploaded = back = *to;
    });
    if (back != was) {
        log("The upload watermark %s was in the future; moved it back to %s", rfc3339(was),
            rfc3339(back));
    }
}

// Worked out again on the live list, which other threads may have changed since the
// snapshot; the files still settling are this thread's own.
void Driver::raiseWatermark(const state::Config& snap) {
    const state::Instant at = now();
    const bool settling = !sightings_.empty();
    if (RaisedWatermark({snap.Activities, snap.LatestUploaded, at, settling}) ==
        snap.LatestUploaded) {
        return;
    }
    update([&](state::Config& cfg) {
        cfg.LatestUploaded = RaisedWatermark({cfg.Activities, cfg.LatestUploaded, at, settling});
    });
}

void Driver::update(const state::Store::Mutation& mutation) {
    notedSave(store_->Update(mutation));
}

void Driver::journalSaved(const std::string& error) {
    if (!error.empty())
        notedSave(error);
}

// Uploads wait while the state file cannot be saved, so that nothing is sent whose outcome
// could not be kept; the log says so once, and again when they go on.
void Driver::notedSave(const std::string& error) {
    switch (book_.noteSave(error, clock_->Now())) {
        case SaveChange::Failing:
            log("Uploads wait until the state file can be saved: %s", error);
            break;
        case SaveChange::Working:
            log("The state file is saved again: uploads go on");
            book_.askDispatch();
            break;
        case SaveChange::Same:
            break;
    }
}

state::Instant Driver::now() const {
    return InstantAt(clock_->WallNow());
}

Driver::Driver(std::shared_ptr<state::Store> store, std::shared_ptr<const Service> service,
               std::shared_ptr<const Clock> clock, DriverSettings settings, Outbox& out)
    : store_(std::move(store)),
      service_(std::move(service)),
      clock_(std::move(clock)),
      settings_(settings),
      out_(out),
      book_(clock_, settings.probe, settings.saveRetry),
      journal_(UploadJournal::PathBeside(store_->Path())),
      contents_(ContentIndex::PathBeside(store_->Path())) {
    if (std::string problem = journal_.readProblem(); !problem.empty())
        log("%s; uploads whose answers were lost may be looked up too early", problem);
}

EngineStatus Driver::status() const {
    EngineStatus s = book_.status();
    s.owed = journal_.owedRides();
    return s;
}

}  // namespace zorvelin::sync
