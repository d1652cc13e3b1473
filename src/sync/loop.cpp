// The loop thread: one pass at once, then a pass on every timer firing and every trigger
// request, until Stop.
#include "sync/exit_guard.hpp"
#include "sync/shared.hpp"

namespace zorvelin::sync {

void Engine::Shared::loop() {
    using Clock = std::chrono::steady_clock;
    run();

    // The timer fires at the end of the first pass plus whole intervals. A firing that comes
    // while a pass runs waits for it; the ones after it in that pass are dropped.
    auto nextFiring = Clock::now() + interval;
    std::unique_lock lock(mu);
    for (;;) {
        if (!cancelled && !triggered && Clock::now() < nextFiring) {
            detail::Leave();  // idle: only while nothing is ready
            wake.wait_until(lock, nextFiring, [this] { return cancelled || triggered; });
            lock.unlock();
            detail::Enter();
            lock.lock();
        }
        if (cancelled)
            return;
        if (triggered) {
            triggered = false;
        } else {
            auto late = Clock::now() - nextFiring;
            nextFiring += interval * (late / interval + 1);
        }
        lock.unlock();
        run();
        lock.lock();
    }
}

}  // namespace zorvelin::sync
