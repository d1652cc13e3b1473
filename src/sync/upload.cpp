// Uploading one activity, and the two manual uploads built on it.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/paths.hpp"
#include "sync/shared.hpp"

namespace zorvelin::sync {

void Engine::Shared::upload(const state::Activity& a) {
    const std::string& id = a.ExternalID;
    const state::Config snap = store->Snapshot();
    if (snap.Token.empty()) {
        log("Not logged in — cannot upload %s", id);
        return;
    }

    std::error_code ec;
    auto status = std::filesystem::status(platform::FsPath(a.FilePath), ec);
    if (ec || !std::filesystem::exists(status)) {
        log("Skipping %s: file not found", id);
        store->Update([&id](state::Config& cfg) {
            cfg.SetActivityStatus(id, state::StatusFailed, "", "file not found");
        });
        return;
    }

    changeStatus([&id](Shared& s) { s.status.uploading.insert(id); });
    send(a, snap.Token);
    changeStatus([&id](Shared& s) { s.status.uploading.erase(id); });
}

void Engine::Shared::send(const state::Activity& a, const std::string& token) {
    const std::string& id = a.ExternalID;
    Result<ardvik::Activity> sent;
    {
        std::lock_guard lock(uploadMu);
        log("Uploading %s ...", id);
        sent = client->UploadActivity(token, a.FilePath, id);
    }
    if (!sent.ok()) {
        log("Upload failed for %s: %s", id, sent.error);
        store->Update([&id, &sent](state::Config& cfg) {
            cfg.SetActivityStatus(id, state::StatusFailed, "", sent.error);
        });
        return;
    }

    std::string remoteID = sent.value.ID;
    if (remoteID.empty()) {
        // A failed look-up is neither logged nor stored: the ID stays empty.
        auto found = client->GetActivity(token, id);
        if (found.ok())
            remoteID = found.value.ID;
    }
    log("Uploaded %s (remote id: %s)", id, remoteID);
    store->Update([&a, &remoteID](state::Config& cfg) {
        cfg.SetActivityStatus(a.ExternalID, state::StatusUploaded, remoteID, "");
        if (a.StartTime > cfg.LatestUploaded)
            cfg.LatestUploaded = a.StartTime;  // only forward
    });
}

void Engine::Shared::uploadAll() {
    const state::Config snap = store->Snapshot();
    std::vector<state::Activity> todo;
    for (const auto& a : snap.Activities) {
        if (a.Status != state::StatusUploaded)
            todo.push_back(a);
    }
    changeStatus([&todo](Shared& s) {
        s.status.uploadAllRunning = true;
        s.allTotal = static_cast<int>(todo.size());
    });
    for (const auto& a : todo) {
        upload(a);
        changeStatus([](Shared& s) { ++s.allDone; });
    }
    changeStatus([](Shared& s) {
        s.status.uploadAllRunning = false;
        s.allDone = s.allTotal = 0;
    });
}

void Engine::Shared::uploadOne(const std::string& externalID) {
    if (auto a = store->Snapshot().ActivityByID(externalID))
        upload(*a);
}

}  // namespace zorvelin::sync
