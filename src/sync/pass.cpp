// One sync pass: record the FIT files not seen before as pending activities, settle the first
// run, and upload the pending activities newer than the watermark.
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fit/fit.hpp"
#include "platform/paths.hpp"
#include "sync/exit_guard.hpp"
#include "sync/shared.hpp"

namespace zorvelin::sync {
namespace {

// The file's modification time in the local zone, or the zero time when it cannot be read.
state::Instant modificationTime(const std::string& path) {
    std::error_code ec;
    auto written = std::filesystem::last_write_time(platform::FsPath(path), ec);
    if (ec)
        return {};
    auto sys = std::chrono::file_clock::to_sys(written);
    auto seconds = std::chrono::floor<std::chrono::seconds>(sys);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(sys - seconds);
    return state::Instant::FromUnix(seconds.time_since_epoch().count(),
                                    static_cast<std::int32_t>(nanos.count()))
        .Local();
}

state::Activity newActivity(const std::string& path, std::string externalID) {
    state::Activity a;
    a.ExternalID = std::move(externalID);
    a.FilePath = path;
    a.Status = state::StatusPending;
    auto start = fit::ParseStartTime(path);
    a.StartTime = start.ok() && !start.value.IsZero() ? start.value : modificationTime(path);
    return a;
}

// Appends to the live list each new activity whose ID it does not hold yet; nothing else is
// touched, so changes other threads made since this pass's snapshot survive.
void mergeNew(state::Config& cfg, const std::vector<state::Activity>& found) {
    std::set<std::string> present;
    for (const auto& a : cfg.Activities)
        present.insert(a.ExternalID);
    for (const auto& a : found) {
        if (present.insert(a.ExternalID).second)
            cfg.Activities.push_back(a);
    }
}

}  // namespace

void Engine::Shared::run() {
    detail::CountPass();
    changeStatus([](Shared& s) { s.status.passRunning = true; });
    pass();
    changeStatus([](Shared& s) {
        s.status.passRunning = false;
        s.status.lastChecked = std::chrono::system_clock::now();
        s.passDone = s.passTotal = 0;
    });
}

void Engine::Shared::pass() {
    state::Config snap = store->Snapshot();

    // Neither part is checked for emptiness: a folder that does not exist scans as empty.
    const std::string folder = fmt::sprintf("%s/%s/FITFiles", snap.TPVirtualDir, snap.TPUserID);
    std::set<std::string> known;
    for (const auto& a : snap.Activities)
        known.insert(a.ExternalID);
    std::vector<state::Activity> found;
    for (const auto& path : fit::Scan(folder)) {
        std::string id = fit::ExternalID(path);
        if (!known.insert(id).second)
            continue;  // known, or a later path with the same ID
        found.push_back(newActivity(path, std::move(id)));
    }
    if (!found.empty()) {
        store->Update([&found](state::Config& cfg) { mergeNew(cfg, found); });
        log("Discovered %d new FIT file(s)", found.size());
    }

    snap = store->Snapshot();
    if (!snap.Initialized) {
        const state::Instant now = state::Instant::Now();
        store->Update([now](state::Config& cfg) {
            cfg.Initialized = true;
            cfg.LatestUploaded = now;
        });
        snap = store->Snapshot();
        log("First run: only activities created after now will be uploaded automatically. "
            "Use \"Upload all pending\" to import existing files.");
    }

    if (snap.Token.empty())
        return;  // not signed in: nothing to upload, nothing to say

    // This snapshot's watermark decides for the whole pass, even as uploads raise it.
    std::vector<state::Activity> due;
    for (const auto& a : snap.Activities) {
        if (a.Status == state::StatusPending && a.StartTime > snap.LatestUploaded)
            due.push_back(a);
    }
    changeStatus([&due](Shared& s) { s.passTotal = static_cast<int>(due.size()); });
    for (const auto& a : due) {
        upload(a);
        changeStatus([](Shared& s) { ++s.passDone; });
    }
}

}  // namespace zorvelin::sync
