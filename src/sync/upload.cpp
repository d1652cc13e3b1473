// Uploading one ride: claimed by one thread at a time, looked up first when it may already
// be on the service, sent, and its outcome recorded: uploaded, waiting to be retried, failed,
// or the rider signed out.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/paths.hpp"
#include "sync/shared.hpp"
#include "sync/watermark.hpp"

namespace zorvelin::sync {
namespace {

// Records a failure on the live list. The remote ID an earlier upload obtained stays: the ride
// is still on the service, and "View" must keep finding it.
void recordFailure(state::Config& cfg, const std::string& id, const std::string& status,
                   const std::string& error) {
    auto ride = cfg.ActivityByID(id);
    cfg.SetActivityStatus(id, status, ride ? ride->RemoteID : "", error);
}

bool IsRetried(ardvik::ErrorKind kind) {
    return kind == ardvik::ErrorKind::Transport || kind == ardvik::ErrorKind::TryLater;
}

}  // namespace

bool Engine::Shared::claim(const std::string& id) {
    bool claimed = false;
    changeStatus([&](Shared& s) { claimed = s.status.uploading.insert(id).second; });
    return claimed;
}

void Engine::Shared::release(const std::string& id) {
    changeStatus([&](Shared& s) { s.status.uploading.erase(id); });
}

Attempt Engine::Shared::attempt(const state::Activity& ride, UploadReason reason) {
    const std::string& id = ride.ExternalID;
    if (store->Snapshot().Token.empty()) {
        log("Not logged in — cannot upload %s", id);
        return Attempt::Finished;
    }
    if (!claim(id))
        return Attempt::Finished;  // another thread is uploading it; its outcome will stand
    // Read after the claim: whoever held it before has recorded its outcome by now.
    Attempt end = attemptClaimed(store->Snapshot(), id, reason);
    release(id);
    return end;
}

Attempt Engine::Shared::attemptClaimed(const state::Config& snap, const std::string& id,
                                       UploadReason reason) {
    auto live = snap.ActivityByID(id);
    bool stillWanted = live && !snap.Token.empty();
    if (stillWanted && reason == UploadReason::Automatic)
        stillWanted = live->Status == state::StatusPending;
    if (stillWanted && reason == UploadReason::UploadAll)
        stillWanted = live->Status != state::StatusUploaded;
    if (!stillWanted)
        return Attempt::Finished;

    std::error_code ec;
    auto status = std::filesystem::status(platform::FsPath(live->FilePath), ec);
    if (ec || !std::filesystem::exists(status)) {
        log("Skipping %s: file not found", id);
        store->Update([&id](state::Config& cfg) {
            recordFailure(cfg, id, state::StatusFailed, "file not found");
        });
        return Attempt::Finished;
    }
    return exchange(*live, reason, snap.Token);
}

Attempt Engine::Shared::exchange(const state::Activity& ride, UploadReason reason,
                                 const std::string& token) {
    const std::string& id = ride.ExternalID;
    RideHistory history{ride.Status, false, false};
    {
        std::lock_guard lock(bookMu);
        history.foundThisRun = foundThisRun.count(id) > 0;
        history.unsureThisRun = unsure.count(id) > 0;
    }
    if (MayAlreadyBeOnService(reason, history)) {
        auto found = client->GetActivity(token, id);
        if (found.ok()) {
            log("%s is already on the service (remote id: %s)", id, found.value.ID);
            recordUploaded(ride, found.value.ID);
            return Attempt::Finished;
        }
        if (found.kind == ardvik::ErrorKind::Unauthorized) {
            signOut(token);
            return Attempt::SignedOut;
        }
        if (IsRetried(found.kind)) {
            log("Upload failed for %s: %s", id, found.error);
            return transientFailure(id, found.error, history.unsureThisRun);
        }
        // Not found (or an answer that says nothing either way): send it.
    }

    ardvik::Outcome<ardvik::Activity> sent;
    {
        std::lock_guard lock(uploadMu);
        log("Uploading %s ...", id);
        sent = client->UploadActivity(token, ride.FilePath, id);
    }
    if (sent.ok()) {
        std::string remoteID = sent.value.ID;
        if (remoteID.empty()) {
            // A failed look-up is neither logged nor stored: the ID stays empty.
            auto found = client->GetActivity(token, id);
            if (found.ok())
                remoteID = found.value.ID;
        }
        log("Uploaded %s (remote id: %s)", id, remoteID);
        recordUploaded(ride, remoteID);
        return Attempt::Finished;
    }

    log("Upload failed for %s: %s", id, sent.error);
    if (sent.kind == ardvik::ErrorKind::Unauthorized) {
        signOut(token);  // the ride stays as it was, and goes up after the next sign-in
        return Attempt::SignedOut;
    }
    if (IsRetried(sent.kind))
        return transientFailure(id, sent.error, true);
    store->Update(
        [&](state::Config& cfg) { recordFailure(cfg, id, state::StatusFailed, sent.error); });
    changeStatus([&](Shared& s) {
        s.failures.erase(id);
        s.unsure.erase(id);
        s.status.retryAt.erase(id);
    });
    return Attempt::Finished;
}

// No answer, or "try later": the ride stays pending with the reason, and is tried again after
// a delay that grows with each failure in a row. `unsureAfter`: the service may have stored
// the upload although its answer never came.
Attempt Engine::Shared::transientFailure(const std::string& id, const std::string& error,
                                         bool unsureAfter) {
    store->Update([&](state::Config& cfg) { recordFailure(cfg, id, state::StatusPending, error); });
    changeStatus([&](Shared& s) {
        int n = ++s.failures[id];
        s.status.retryAt[id] =
            WallClock::now() + RetryDelay(n, RetryDelays{options.retryFirst, options.retryCap});
        if (unsureAfter)
            s.unsure.insert(id);
    });
    wakeLoop();
    return Attempt::Unreachable;
}

void Engine::Shared::recordUploaded(const state::Activity& ride, const std::string& remoteID) {
    const state::Instant now = state::Instant::Now();
    bool othersOnTheirWay = false;
    state::Instant start = ride.StartTime;
    {
        std::lock_guard lock(bookMu);
        othersOnTheirWay = settling > 0 || !dueQueue.empty();
        start = std::max(start, heldRaise);
        heldRaise = othersOnTheirWay ? start : state::Instant{};
    }
    store->Update([&](state::Config& cfg) {
        cfg.SetActivityStatus(ride.ExternalID, state::StatusUploaded, remoteID, "");
        cfg.LatestUploaded =
            RaisedWatermark({cfg.Activities, cfg.LatestUploaded, now, othersOnTheirWay});
    });
    changeStatus([&](Shared& s) {
        s.failures.erase(ride.ExternalID);
        s.unsure.erase(ride.ExternalID);
        s.status.retryAt.erase(ride.ExternalID);
    });
}

// Moves the watermark to where uploads held it back from, once no new ride is on its way.
void Engine::Shared::applyHeldRaise() {
    state::Instant held;
    {
        std::lock_guard lock(bookMu);
        if (settling > 0 || !dueQueue.empty() || heldRaise.IsZero())
            return;
        held = heldRaise;
        heldRaise = state::Instant{};
    }
    const state::Instant now = state::Instant::Now();
    store->Update([&](state::Config& cfg) {
        cfg.LatestUploaded = RaisedWatermark({cfg.Activities, cfg.LatestUploaded, now, false});
    });
}

// The service refused the token: it is forgotten as "Log out" forgets it, unless the rider
// signed in again meanwhile, and the shell is told once.
void Engine::Shared::signOut(const std::string& token) {
    bool cleared = false;
    store->Update([&](state::Config& cfg) {
        if (!token.empty() && cfg.Token == token) {
            cfg.Token.clear();
            cleared = true;
        }
    });
    if (!cleared)
        return;
    log("The Ardvik service ended the session: sign in again to upload the waiting rides");
    std::lock_guard lock(callbackMu);
    if (onSignedOut)
        onSignedOut();
}

}  // namespace zorvelin::sync
