// One sync pass: record the settled FIT files not seen before as activities, point known ones
// whose files moved at their new places, settle the first run, keep the watermark out of the
// future, and hand the pending activities newer than the watermark to the upload thread.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fit/fit.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "state/instant.hpp"
#include "sync/due.hpp"
#include "sync/exit_guard.hpp"
#include "sync/file_moved.hpp"
#include "sync/shared.hpp"
#include "sync/watermark.hpp"

namespace zorvelin::sync {
namespace {

constexpr std::chrono::seconds kUnsettledPoll{1};

// The file's modification time in the local zone, or the zero time when it cannot be read.
state::Instant modificationTime(const std::string& path) {
    auto sys = platform::ModificationTime(path);
    if (!sys)
        return {};
    auto seconds = std::chrono::floor<std::chrono::seconds>(*sys);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(*sys - seconds);
    return state::Instant::FromUnix(seconds.time_since_epoch().count(),
                                    static_cast<std::int32_t>(nanos.count()))
        .Local();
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
    ride->FilePath = to;
    return true;
}

// How long ago the file was last modified; nothing when that is in the future or unknown.
std::optional<std::chrono::milliseconds> modifiedAgo(const std::string& path) {
    auto modified = platform::ModificationTime(path);
    if (!modified)
        return {};
    auto ago = std::chrono::system_clock::now() - *modified;
    if (ago < decltype(ago)::zero())
        return {};
    return std::chrono::duration_cast<std::chrono::milliseconds>(ago);
}

std::string rfc3339(const state::Instant& t) {
    auto text = state::FormatRFC3339(t);
    return text.ok() ? text.value : text.error;
}

}  // namespace

void Engine::Shared::run() {
    detail::CountPass();
    changeStatus([](Shared& s) { s.status.passRunning = true; });

    state::Config snap = store->Snapshot();
    Findings findings = discover(snap);
    followFiles(findings.moved);
    const std::vector<state::Activity>& found = findings.added;
    if (!found.empty()) {
        std::vector<std::string> added;
        store->Update([&](state::Config& cfg) { added = mergeNew(cfg, found); });
        {
            std::lock_guard lock(bookMu);
            foundThisRun.insert(added.begin(), added.end());
        }
        log("Discovered %d new FIT file(s)", found.size());
        for (const auto& a : found) {
            if (a.Status == state::StatusFailed)
                log("Not uploading %s: %s", a.ExternalID, a.Error);
        }
    }

    snap = store->Snapshot();
    settleFirstRun(snap);
    bringWatermarkBack(snap);
    if (!snap.Token.empty())  // signed out: nothing to upload, nothing to say
        queueDue(snap);
    else
        changeStatus([](Shared& s) { s.status.retryAt.clear(); });  // none can be tried
    applyHeldRaise();

    changeStatus([](Shared& s) {
        s.status.passRunning = false;
        s.status.lastChecked = WallClock::now();
    });
}

// The activities of the files in the rider's folder that are new and have settled, and the
// known rides whose files are no longer where their records say. Files still being written
// are remembered, and the loop looks at them again when they may have settled.
Engine::Shared::Findings Engine::Shared::discover(const state::Config& snap) {
    // Neither part is checked for emptiness: a folder that does not exist scans as empty.
    const std::string folder = fmt::sprintf("%s/%s/FITFiles", snap.TPVirtualDir, snap.TPUserID);
    const SettleTimes times{options.settle, options.stale};
    // External ID -> the path its first record holds (the record uploads read).
    std::map<std::string_view, std::string_view> recorded;
    for (const auto& a : snap.Activities)
        recorded.emplace(a.ExternalID, a.FilePath);

    Findings findings;
    std::vector<state::Activity>& found = findings.added;
    std::set<std::string> seen;  // IDs of the files scanned so far
    std::set<std::string> unsettled;
    std::optional<SteadyClock::time_point> next;
    for (const auto& path : fit::Scan(folder)) {
        std::string id = fit::ExternalID(path);
        if (!seen.insert(id).second)
            continue;  // a later path with the same ID
        if (auto known = recorded.find(id); known != recorded.end()) {
            const std::string_view stored = known->second;
            if (FollowsFile(stored, path, [&] { return namesAFile(std::string(stored)); }))
                findings.moved.push_back({std::move(id), std::string(stored), path});
            continue;
        }
        auto look = LookAtFile(path);
        if (!look)
            continue;  // not a regular file, or gone
        const auto now = SteadyClock::now();
        auto it = sightings.find(path);
        if (it == sightings.end() || !it->second.look.sameAs(*look)) {
            it = sightings.insert_or_assign(path, Sighting{*look, now}).first;
        } else {
            it->second.look.header = look->header;
        }
        const auto unchanged =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - it->second.since);
        const auto settle = DecideSettle({look->header, unchanged, modifiedAgo(path)}, times);
        if (settle.settled) {
            found.push_back(newActivity(path, std::move(id), look->header));
            continue;
        }
        unsettled.insert(path);
        // Again when it may have settled, and meanwhile every so often: a file being written
        // changes without the folder itself changing, so no watcher reports it.
        auto lookAgain = now + std::min<SteadyClock::duration>(settle.lookAgainIn, kUnsettledPoll);
        next = next ? std::min(*next, lookAgain) : lookAgain;
    }
    // Forget what was taken up, and files that went away.
    std::erase_if(sightings, [&](const auto& s) { return unsettled.count(s.first) == 0; });
    {
        std::lock_guard lock(bookMu);
        settling = static_cast<int>(unsettled.size());
    }
    std::lock_guard lock(mu);
    nextLook = next;
    return findings;
}

void Engine::Shared::followFiles(const std::vector<FileMoved>& moved) {
    if (moved.empty())
        return;
    std::vector<const FileMoved*> followed;
    store->Update([&](state::Config& cfg) {
        for (const auto& m : moved) {
            if (followFile(cfg, m.externalID, m.from, m.to))
                followed.push_back(&m);
        }
    });
    for (const auto* m : followed)
        log("The file of %s is now at %s", m->externalID, m->to);
}

// The first pass ever records the rides already there without uploading them.
void Engine::Shared::settleFirstRun(state::Config& snap) {
    if (snap.Initialized)
        return;
    const state::Instant now = state::Instant::Now();
    store->Update([now](state::Config& cfg) {
        cfg.Initialized = true;
        cfg.LatestUploaded = now;
    });
    snap = store->Snapshot();
    log("First run: only activities created after now will be uploaded automatically. "
        "Use \"Upload all pending\" to import existing files.");
}

// A watermark in the future (a clock that was wrong when it was set) would hold back every
// ride until that day: it comes back to now.
void Engine::Shared::bringWatermarkBack(state::Config& snap) {
    const state::Instant now = state::Instant::Now();
    if (!BroughtBackWatermark({snap.Activities, snap.LatestUploaded, now}))
        return;
    const state::Instant was = snap.LatestUploaded;
    state::Instant back = was;
    store->Update([&](state::Config& cfg) {
        if (auto to = BroughtBackWatermark({cfg.Activities, cfg.LatestUploaded, now}))
            cfg.LatestUploaded = back = *to;
    });
    snap = store->Snapshot();
    log("The upload watermark %s was in the future; moved it back to %s", rfc3339(was),
        rfc3339(back));
}

// Hands the due rides to the upload thread, starting it when it is not running: due by this
// snapshot's watermark (due.hpp), not being uploaded, not waiting for a retry time.
void Engine::Shared::queueDue(const state::Config& snap) {
    bool startUploader = false;
    {
        std::lock_guard lock(bookMu);
        const auto now = WallClock::now();
        std::erase_if(status.retryAt, [&](const auto& r) { return r.second <= now; });
        for (const auto& a : snap.Activities) {
            if (!IsDue(a, snap.LatestUploaded))
                continue;
            if (status.uploading.count(a.ExternalID) || status.retryAt.count(a.ExternalID) ||
                std::find(dueQueue.begin(), dueQueue.end(), a.ExternalID) != dueQueue.end()) {
                continue;
            }
            dueQueue.push_back(a.ExternalID);
            ++passTotal;
        }
        if (!uploaderRunning && !dueQueue.empty())
            startUploader = uploaderRunning = true;
    }
    if (startUploader && !spawn(shared_from_this(), [](Shared& s) { s.uploader(); })) {
        std::lock_guard lock(bookMu);
        uploaderRunning = false;  // the next pass tries again
        dueQueue.clear();
        passDone = passTotal = 0;
    }
    notifyStatus();
}

}  // namespace zorvelin::sync
