#include "sync/book.hpp"

#include <algorithm>
#include <utility>

#include "sync/due.hpp"
#include "sync/exit_guard.hpp"

namespace zorvelin::sync {

Book::Book(std::shared_ptr<const Clock> clock, RetryDelays probeDelays,
           std::chrono::milliseconds saveRetry)
    : clock_(std::move(clock)), probeDelays_(probeDelays), saveRetry_(saveRetry) {}

// --- The loop's signals.

bool Book::markStarted() {
    std::lock_guard lock(mu_);
    if (started_)
        return false;
    started_ = true;
    return true;
}

void Book::unmarkStarted() {
    std::lock_guard lock(mu_);
    started_ = false;
}

void Book::cancel() {
    std::lock_guard lock(mu_);
    // Before a start there is no loop to stop, so the call leaves no mark. Once set, cancelled_ is
    // never cleared, and take answers Stop from then on.
    if (!started_)
        return;
    cancelled_ = true;
    handOverLocked();
    changed_.notify_all();
}

void Book::trigger() {
    std::lock_guard lock(mu_);
    triggered_ = true;
    handOverLocked();
    changed_.notify_all();
}

void Book::askDispatch() {
    std::lock_guard lock(mu_);
    dispatchAsked_ = true;
    handOverLocked();
    changed_.notify_all();
}

// The loop is idle while it waits; whoever gives it work counts it busy before the loop
// wakes, so that "no engine thread is busy" never holds between the two.
void Book::handOverLocked() {
    // When TryEnter refuses, loopIdle_ stays set and the loop deals with the exit itself on
    // waking. On success it is cleared, so a second request before the wake-up does not count the
    // loop twice.
    if (started_ && loopIdle_ && detail::TryEnter())
        loopIdle_ = false;
}

Wake Book::waitForWork(TimePoint nextFiring, std::optional<TimePoint> nextLook) {
    std::unique_lock lock(mu_);
    for (;;) {
        WakeFacts facts;
        facts.now = clock_->Now();
        facts.cancelled = cancelled_;
        facts.triggered = triggered_;
        facts.dispatchAsked = dispatchAsked_;
        facts.nextFiring = nextFiring;
        facts.nextLook = nextLook;
        for (const auto& [id, retry] : retryAt_)
            facts.nextRetry = facts.nextRetry ? std::min(*facts.nextRetry, retry.at) : retry.at;
        if (!reach_.reachable && !queue_.empty())
            facts.nextProbe = reach_.nextProbe;
        if (!saveProblem_.empty())
            facts.nextSaveTry = nextSaveTry_;
        const Wake wake = DecideWake(facts);
        if (wake.action == WakeAction::Sleep) {
            if (!loopIdle_) {
                loopIdle_ = true;
                detail::Leave();
            }
            clock_->WaitUntil(changed_, lock, wake.until);
            continue;
        }
        if (loopIdle_) {
            // Busy again before it works, counted under the lock so that a hand-over cannot
            // count it twice. The process is exiting: parked for good.
            if (!detail::TryEnter()) {
                lock.unlock();
                detail::Enter();
            }
            loopIdle_ = false;
        }
        if (wake.action == WakeAction::Pass)
            triggered_ = false;
        if (wake.action != WakeAction::Stop)
            dispatchAsked_ = false;  // a pass dispatches too
        return wake;
    }
}

// --- What Status() reports.

EngineStatus Book::status() const {
    std::lock_guard lock(mu_);
    EngineStatus s;
    s.passRunning = passRunning_;
    s.lastChecked = lastChecked_;
    s.dataFolder = dataFolder_;
    s.uploadAllRunning = uploadAllRunningLocked();
    if (inFlight_)
        s.uploading.insert(inFlight_->id);
    for (const auto& job : queue_) {
        if (job.reason == UploadReason::ReUpload)
            s.uploading.insert(job.id);
    }
    for (const auto& [id, retry] : retryAt_) {
        if (retry.reason == UploadReason::ReUpload)
            s.uploading.insert(id);  // the rider's upload, waiting for its next try
    }
    if (uploaderRunning_) {
        // The rides in a row: not a rider's single Re-upload, nor rides waiting for the service.
        auto inBatch = [](const Job& j) { return j.reason != UploadReason::ReUpload; };
        int queued = 0;
        if (reach_.reachable)
            queued = static_cast<int>(std::count_if(queue_.begin(), queue_.end(), inBatch));
        s.batchDone = batchDone_;
        s.batchTotal = batchDone_ + queued + (inFlight_ && inBatch(*inFlight_) ? 1 : 0);
        if (s.batchTotal == 0)
            s.batchDone = 0;
    }
    for (const auto& [id, retry] : retryAt_)
        s.retryAt[id] = clock_->WallAt(retry.at);
    s.serviceUnreachable = !reach_.reachable;
    s.serviceErrors = !reach_.reachable && reach_.serverErrors;
    if (!reach_.reachable && !queue_.empty()) {
        const auto probe = clock_->WallAt(reach_.nextProbe);
        s.nextServiceTry = probe;
        for (const auto& job : queue_)
            s.retryAt.emplace(job.id, probe);
    }
    s.saveProblem = saveProblem_;
    return s;
}

void Book::passStarted() {
    std::lock_guard lock(mu_);
    passRunning_ = true;
}

void Book::passEnded(Clock::Wall::time_point at, std::string dataFolder) {
    std::lock_guard lock(mu_);
    passRunning_ = false;
    lastChecked_ = at;
    dataFolder_ = std::move(dataFolder);
}

// --- The upload queue.

bool Book::queuedLocked(const std::string& id) const {
    if (inFlight_ && inFlight_->id == id)
        return true;
    return std::any_of(queue_.begin(), queue_.end(), [&](const Job& j) { return j.id == id; });
}

bool Book::uploadAllRunningLocked() const {
    // The two flags cover the stretch between the press and the queueing, when no UploadAll job
    // exists yet; after that the jobs themselves show it.
    if (uploadAllAsked_ || uploadAllExpanding_)
        return true;
    auto isUploadAll = [](const Job& j) { return j.reason == UploadReason::UploadAll; };
    return (inFlight_ && isUploadAll(*inFlight_)) ||
           std::any_of(queue_.begin(), queue_.end(), isUploadAll);
}

void Book::enqueueDue(const std::vector<std::string>& due, bool signedIn, TimePoint now) {
    std::lock_guard lock(mu_);
    // A rider's Re-upload whose time has come goes first again, as a Re-upload; the others
    // are taken up below when their records say they are due. Signed out, none can be tried:
    // after the next sign-in they go at once.
    for (auto it = retryAt_.begin(); it != retryAt_.end();) {
        if (signedIn && it->second.at > now) {
            ++it;
            continue;
        }
        if (signedIn && it->second.reason == UploadReason::ReUpload && !queuedLocked(it->first))
            queue_.push_front({it->first, UploadReason::ReUpload});
        it = retryAt_.erase(it);
    }
    for (const auto& id : due) {
        const QueueFacts facts{true, signedIn, queuedLocked(id), retryAt_.count(id) > 0};
        if (JoinsQueue(facts))
            queue_.push_back({id, UploadReason::Automatic});
    }
    changed_.notify_all();
}

void Book::syncNow() {
    std::lock_guard lock(mu_);
    const TimePoint now = clock_->Now();
    for (auto& [id, retry] : retryAt_)
        retry.at = std::min(retry.at, now);  // the next dispatch takes them all up
    if (!reach_.reachable)
        reach_.nextProbe = clock_->Now();
    changed_.notify_all();
}

void Book::networkBack() {
    std::lock_guard lock(mu_);
    if (!reach_.reachable) {
        reach_.troubles = 0;
        reach_.nextProbe = clock_->Now();
    }
    dispatchAsked_ = true;
    handOverLocked();
    changed_.notify_all();
}

bool Book::askUploadAll() {
    std::lock_guard lock(mu_);
    if (uploadAllRunningLocked())
        return false;  // a second press while one runs would send every ride twice
    uploadAllAsked_ = true;
    if (!reach_.reachable)
        reach_.nextProbe = clock_->Now();  // the rider asked: try the service now
    changed_.notify_all();
    return true;
}

void Book::enqueueUploadAll(const std::vector<std::string>& ids) {
    std::lock_guard lock(mu_);
    for (const auto& id : ids) {
        if (!queuedLocked(id))
            queue_.push_back({id, UploadReason::UploadAll});
    }
    // Cleared under the same lock that queued the jobs, so uploadAllRunningLocked sees no gap
    // between them; when no ride was added, the run is over here.
    uploadAllExpanding_ = false;
    changed_.notify_all();
}

bool Book::claimReUpload(const std::string& id) {
    std::lock_guard lock(mu_);
    if (inFlight_ && inFlight_->id == id)
        return false;  // being sent: its outcome stands
    auto queued =
        std::find_if(queue_.begin(), queue_.end(), [&](const Job& j) { return j.id == id; });
    // A waiting Automatic or UploadAll job is replaced, not joined by a second one: the ride moves
    // to the front and is sent once.
    if (queued != queue_.end()) {
        if (queued->reason == UploadReason::ReUpload)
            return false;
        queue_.erase(queued);
    }
    queue_.push_front({id, UploadReason::ReUpload});
    if (!reach_.reachable)
        reach_.nextProbe = clock_->Now();  // the rider asked: try the service now
    changed_.notify_all();
    return true;
}

bool Book::readyLocked(TimePoint now) const {
    // A ride sent while the state file cannot be saved could not be recorded as uploaded, so a
    // failing save holds up the whole queue.
    if (cancelled_ || !saveProblem_.empty())
        return false;
    // Expanding only queues rides, so it need not wait for the service to answer.
    if (uploadAllAsked_)
        return true;
    return !queue_.empty() && MayTry(reach_, now) != Go::Wait;
}

bool Book::startUploader(TimePoint now) {
    std::lock_guard lock(mu_);
    // Check and claim are one step, so two callers cannot both start an uploader. If the thread
    // then fails to start, uploaderFailedToStart must give the claim back.
    if (uploaderRunning_ || !readyLocked(now))
        return false;
    uploaderRunning_ = true;
    return true;
}

void Book::uploaderFailedToStart() {
    std::lock_guard lock(mu_);
    uploaderRunning_ = false;
    changed_.notify_all();
}

Next Book::stopLocked() {
    uploaderRunning_ = false;
    batchDone_ = 0;
    changed_.notify_all();
    return {};
}

Next Book::take(TimePoint now) {
    std::lock_guard lock(mu_);
    if (!readyLocked(now))
        return stopLocked();
    if (uploadAllAsked_) {
        uploadAllAsked_ = false;
        uploadAllExpanding_ = true;
        return {Next::ExpandUploadAll};
    }
    const Go go = MayTry(reach_, now);
    Job job = std::move(queue_.front());
    queue_.pop_front();
    inFlight_ = job;
    changed_.notify_all();
    const bool probe = go == Go::Probe && job.reason != UploadReason::ReUpload;
    return {Next::Send, std::move(job), probe};
}

void Book::finish(const Job& job, QueueStep step) {
    std::lock_guard lock(mu_);
    inFlight_.reset();
    if (job.reason != UploadReason::ReUpload)
        ++batchDone_;
    switch (step) {
        case QueueStep::GoOn:
            break;
        case QueueStep::HoldAll:
            // Every ride waits; this one goes last, so that a ride the service keeps failing
            // on never holds up the others once it is back.
            queue_.push_back(job);
            break;
        case QueueStep::DropAll:
            queue_.clear();
            break;
    }
    // The loop moves the watermark once the queue has run dry (or stopped), rather than after
    // every ride of a long queue: each move is a save.
    if (queue_.empty() || step != QueueStep::GoOn) {
        dispatchAsked_ = true;
        handOverLocked();
    }
    changed_.notify_all();
}

// --- One ride's memory.

RideMemory Book::ride(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = rides_.find(id);
    return it == rides_.end() ? RideMemory{} : it->second;
}

void Book::found(const std::vector<std::string>& ids) {
    std::lock_guard lock(mu_);
    for (const auto& id : ids)
        rides_[id].foundThisRun = true;
}

void Book::counted(const std::string& id, Asked asked, ardvik::ErrorKind kind, TimePoint now) {
    std::lock_guard lock(mu_);
    auto& ride = rides_[id];
    ride.tries = CountTries(ride.tries, asked, kind, now);
}

void Book::unsure(const std::string& id) {
    std::lock_guard lock(mu_);
    rides_[id].unsure = true;
}

void Book::waitsUntil(const std::string& id, TimePoint at, UploadReason reason) {
    std::lock_guard lock(mu_);
    retryAt_[id] = Retry{at, reason};
    changed_.notify_all();
}

void Book::settled(const std::string& id) {
    std::lock_guard lock(mu_);
    auto& ride = rides_[id];
    // foundThisRun stays, as it concerns the record and not the attempts. Erasing a retry time
    // needs no wake-up: at worst the loop wakes early and sleeps on.
    ride.tries = {};
    ride.unsure = false;
    retryAt_.erase(id);
}

// --- The service and the state file.

bool Book::heard(Heard heard, TimePoint began) {
    std::lock_guard lock(mu_);
    const bool wasDown = !reach_.reachable;
    reach_ = AfterExchange(reach_, heard, began, probeDelays_);
    changed_.notify_all();
    return wasDown && reach_.reachable;
}

bool Book::reachable() const {
    std::lock_guard lock(mu_);
    return reach_.reachable;
}

SaveChange Book::noteSave(const std::string& error, TimePoint now) {
    std::lock_guard lock(mu_);
    const bool wasFailing = !saveProblem_.empty();
    saveProblem_ = error;
    // Each failure puts the next try off by saveRetry_. After a success the old time stays, but it
    // is not read while saveProblem_ is empty.
    if (!error.empty())
        nextSaveTry_ = now + saveRetry_;
    changed_.notify_all();
    // A second failure with another text is still Same, since failing before equals failing now,
    // though the new text has been stored for status.
    if (wasFailing == !error.empty())
        return SaveChange::Same;
    return error.empty() ? SaveChange::Working : SaveChange::Failing;
}

bool Book::saveFailing() const {
    std::lock_guard lock(mu_);
    return !saveProblem_.empty();
}

bool Book::saveTryDue(TimePoint now) const {
    std::lock_guard lock(mu_);
    return !saveProblem_.empty() && now >= nextSaveTry_;
}

}  // namespace zorvelin::sync
