#pragma once
// Waiting on a condition with a generous deadline, instead of sleeping a fixed time. Every
// deadline of the test helpers is multiplied by ZORVELIN_TEST_TIME_FACTOR (default 1), so a
// slow or loaded machine can give all of them more time at once (ZORVELIN_TEST_TIME_FACTOR=3).
#include <chrono>
#include <cstdlib>
#include <thread>

namespace zorvelin::testing {

inline double TimeFactor() {
    static const double factor = [] {
        const char* text =
            std::getenv("ZORVELIN_TEST_TIME_FACTOR");  // NOLINT(concurrency-mt-unsafe)
        const double f = text ? std::atof(text) : 1.0;
        return f >= 1.0 ? f : 1.0;
    }();
    return factor;
}

// A deadline of a test helper, scaled for this machine.
template <class Rep, class Period>
std::chrono::milliseconds Scaled(std::chrono::duration<Rep, Period> deadline) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline);
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
        static_cast<double>(ms.count()) * TimeFactor()));
}

// Polls `condition` until it holds or `deadline` (scaled) passes; returns whether it held.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + Scaled(deadline);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace zorvelin::testing
