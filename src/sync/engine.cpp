// The engine's two threads around the driver's steps. The loop thread makes a pass at once,
// then waits for its next work (wake.hpp): a pass on the timer, on request or when a file may
// have settled; a dispatch when a ride's time comes. The upload thread runs while the queue
// has a ride it can take now, and is started again when one joins.
#include "sync/engine.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "sync/book.hpp"
#include "sync/callbacks.hpp"
#include "sync/clock.hpp"
#include "sync/driver.hpp"
#include "sync/exit_guard.hpp"
#include "sync/service.hpp"

namespace zorvelin::sync {
namespace {

DriverSettings SettingsOf(const EngineOptions& o) {
    DriverSettings s;
    s.settle = {o.settle, o.stale};
    s.retry = {o.retryFirst, o.retryCap};
    s.probe = {o.probeFirst, o.probeCap};
    s.saveRetry = o.saveRetry;
    return s;
}

EngineOptions WithInterval(std::chrono::milliseconds interval) {
    EngineOptions options;
    options.interval = interval;
    return options;
}

}  // namespace

// What the threads share. Each holds a shared_ptr to it, so the store, the client and the
// book stay alive for as long as any thread uses them, whatever happens to the Engine.
struct Engine::Shared : std::enable_shared_from_this<Engine::Shared> {
    Shared(std::shared_ptr<state::Store> store, std::shared_ptr<const ardvik::Client> client,
           LogSink logf, const EngineOptions& options)
        : store(store),
          clock(options.clock ? options.clock : SystemClock()),
          interval(std::max(options.interval, std::chrono::milliseconds(1))),
          callbacks(std::move(logf)),
          driver(std::move(store), ClientService(std::move(client), options.lookUpLimit), clock,
                 SettingsOf(options), callbacks) {}

    const std::shared_ptr<state::Store> store;
    const std::shared_ptr<const Clock> clock;
    const std::chrono::milliseconds interval;
    Callbacks callbacks;
    Driver driver;

    Book& book() { return driver.book(); }
    void loop();
    void startUploader();

    // Runs `body(*shared)` on a new detached thread; false when none could be started. The
    // thread owns a reference to the shared part, so nothing it uses goes away under it; it
    // drops the reference before it stops counting as busy (see exit_guard.hpp).
    template <class Body>
    static bool spawn(std::shared_ptr<Shared> shared, Body body) {
        if (!detail::TryEnter())
            return false;  // the process is exiting
        try {
            std::thread([shared = std::move(shared), body = std::move(body)]() mutable {
                body(*shared);
                shared.reset();
                detail::Leave();
            }).detach();
            return true;
        } catch (const std::system_error&) {
            detail::Leave();
            return false;
        }
    }
};

void Engine::Shared::loop() {
    driver.Pass();
    startUploader();
    // The timer fires at the end of the first pass plus whole intervals. A firing that comes
    // while a pass runs waits for it; the ones after it in that pass are dropped.
    auto nextFiring = clock->Now() + interval;
    for (;;) {
        const Wake wake = book().waitForWork(nextFiring, driver.NextLook());
        if (wake.action == WakeAction::Stop)
            return;
        if (wake.action == WakeAction::Pass) {
            const auto now = clock->Now();
            if (now >= nextFiring)
                nextFiring += interval * ((now - nextFiring) / interval + 1);
            driver.Pass();
        } else {
            driver.Dispatch();
        }
        startUploader();
    }
}

void Engine::Shared::startUploader() {
    if (!book().startUploader(clock->Now()))
        return;
    auto self = shared_from_this();
    if (!spawn(self, [](Shared& s) {
            while (s.driver.UploadNext()) {
            }
        })) {
        book().uploaderFailedToStart();
    }
}

Engine::Engine(std::shared_ptr<state::Store> store, std::shared_ptr<const ardvik::Client> client,
               LogSink logf, const EngineOptions& options)
    : shared_(
          std::make_shared<Shared>(std::move(store), std::move(client), std::move(logf), options)) {
    detail::InstallExitGuard();
    // Every save's failure is the engine's to retry, whoever saved (the shell saves the
    // rider's changes): one retry, one line in the log.
    std::weak_ptr<Shared> weak = shared_;
    shared_->store->SetOnSaveProblem([weak](const std::string& error) {
        if (auto shared = weak.lock()) {
            shared->driver.notedSave(error);
            shared->callbacks.StatusChanged();
        }
    });
}

Engine::Engine(std::shared_ptr<state::Store> store, std::shared_ptr<const ardvik::Client> client,
               LogSink logf, std::chrono::milliseconds interval)
    : Engine(std::move(store), std::move(client), std::move(logf), WithInterval(interval)) {}

// Never waits for the threads: they keep the shared part alive and finish on their own. The
// callbacks are emptied (after any call in progress returns) because they usually refer to
// the object that owns this engine; threads that outlive the engine still record their
// outcomes in the store but log and tell nothing.
Engine::~Engine() {
    Stop();
    shared_->callbacks.close();
}

void Engine::Start() {
    if (!shared_->book().markStarted())
        return;
    // The loop thread is detached at once, so no joinable thread is ever left behind.
    if (!Shared::spawn(shared_, [](Shared& s) { s.loop(); }))
        shared_->book().unmarkStarted();
}

void Engine::Stop() {
    shared_->book().cancel();
}

void Engine::Trigger() {
    shared_->book().trigger();
}

void Engine::SyncNow() {
    shared_->book().syncNow();
    Trigger();
    shared_->callbacks.StatusChanged();
}

void Engine::ProbeNow() {
    shared_->book().networkBack();
}

void Engine::UploadAll() {
    if (shared_->book().askUploadAll())
        shared_->startUploader();
    shared_->callbacks.StatusChanged();
}

void Engine::UploadOne(const std::string& externalID) {
    if (shared_->book().claimReUpload(externalID))
        shared_->startUploader();
    shared_->callbacks.StatusChanged();
}

std::string Engine::RemoteIDOf(const std::string& externalID) const {
    return shared_->driver.RemoteIDOf(externalID);
}

EngineStatus Engine::Status() const {
    return shared_->driver.status();
}

void Engine::SetOnStatus(std::function<void()> cb) {
    shared_->callbacks.setOnStatus(std::move(cb));
}

void Engine::SetOnSignedOut(std::function<void()> cb) {
    shared_->callbacks.setOnSignedOut(std::move(cb));
}

}  // namespace zorvelin::sync
