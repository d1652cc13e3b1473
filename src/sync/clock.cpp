/*
 * Backs Clock with the standard steady and system clocks, through one stateless object shared by
 * all callers.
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

}  // namespace

std::shared_ptr<const Clock> SystemClock() {
    // Built on the first call, exactly once even when several threads arrive together.
    static const auto clock = std::make_shared<const System>();
    return clock;
}

}  // namespace zorvelin::sync
