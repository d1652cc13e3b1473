#pragma once
// The engine's time: how long a file has stayed unchanged, when a ride is tried again, when
// the service is asked again, and what "now" is for the watermark. It comes in through the
// engine's options, so a test can move time on by hand instead of waiting for it.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zorvelin::sync {

class Clock {
  public:
    using Steady = std::chrono::steady_clock;
    using Wall = std::chrono::system_clock;

    virtual ~Clock() = default;
    // For waiting and for the time between two events: never goes back.
    virtual Steady::time_point Now() const = 0;
    // The calendar: the watermark, a file's modification time, the retry times shown.
    virtual Wall::time_point WallNow() const = 0;
    // Waits on `cv`, whose mutex `lock` holds, until it is notified or `deadline` on this
    // clock has come. May return earlier: the caller looks again.
    virtual void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           Steady::time_point deadline) const = 0;

    // A wall-clock reading of a time on this clock.
    Wall::time_point WallAt(Steady::time_point t) const {
        return WallNow() + std::chrono::duration_cast<Wall::duration>(t - Now());
    }
};

// The computer's own clocks.
std::shared_ptr<const Clock> SystemClock();

// For the test build of the program: the computer's calendar, and a steady clock that runs
// `rate` times as fast as the computer's, so that every wait of the engine's schedule (passes,
// settling, retries, probes) takes 1/rate of its time. Never the rider's.
std::shared_ptr<const Clock> FastClock(double rate);

}  // namespace zorvelin::sync
