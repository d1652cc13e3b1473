// The loop thread: one pass at once, then a pass on every timer firing, every trigger
// request, and whenever a file is due to be looked at again or a ride's retry time comes,
// until Stop.
#include <algorithm>

#include "sync/exit_guard.hpp"
#include "sync/shared.hpp"

namespace zorvelin::sync {

void Engine::Shared::loop() {
    run();

    // The timer fires at the end of the first pass plus whole intervals. A firing that comes
    // while a pass runs waits for it; the ones after it in that pass are dropped.
    const auto interval = options.interval;
    auto nextFiring = SteadyClock::now() + interval;
    std::unique_lock lock(mu);
    for (;;) {
        // Worked out afresh on every round: uploads change the retry times meanwhile.
        lock.unlock();
        auto retry = nextRetry();
        lock.lock();
        auto wakeAt = nextFiring;
        if (nextLook)
            wakeAt = std::min(wakeAt, *nextLook);
        if (retry)
            wakeAt = std::min(wakeAt, *retry);
        if (!cancelled && !triggered && !timesChanged && SteadyClock::now() < wakeAt) {
            detail::Leave();  // idle: only while nothing is ready
            wake.wait_until(lock, wakeAt,
                            [this] { return cancelled || triggered || timesChanged; });
            lock.unlock();
            detail::Enter();
            lock.lock();
        }
        if (cancelled)
            return;
        const auto now = SteadyClock::now();
        if (triggered) {
            triggered = false;
        } else if (timesChanged && now < wakeAt) {
            timesChanged = false;
            continue;  // only a new wake-up time to work out
        } else if (now >= nextFiring) {
            auto late = now - nextFiring;
            nextFiring += interval * (late / interval + 1);
        }
        timesChanged = false;
        lock.unlock();
        run();
        lock.lock();
    }
}

void Engine::Shared::wakeLoop() {
    {
        std::lock_guard lock(mu);
        timesChanged = true;
    }
    wake.notify_all();
}

// The earliest retry time of a waiting ride, on the loop's clock. (A pass forgets the times
// that have come, so one in the past wakes the loop once.)
std::optional<SteadyClock::time_point> Engine::Shared::nextRetry() const {
    std::lock_guard lock(bookMu);
    std::optional<WallClock::time_point> earliest;
    for (const auto& [id, at] : status.retryAt) {
        if (!earliest || at < *earliest)
            earliest = at;
    }
    if (!earliest)
        return {};
    auto wait = std::max(*earliest - WallClock::now(), WallClock::duration::zero());
    return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(wait);
}

}  // namespace zorvelin::sync
