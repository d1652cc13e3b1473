#include "sync/engine.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "sync/exit_guard.hpp"
#include "sync/shared.hpp"

namespace zorvelin::sync {
namespace {

std::chrono::milliseconds positive(std::chrono::milliseconds interval) {
    return interval > std::chrono::milliseconds::zero() ? interval : std::chrono::milliseconds(1);
}

EngineOptions withInterval(std::chrono::milliseconds interval) {
    EngineOptions options;
    options.interval = interval;
    return options;
}

}  // namespace

Engine::Engine(std::shared_ptr<state::Store> store, std::shared_ptr<const ardvik::Client> client,
               LogSink logf, EngineOptions options) {
    options.interval = positive(options.interval);
    shared_ =
        std::make_shared<Shared>(std::move(store), std::move(client), std::move(logf), options);
    detail::InstallExitGuard();
}

Engine::Engine(std::shared_ptr<state::Store> store, std::shared_ptr<const ardvik::Client> client,
               LogSink logf, std::chrono::milliseconds interval)
    : Engine(std::move(store), std::move(client), std::move(logf), withInterval(interval)) {}

// Never waits for the loop or a worker: they keep the shared part alive and finish on their
// own. The sink and the callbacks are emptied (after any call in progress returns) because
// they usually refer to the object that owns this engine; threads that outlive the engine
// still record their outcomes in the store but log and tell nothing.
Engine::~Engine() {
    Stop();
    {
        std::lock_guard lock(shared_->logMu);
        shared_->logf = nullptr;
    }
    std::lock_guard lock(shared_->callbackMu);
    shared_->onStatus = nullptr;
    shared_->onSignedOut = nullptr;
}

void Engine::Start() {
    {
        std::lock_guard lock(shared_->mu);
        if (shared_->started)
            return;
        shared_->started = true;
    }
    // The loop thread is detached at once, so no joinable thread is ever left behind.
    if (!Shared::spawn(shared_, [](Shared& s) { s.loop(); })) {
        std::lock_guard lock(shared_->mu);
        shared_->started = false;
    }
}

void Engine::Stop() {
    std::lock_guard lock(shared_->mu);
    if (!shared_->started)
        return;
    shared_->cancelled = true;
    shared_->wake.notify_all();
}

void Engine::Trigger() {
    std::lock_guard lock(shared_->mu);
    shared_->triggered = true;  // a second request while one waits is dropped
    shared_->wake.notify_all();
}

void Engine::SyncNow() {
    // The rider asked: rides waiting for their retry time are due at once.
    shared_->changeStatus([](Shared& s) { s.status.retryAt.clear(); });
    Trigger();
}

void Engine::UploadAll() {
    {
        std::lock_guard lock(shared_->bookMu);
        if (shared_->status.uploadAllRunning)
            return;  // a second press while one runs would send every ride twice
        shared_->status.uploadAllRunning = true;
    }
    if (!Shared::spawn(shared_, [](Shared& s) { s.uploadAll(); })) {
        std::lock_guard lock(shared_->bookMu);
        shared_->status.uploadAllRunning = false;
    }
    shared_->notifyStatus();
}

void Engine::UploadOne(std::string externalID) {
    // Claimed before this returns, so the caller's next Status() shows the ride as being
    // uploaded. A ride another thread is uploading is left to it: its outcome stands.
    if (!shared_->claim(externalID))
        return;
    if (!Shared::spawn(shared_, [id = externalID](Shared& s) { s.uploadOne(id); }))
        shared_->release(externalID);
}

EngineStatus Engine::Status() const {
    return shared_->statusNow();
}

void Engine::SetOnStatus(std::function<void()> cb) {
    std::lock_guard lock(shared_->callbackMu);
    shared_->onStatus = std::move(cb);
}

void Engine::SetOnSignedOut(std::function<void()> cb) {
    std::lock_guard lock(shared_->callbackMu);
    shared_->onSignedOut = std::move(cb);
}

void Engine::Shared::notifyStatus() {
    std::lock_guard lock(callbackMu);
    if (onStatus)
        onStatus();
}

EngineStatus Engine::Shared::statusNow() const {
    std::lock_guard lock(bookMu);
    EngineStatus now = status;
    now.batchDone = passDone + allDone;
    now.batchTotal = passTotal + allTotal;
    return now;
}

void Engine::Shared::deliver(const std::string& message) {
    try {
        logf(message);
    } catch (...) {
        // A failing sink must not take the engine's threads down; the line is dropped.
    }
}

}  // namespace zorvelin::sync
