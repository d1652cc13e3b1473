#pragma once
// What the engine's loop thread, its upload thread and the manual upload workers share. Each
// of those threads holds a shared_ptr to it, so the store, the client and the loop's signals
// stay alive for as long as any thread uses them, whatever happens to the Engine object.
//
// Locks, in the only order in which two are ever held together: uploadMu, then logMu. The
// others (mu, bookMu, callbackMu) are never held while any other engine lock is taken, and
// the store's lock is never taken while an engine lock is held.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/printf.h>

#include "ardvik/client.hpp"
#include "state/config.hpp"
#include "state/store.hpp"
#include "sync/engine.hpp"
#include "sync/exit_guard.hpp"
#include "sync/file_look.hpp"
#include "sync/repeat.hpp"
#include "sync/retry.hpp"

namespace zorvelin::sync {

using SteadyClock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;

// How one attempt at a ride ended, as far as the batch it belongs to cares.
enum class Attempt {
    Finished,     // recorded one way or another (or skipped): go on with the next ride
    Unreachable,  // no answer from the service, or "try later": the rest of the batch waits
    SignedOut,    // the service refused the token: nothing more can be sent
};

struct Engine::Shared : std::enable_shared_from_this<Engine::Shared> {
    Shared(std::shared_ptr<state::Store> s, std::shared_ptr<const ardvik::Client> c, LogSink l,
           EngineOptions o)
        : store(std::move(s)), client(std::move(c)), options(o), logf(std::move(l)) {}

    const std::shared_ptr<state::Store> store;
    const std::shared_ptr<const ardvik::Client> client;
    const EngineOptions options;

    // Guards logf and serialises calls into it, so that ~Engine, which empties it, returns only
    // once no thread is inside the sink. The sink's own lock comes after it.
    std::mutex logMu;
    LogSink logf;

    // The loop's signals. Held only for bookkeeping, never during a pass, so Trigger and Stop
    // do not block.
    std::mutex mu;
    std::condition_variable wake;
    bool started = false;       // Start has run (the once-flag)
    bool cancelled = false;     // Stop has raised the cancellation
    bool triggered = false;     // the trigger queue of capacity 1: one waiting request at most
    bool timesChanged = false;  // a retry time changed: the loop works out its next wake-up
    std::optional<SteadyClock::time_point> nextLook;  // a file to look at again, from the pass

    // Held from the "Uploading" line until the service call returns, so that two uploads to
    // the service never overlap.
    std::mutex uploadMu;

    // What Status() reports, and what the engine remembers of rides in this run. Its callback
    // runs after the lock is released.
    mutable std::mutex bookMu;
    EngineStatus status;  // batchDone/batchTotal are filled in from the two batches below
    int passDone = 0, passTotal = 0;      // uploads of the upload thread's running batch
    int allDone = 0, allTotal = 0;        // uploads of the running "Upload all pending"
    std::map<std::string, int> failures;  // transient failures in a row, by external ID
    std::set<std::string> unsure;         // an attempt of this run ended without a clear answer
    std::set<std::string> foundThisRun;   // recorded by this run's passes
    std::deque<std::string> dueQueue;     // rides the upload thread will try, in order
    bool uploaderRunning = false;
    int settling = 0;  // files the last pass saw that have not settled yet
    // The latest start of the rides uploaded while others were on their way: the watermark
    // goes there once none is (watermark.hpp). The zero time when none is held back.
    state::Instant heldRaise;

    // Guards the two callbacks and serialises calls into them, so that ~Engine, which empties
    // them, returns only once no thread is inside one.
    std::mutex callbackMu;
    std::function<void()> onStatus;
    std::function<void()> onSignedOut;

    // Files seen but not settled yet, by path. The loop thread's alone.
    struct Sighting {
        FileLook look;
        SteadyClock::time_point since;  // first seen looking like this
    };
    std::map<std::string, Sighting> sightings;

    // Applies `change` to the book under bookMu, then tells the status callback.
    template <class Change>
    void changeStatus(Change change) {
        {
            std::lock_guard lock(bookMu);
            change(*this);
        }
        notifyStatus();
    }
    void notifyStatus();
    EngineStatus statusNow() const;

    // Formats a printf-style message and hands it to the sink, if any.
    template <class... Args>
    void log(const char* format, const Args&... args) {
        std::lock_guard lock(logMu);
        if (!logf)
            return;
        deliver(fmt::sprintf(format, args...));
    }
    void deliver(const std::string& message);  // caller holds logMu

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

    // A known ride whose file the scan found at another path than its record holds, while
    // that path names no file any more (file_moved.hpp).
    struct FileMoved {
        std::string externalID;
        std::string from;  // the record's path
        std::string to;    // where the scan found the file
    };
    // What a pass found in the rider's folder.
    struct Findings {
        std::vector<state::Activity> added;  // new rides whose files have settled
        std::vector<FileMoved> moved;
    };

    // The loop thread (loop.cpp, pass.cpp).
    void loop();
    void run();  // one pass, with its status
    Findings discover(const state::Config& snap);
    void followFiles(const std::vector<FileMoved>& moved);
    void settleFirstRun(state::Config& snap);
    void bringWatermarkBack(state::Config& snap);
    void queueDue(const state::Config& snap);
    void wakeLoop();  // the loop works out its next wake-up again
    std::optional<SteadyClock::time_point> nextRetry() const;

    // Uploads (upload.cpp, batches.cpp).
    void uploader();  // the upload thread: works through dueQueue
    void uploadAll();
    void uploadOne(const std::string& externalID);
    Attempt attempt(const state::Activity& ride, UploadReason reason);  // claims the ride
    // The rest of an attempt, for a ride the caller has claimed; `snap` was read after that.
    Attempt attemptClaimed(const state::Config& snap, const std::string& id, UploadReason reason);
    Attempt exchange(const state::Activity& ride, UploadReason reason, const std::string& token);
    Attempt transientFailure(const std::string& id, const std::string& error, bool unsureAfter);
    void recordUploaded(const state::Activity& ride, const std::string& remoteID);
    void applyHeldRaise();
    void signOut(const std::string& token);
    bool claim(const std::string& id);
    void release(const std::string& id);
};

}  // namespace zorvelin::sync
