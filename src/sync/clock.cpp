/*
 * Two clocks behind one interface: one passes the standard clocks through, the other scales steady
 * time around the moment it was built. Callers work out deadlines in the clock's own time, and
 * WaitUntil turns them back into real time before blocking. Neither changes after construction, so
 * threads can share one object.
 */
#include "sync/clock.hpp"

namespace zorvelin::sync {
namespace {

class System final : public Clock {
  public:
    Steady::time_point Now() const override { return Steady::now(); }
    Wall::time_point WallNow() const override { return Wall::now(); }
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   Steady::time_point deadline) const override {
        cv.wait_until(lock, deadline);
    }
};

class Fast final : public Clock {
  public:
    explicit Fast(double rate) : rate_(rate), origin_(Steady::now()) {}

    Steady::time_point Now() const override {
        // At rate 60, one real second after construction reads as origin_ plus 60 seconds.
        return origin_ + scaled(Steady::now() - origin_, rate_);
    }
    Wall::time_point WallNow() const override { return Wall::now(); }
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   Steady::time_point deadline) const override {
        // Far deadlines stay far: scaling them back could only overflow.
        if (deadline - origin_ > std::chrono::hours(24 * 365)) {
            cv.wait_for(lock, std::chrono::hours(24));
            return;
        }
        // The inverse of Now(): at rate 60, a deadline 60 seconds after origin_ comes one real
        // second after it.
        cv.wait_until(lock, origin_ + scaled(deadline - origin_, 1.0 / rate_));
    }

  private:
    static Steady::duration scaled(Steady::duration d, double by) {
        return std::chrono::duration_cast<Steady::duration>(
            std::chrono::duration<double, Steady::period>(static_cast<double>(d.count()) * by));
    }

    const double rate_;
    const Steady::time_point origin_;
};

}  // namespace

std::shared_ptr<const Clock> FastClock(double rate) {
    // Zero, negative and NaN rates become 1.0, since WaitUntil divides by the rate.
    return std::make_shared<const Fast>(rate > 0 ? rate : 1.0);
}

std::shared_ptr<const Clock> SystemClock() {
    static const auto clock = std::make_shared<const System>();
    return clock;
}

}  // namespace zorvelin::sync
