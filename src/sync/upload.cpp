// The uploader's step: the next ride of the queue, looked up first when it may already be on
// the service (or when the look-up is the probe of a service that did not answer), sent, and
// its outcome recorded: uploaded, waiting for its own retry time, waiting for the service,
// failed for good, or the rider signed out.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "ardvik/answer.hpp"
#include "platform/paths.hpp"
#include "sync/driver.hpp"

namespace zorvelin::sync {
namespace {

// Records a failure on the live list. The remote ID an earlier upload obtained stays: the ride
// is still on the service, and "View" must keep finding it. The error text is kept to 4 KiB,
// as the service's own texts are, whatever made it.
void recordFailure(state::Config& cfg, const std::string& id, const std::string& status,
                   const std::string& error) {
    auto ride = cfg.ActivityByID(id);
    cfg.SetActivityStatus(id, status, ride ? ride->RemoteID : "",
                          ardvik::CutText(error, ardvik::kMaxErrorBodyBytes));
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
    const auto current = store_->Current();
    const state::Config& snap = *current;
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
    const auto current = store_->Current();
    const state::Config& snap = *current;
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
    const auto begun = journal_.begun(id);
    // A rider's Re-upload is sent whatever the service holds; any other ride that may be
    // there already is looked up first, and sent only when the service says it is not.
    const bool lookFirst =
        job.reason != UploadReason::ReUpload &&
        (probe || begun ||
         MayAlreadyBeOnService(job.reason, {ride.Status, memory.foundThisRun, memory.unsure}));
    if (lookFirst) {
        // An upload begun and not answered may still be landing: asked about only once it
        // has had its whole time limit, so that the service finds it.
        if (begun) {
            const UploadBegun now{clock_->WallNow(), clock_->Now()};
            if (const auto wait = LeftToLand(*begun, now, service_->UploadTimeLimit());
                wait.count() > 0) {
                // Noted as begun now from here on when neither clock tells how long ago it
                // began (a restart of the system, and a calendar set back): the wait then
                // ends one time limit from now, not never.
                if (wait == service_->UploadTimeLimit())
                    journalSaved(journal_.begin(id, now));
                log("An upload of %s may still be reaching the service; it is looked up in %d s",
                    id, static_cast<int>(std::chrono::ceil<std::chrono::seconds>(wait).count()));
                book_.waitsUntil(id, clock_->Now() + wait, job.reason);
                return QueueStep::GoOn;
            }
        }
        const auto began = clock_->Now();
        const auto found = service_->LookUp(token, id);
        hear(found, began);
        const Verdict verdict = judge(id, Asked::LookUp, found);
        if (verdict.meaning != Meaning::NotThere)
            return apply(ride, job, Asked::LookUp, found, verdict, probe, token);
        // The service said the ride is not there: send it.
    }

    // A copy of a ride that is up already goes only when the rider asks for it.
    const auto content = ContentOf(ride.FilePath);
    if (content.ok() && job.reason != UploadReason::ReUpload) {
        if (auto original = contents_.copyOf(id, content.value, store_->Current()->Activities)) {
            recordCopy(ride, *original);
            return QueueStep::GoOn;
        }
    }

    // Noted on disk before it goes, so that a kill from here on waits for it to land.
    if (std::string error = journal_.begin(id, {clock_->WallNow(), clock_->Now()});
        !error.empty()) {
        journalSaved(error);  // uploads wait until it can be written
        return QueueStep::HoldAll;
    }
    log("Uploading %s ...", id);
    const auto began = clock_->Now();
    const auto sent = service_->Upload(token, ride.FilePath, id);
    hear(sent, began);
    if (ProvesUploadOutcome(sent.kind, sent.status))
        journalSaved(journal_.answered(id));
    const Verdict verdict = judge(id, Asked::Upload, sent);
    if (verdict.meaning == Meaning::Done) {
        std::string remoteID = sent.value.ID;
        if (remoteID.empty()) {
            // Stored, its ID not said (or not one to keep): the service is asked for it.
            const auto lookUpBegan = clock_->Now();
            const auto found = service_->LookUp(token, id);
            hear(found, lookUpBegan);
            if (found.ok())
                remoteID = found.value.ID;
            else
                log("Could not learn the remote id of %s: %s", id, found.error);
        }
        log("Uploaded %s (remote id: %s)", id, remoteID);
        recordUploaded(ride, remoteID);
        if (content.ok())
            contents_.uploaded(id, content.value);
        return QueueStep::GoOn;
    }
    log("Upload failed for %s: %s", id, sent.error);
    return apply(ride, job, Asked::Upload, sent, verdict, false, token);
}

// What the answer means for the ride, by its answers in a row so far, which it then counts.
Verdict Driver::judge(const std::string& id, Asked asked,
                      const ardvik::Outcome<ardvik::Activity>& answer) {
    const auto now = clock_->Now();
    const Tries before = book_.ride(id).tries;
    AnswerFacts facts{asked, answer.kind, answer.retryAfter, before.tryLater, before.unclear};
    if (before.serverErrorsSince)
        facts.serverErrorsFor =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - *before.serverErrorsSince);
    const Verdict verdict = JudgeAnswer(facts, settings_.retry, settings_.probe);
    book_.counted(id, asked, answer.kind, now);
    return verdict;
}

// Applies a verdict other than a stored upload, and says how the queue goes on. A rider's
// Re-upload of a ride the service holds already leaves its record as it is while it waits:
// the ride is on the service whatever becomes of the new upload.
QueueStep Driver::apply(const state::Activity& ride, const Job& job, Asked asked,
                        const ardvik::Outcome<ardvik::Activity>& answer, const Verdict& verdict,
                        bool probe, const std::string& token) {
    const std::string& id = ride.ExternalID;
    const bool keepRecord =
        job.reason == UploadReason::ReUpload && ride.Status == state::StatusUploaded;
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
            if (!keepRecord)
                recordWaiting(id, answer.error);
            // Neither answer settled where the ride is: the next try looks first.
            book_.unsure(id);
            book_.waitsUntil(id, clock_->Now() + verdict.wait, job.reason);
            break;
        case Meaning::ServiceWaits:
            // A probe that meets the same trouble again says nothing new: no line, no save.
            if (!probe) {
                if (asked == Asked::LookUp)
                    log("Upload failed for %s: %s", id, answer.error);
                if (!keepRecord)
                    recordWaiting(id, answer.error);
            }
            book_.unsure(id);
            break;
        case Meaning::SignOut:
            signOut(token);
            break;
        case Meaning::Failed: {
            std::string error = answer.error;
            if (answer.kind == ardvik::ErrorKind::ServerError)
                error += " (the service has answered it with errors only for " +
                         std::to_string(kServerErrorsLimit.count()) + " minutes)";
            if (asked == Asked::LookUp || answer.kind == ardvik::ErrorKind::ServerError)
                log("Upload failed for %s: %s", id, error);
            recordFailed(id, error);
            book_.settled(id);
            break;
        }
    }
    return AfterVerdict(verdict.meaning);
}

std::string Driver::RemoteIDOf(const std::string& externalID) {
    const auto cfg = store_->Current();
    const auto ride = cfg->ActivityByID(externalID);
    if (!ride)
        return {};
    if (!ride->RemoteID.empty())
        return ride->RemoteID;
    if (cfg->Token.empty())
        return {};
    // The client takes a record only with a usable ID of this very ride as proof.
    const auto found = service_->LookUp(cfg->Token, externalID);
    if (!found.ok() || found.value.ID.empty())
        return {};
    update([&](state::Config& c) { c.SetRemoteID(externalID, found.value.ID); });
    return found.value.ID;
}

void Driver::recordUploaded(const state::Activity& ride, const std::string& remoteID) {
    update([&](state::Config& cfg) {
        cfg.SetActivityStatus(ride.ExternalID, state::StatusUploaded, remoteID, "");
    });
    book_.settled(ride.ExternalID);
    journalSaved(journal_.settled(ride.ExternalID));
}

// Recorded as uploaded under the original's remote ID (it is that ride on the service, and
// "View" opens it), with a note of whose copy it is.
void Driver::recordCopy(const state::Activity& ride, const std::string& original) {
    std::string remoteID;
    update([&](state::Config& cfg) {
        if (auto up = cfg.ActivityByID(original))
            remoteID = up->RemoteID;
        cfg.SetActivityStatus(ride.ExternalID, state::StatusUploaded, remoteID,
                              "Same ride as " + original + "; not uploaded again");
    });
    log("Not uploading %s: it holds the same bytes as %s, which is uploaded (remote id: %s)",
        ride.ExternalID, original, remoteID);
    book_.settled(ride.ExternalID);
    journalSaved(journal_.settled(ride.ExternalID));
}

void Driver::recordFailed(const std::string& id, const std::string& error) {
    update([&](state::Config& cfg) { recordFailure(cfg, id, state::StatusFailed, error); });
    journalSaved(journal_.settled(id));
}

// No answer, or "try later": the ride stays pending with the reason, and stays due.
void Driver::recordWaiting(const std::string& id, const std::string& error) {
    update([&](state::Config& cfg) { recordFailure(cfg, id, state::StatusPending, error); });
}

void Driver::hear(const ardvik::Outcome<ardvik::Activity>& answer,
                  Clock::Steady::time_point began) {
    if (book_.heard(HeardFrom(answer.kind, answer.status), began))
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
