// The uploader's step: the next ride of the queue, looked up first when it may already be on
// the service (or when the look-up is the probe of a service that did not answer), sent, and
// its outcome recorded: uploaded, waiting for its own retry time, waiting for the service,
// failed for good, or the rider signed out.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/paths.hpp"
#include "sync/driver.hpp"

namespace zorvelin::sync {
namespace {

// Records a failure on the live list. The remote ID an earlier upload obtained stays: the ride
// is still on the service, and "View" must keep finding it.
void recordFailure(state::Config& cfg, const std::string& id, const std::string& status,
                   const std::string& error) {
    auto ride = cfg.ActivityByID(id);
    cfg.SetActivityStatus(id, status, ride ? ride->RemoteID : "", error);
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    auto status = std::filesystem::status(platform::FsPath(path), ec);
    return !ec && std::filesystem::exists(status);
}

}  // namespace

bool Driver::UploadNext() {
    const Next next = book_.take(clock_->Now());
    out_.StatusChanged();
    switch (next.what) {
        case Next::Stop:
            return false;
        case Next::ExpandUploadAll:
            expandUploadAll();
            return true;
        case Next::Send:
            break;
    }
    const QueueStep step = attempt(next.job, next.probe);
    book_.finish(next.job, step);
    out_.StatusChanged();
    return true;
}

// "Upload all pending": every ride not uploaded, in stored order.
void Driver::expandUploadAll() {
    const state::Config snap = store_->Snapshot();
    std::vector<std::string> ids;
    for (const auto& a : snap.Activities) {
        if (a.Status == state::StatusUploaded)
            continue;
        if (snap.Token.empty())
            log("Not logged in — cannot upload %s", a.ExternalID);
        else
            ids.push_back(a.ExternalID);
    }
    book_.enqueueUploadAll(ids);
}

QueueStep Driver::attempt(const Job& job, bool probe) {
    // Read after the claim: whoever sent this ride before has recorded its outcome by now.
    const state::Config snap = store_->Snapshot();
    const auto ride = snap.ActivityByID(job.id);
    if (!ride)
        return QueueStep::GoOn;
    if (snap.Token.empty()) {
        if (job.reason != UploadReason::Automatic)
            log("Not logged in — cannot upload %s", job.id);
        return QueueStep::GoOn;
    }
    bool wanted = true;
    if (job.reason == UploadReason::Automatic)
        wanted = ride->Status == state::StatusPending;
    if (job.reason == UploadReason::UploadAll)
        wanted = ride->Status != state::StatusUploaded;
    if (!wanted)
        return QueueStep::GoOn;
    if (!fileExists(ride->FilePath)) {
        log("Skipping %s: file not found", job.id);
        recordFailed(job.id, "file not found");
        return QueueStep::GoOn;
    }
    return exchange(*ride, job, probe, snap.Token);
}

QueueStep Driver::exchange(const state::Activity& ride, const Job& job, bool probe,
                           const std::string& token) {
    const std::string& id = ride.ExternalID;
    const RideMemory memory = book_.ride(id);
    if (probe ||
        MayAlreadyBeOnService(job.reason, {ride.Status, memory.foundThisRun, memory.unsure})) {
        const auto found = service_->LookUp(token, id);
        hear(found);
        const Verdict verdict = judge(id, Asked::LookUp, found);
        if (verdict.meaning != Meaning::NotThere)
            return apply(ride, Asked::LookUp, found, verdict, probe, token);
        // Not there (or the answer says nothing either way): send it.
    }

    log("Uploading %s ...", id);
    const auto sent = service_->Upload(token, ride.FilePath, id);
    hear(sent);
    const Verdict verdict = judge(id, Asked::Upload, sent);
    if (verdict.meaning == Meaning::Done) {
        std::string remoteID = sent.value.ID;
        if (remoteID.empty()) {
            // A failed look-up is neither logged nor stored: the ID stays empty.
            const auto found = service_->LookUp(token, id);
            hear(found);
            if (found.ok())
                remoteID = found.value.ID;
        }
        log("Uploaded %s (remote id: %s)", id, remoteID);
        recordUploaded(ride, remoteID);
        return QueueStep::GoOn;
    }
    log("Upload failed for %s: %s", id, sent.error);
    return apply(ride, Asked::Upload, sent, verdict, false, token);
}

// What the answer means for the ride, by its failures in a row so far, which it then counts.
Verdict Driver::judge(const std::string& id, Asked asked,
                      const ardvik::Outcome<ardvik::Activity>& answer) {
    const Tries before = book_.ride(id).tries;
    const Verdict verdict =
        JudgeAnswer({asked, answer.kind, answer.retryAfter, before.tryLater, before.serverErrors},
                    settings_.retry);
    book_.counted(id, asked, answer.kind);
    return verdict;
}

// Applies a verdict other than a stored upload, and says how the queue goes on.
QueueStep Driver::apply(const state::Activity& ride, Asked asked,
                        const ardvik::Outcome<ardvik::Activity>& answer, const Verdict& verdict,
                        bool probe, const std::string& token) {
    const std::string& id = ride.ExternalID;
    // An upload that failed may still have been stored; the next try looks first.
    const bool mayBeStored = asked == Asked::Upload;
    switch (verdict.meaning) {
        case Meaning::Done:
            log("%s is already on the service (remote id: %s)", id, answer.value.ID);
            recordUploaded(ride, answer.value.ID);
            break;
        case Meaning::NotThere:
            break;
        case Meaning::RideWaits:
            if (asked == Asked::LookUp)
                log("Upload failed for %s: %s", id, answer.error);
            recordWaiting(id, answer.error);
            if (mayBeStored)
                book_.unsure(id);
            book_.waitsUntil(id, clock_->Now() + verdict.wait);
            break;
        case Meaning::ServiceWaits:
            // A probe that gets no answer again says nothing new: no line, no save.
            if (!probe) {
                if (asked == Asked::LookUp)
                    log("Upload failed for %s: %s", id, answer.error);
                recordWaiting(id, answer.error);
            }
            if (mayBeStored)
                book_.unsure(id);
            break;
        case Meaning::SignOut:
            signOut(token);
            break;
        case Meaning::Failed:
            recordFailed(id, answer.error);
            book_.settled(id);
            break;
    }
    return AfterVerdict(verdict.meaning);
}

void Driver::recordUploaded(const state::Activity& ride, const std::string& remoteID) {
    update([&](state::Config& cfg) {
        cfg.SetActivityStatus(ride.ExternalID, state::StatusUploaded, remoteID, "");
    });
    book_.settled(ride.ExternalID);
}

void Driver::recordFailed(const std::string& id, const std::string& error) {
    update([&](state::Config& cfg) { recordFailure(cfg, id, state::StatusFailed, error); });
}

// No answer, or "try later": the ride stays pending with the reason, and stays due.
void Driver::recordWaiting(const std::string& id, const std::string& error) {
    update([&](state::Config& cfg) { recordFailure(cfg, id, state::StatusPending, error); });
}

void Driver::hear(const ardvik::Outcome<ardvik::Activity>& answer) {
    if (book_.heard(HeardFrom(answer.kind, answer.status), clock_->Now()))
        log("The Ardvik service answers again: the waiting rides go up");
}

// The service refused the token: it is forgotten as "Log out" forgets it, unless the rider
// signed in again meanwhile, and the shell is told once.
void Driver::signOut(const std::string& token) {
    bool cleared = false;
    update([&](state::Config& cfg) {
        if (!token.empty() && cfg.Token == token) {
            cfg.Token.clear();
            cleared = true;
        }
    });
    if (!cleared)
        return;
    log("The Ardvik service ended the session: sign in again to upload the waiting rides");
    out_.SignedOut();
}

}  // namespace zorvelin::sync
