#pragma once
// The engine's memory of this run, in one place under one lock: the loop's signals, the
// upload queue and the ride being sent, each ride's retry time and failures in a row, whether
// the service answers, whether the state file can be saved, and what Status() reports. The
// rules (due.hpp, reach.hpp, verdict.hpp, wake.hpp) decide; the book only keeps the facts
// they decide on.
//
// Lock order: the book's lock is the engine's one lock. No callback runs and the store's lock
// is never taken while it is held; only the clock's lock and the exit guard's, both taken
// last, are taken inside it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sync/clock.hpp"
#include "sync/engine.hpp"
#include "sync/reach.hpp"
#include "sync/repeat.hpp"
#include "sync/retry.hpp"
#include "sync/verdict.hpp"
#include "sync/wake.hpp"

namespace zorvelin::sync {

// One ride for the uploader, and why it goes.
struct Job {
    std::string id;
    UploadReason reason;
    bool operator==(const Job&) const = default;
};

// What the uploader does next.
struct Next {
    enum What {
        Stop,             // nothing to do now: the uploader ends
        ExpandUploadAll,  // "Upload all pending" was pressed: queue its rides
        Send,             // take `job` up
    } what = Stop;
    Job job{};
    // The service did not answer well before: this attempt asks it first (never for a
    // rider's Re-upload, which is sent whatever the service holds).
    bool probe = false;
};

// What this run knows of one ride beyond its record.
struct RideMemory {
    Tries tries;
    bool unsure = false;        // an attempt ended without knowing whether the service stored it
    bool foundThisRun = false;  // recorded by this run: no earlier run can have sent it
};

enum class SaveChange { Same, Failing, Working };

class Book {
  public:
    using TimePoint = Clock::Steady::time_point;

    Book(std::shared_ptr<const Clock> clock, RetryDelays probeDelays,
         std::chrono::milliseconds saveRetry);

    // --- The loop's signals.
    bool markStarted();  // false when it was started before
    void unmarkStarted();
    void cancel();   // once started; the uploader takes nothing new either
    void trigger();  // a second request while one waits is dropped
    void askDispatch();
    // Blocks the loop thread until it has work, and says which (taking the request that
    // asked for it), or that it stops. While it waits, it does not count as busy
    // (exit_guard.hpp); a request from another thread counts it busy again at once.
    Wake waitForWork(TimePoint nextFiring, std::optional<TimePoint> nextLook);

    // --- What Status() reports.
    EngineStatus status() const;
    void passStarted();
    // The pass ended at `at`, having looked for rides in `dataFolder` (empty: none found).
    void passEnded(Clock::Wall::time_point at, std::string dataFolder);

    // --- The upload queue.
    // Forgets the retry times that have come; then each ride of `due` (due by its record)
    // that JoinsQueue joins the end of the queue.
    void enqueueDue(const std::vector<std::string>& due, bool signedIn, TimePoint now);
    // "Sync now": no ride waits for its retry time, and a service that did not answer is
    // asked at once.
    void syncNow();
    // The network is back: a service that did not answer is asked at once, and the probes'
    // delays start again from the first.
    void networkBack();
    bool askUploadAll();  // false while one runs
    void enqueueUploadAll(const std::vector<std::string>& ids);
    // "Re-upload": the ride goes to the front of the queue and counts as being uploaded from
    // now on. False when it is being sent already or waits for a Re-upload already.
    bool claimReUpload(const std::string& id);
    // True when the uploader has work it can do now and none runs: the caller starts one.
    bool startUploader(TimePoint now);
    void uploaderFailedToStart();
    // The next job, claimed as being sent. On Stop the uploader no longer counts as running,
    // so whoever queues work next starts another.
    Next take(TimePoint now);
    // The job taken last has ended; the queue goes on as `step` says.
    void finish(const Job& job, QueueStep step);

    // --- One ride's memory.
    RideMemory ride(const std::string& id) const;
    void found(const std::vector<std::string>& ids);
    void counted(const std::string& id, Asked asked, ardvik::ErrorKind kind, TimePoint now);
    void unsure(const std::string& id);
    // The ride is tried again at `at`, for the same reason (a rider's Re-upload stays one).
    void waitsUntil(const std::string& id, TimePoint at, UploadReason reason);
    void settled(const std::string& id);  // uploaded or failed for good

    // --- The service and the state file.
    // After an exchange that began at `began`; true when the service answers again after it
    // had not.
    bool heard(Heard heard, TimePoint began);
    bool reachable() const;
    // After one of the engine's saves: whether saving has just started to fail or works again.
    SaveChange noteSave(const std::string& error, TimePoint now);
    bool saveFailing() const;
    bool saveTryDue(TimePoint now) const;

  private:
    bool queuedLocked(const std::string& id) const;
    bool uploadAllRunningLocked() const;
    bool readyLocked(TimePoint now) const;
    Next stopLocked();
    void handOverLocked();  // the loop counts as busy from now on

    const std::shared_ptr<const Clock> clock_;
    const RetryDelays probeDelays_;
    const std::chrono::milliseconds saveRetry_;

    mutable std::mutex mu_;
    std::condition_variable changed_;  // the loop waits on it

    bool started_ = false;
    bool cancelled_ = false;
    bool triggered_ = false;      // the trigger queue of capacity 1
    bool dispatchAsked_ = false;  // the queue, the rides or the service changed
    bool loopIdle_ = false;       // the loop waits and does not count as busy

    std::deque<Job> queue_;
    std::optional<Job> inFlight_;
    bool uploaderRunning_ = false;
    bool uploadAllAsked_ = false;      // pressed; its rides not queued yet
    bool uploadAllExpanding_ = false;  // the uploader is queueing them
    int batchDone_ = 0;                // jobs ended since the uploader started
    struct Retry {
        TimePoint at;
        UploadReason reason;
    };
    std::map<std::string, Retry> retryAt_;  // rides waiting for their own retry time
    std::map<std::string, RideMemory> rides_;

    Reach reach_;
    std::string saveProblem_;  // the last save's error; empty while saves work
    TimePoint nextSaveTry_{};

    bool passRunning_ = false;
    std::optional<Clock::Wall::time_point> lastChecked_;
    std::optional<std::string> dataFolder_;
};

}  // namespace zorvelin::sync
