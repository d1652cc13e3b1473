// The batches of uploads: the upload thread that works through the rides passes found due,
// "Upload all pending", and one ride's "Re-upload".
#include <string>
#include <vector>

#include "sync/shared.hpp"

namespace zorvelin::sync {

// Runs while rides are queued. When the service cannot be reached (or asks to come back
// later), the rides still queued wait with the ride that failed, instead of each waiting for
// its own time-out; when the rider is signed out, they wait for the next sign-in.
void Engine::Shared::uploader() {
    for (;;) {
        std::string id;
        {
            std::lock_guard lock(bookMu);
            if (dueQueue.empty()) {
                uploaderRunning = false;
                passDone = passTotal = 0;
                break;
            }
            id = dueQueue.front();
            dueQueue.pop_front();
        }
        Attempt end = Attempt::Finished;
        if (auto ride = store->Snapshot().ActivityByID(id))
            end = attempt(*ride, UploadReason::Automatic);
        changeStatus([&](Shared& s) {
            ++s.passDone;
            if (end == Attempt::Finished)
                return;
            auto retry = s.status.retryAt.find(id);
            for (const auto& held : s.dueQueue) {
                if (retry != s.status.retryAt.end())
                    s.status.retryAt.emplace(held, retry->second);
            }
            s.dueQueue.clear();
            s.passTotal = s.passDone;
        });
    }
    applyHeldRaise();
    notifyStatus();
}

void Engine::Shared::uploadAll() {
    const state::Config snap = store->Snapshot();
    std::vector<state::Activity> todo;
    for (const auto& a : snap.Activities) {
        if (a.Status != state::StatusUploaded)
            todo.push_back(a);
    }
    changeStatus([&todo](Shared& s) { s.allTotal = static_cast<int>(todo.size()); });
    for (const auto& a : todo) {
        Attempt end = attempt(a, UploadReason::UploadAll);
        changeStatus([](Shared& s) { ++s.allDone; });
        if (end != Attempt::Finished)
            break;  // the service is down, or the rider signed out: the rest stay as they are
    }
    changeStatus([](Shared& s) {
        s.status.uploadAllRunning = false;
        s.allDone = s.allTotal = 0;
    });
}

// UploadOne has claimed the ride; the claim ends here, whatever happens.
void Engine::Shared::uploadOne(const std::string& externalID) {
    const state::Config snap = store->Snapshot();  // read after the claim, as attempt() does
    if (snap.ActivityByID(externalID)) {
        if (snap.Token.empty())
            log("Not logged in — cannot upload %s", externalID);
        else
            attemptClaimed(snap, externalID, UploadReason::ReUpload);
    }
    release(externalID);
}

}  // namespace zorvelin::sync
