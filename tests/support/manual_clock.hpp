#pragma once
// A clock for the engine that moves only when a test moves it, so that retry, settle and
// probe times come at once instead of being waited for. A wait on it returns when the clock
// is moved, and also every few milliseconds of real time, since a move may come just before
// the wait begins.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "sync/clock.hpp"

namespace zorvelin::testing {

class ManualClock final : public sync::Clock {
  public:
    explicit ManualClock(Wall::time_point wall = Wall::now()) : wallStart_(wall) {}

    Steady::time_point Now() const override {
        std::lock_guard lock(mu_);
        return kSteadyStart + moved_;
    }
    Wall::time_point WallNow() const override {
        std::lock_guard lock(mu_);
        return wallStart_ + stepped_ + std::chrono::duration_cast<Wall::duration>(moved_);
    }
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   Steady::time_point deadline) const override {
        {
            std::lock_guard own(mu_);
            if (kSteadyStart + moved_ >= deadline)
                return;
            waiters_.insert(&cv);
        }
        cv.wait_for(lock, std::chrono::milliseconds(5));
        std::lock_guard own(mu_);
        waiters_.erase(&cv);
    }

    // The calendar is set forward or back (a clock corrected, or set wrong); the steady clock
    // does not move.
    void StepWall(Wall::duration by) {
        std::lock_guard lock(mu_);
        stepped_ += by;
    }

    void Advance(Steady::duration by) {
        std::lock_guard lock(mu_);
        moved_ += by;
        for (auto* cv : waiters_)
            cv->notify_all();
    }

  private:
    static constexpr Steady::time_point kSteadyStart{std::chrono::hours(1)};
    const Wall::time_point wallStart_;
    // Taken inside the engine's lock (a leaf): never take an engine lock under it.
    mutable std::mutex mu_;
    Steady::duration moved_{};
    Wall::duration stepped_{};
    mutable std::set<std::condition_variable*> waiters_;
};

}  // namespace zorvelin::testing
