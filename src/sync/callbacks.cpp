#include "sync/callbacks.hpp"

#include <utility>

namespace zorvelin::sync {
namespace {

// The callbacks object whose callback this thread is inside, if any: closing it from within
// its own callback must not wait for that call.
thread_local const Callbacks* tInside = nullptr;

}  // namespace

template <class Fn, class... Args>
void Callbacks::call(const Fn& held, const Args&... args) {
    Fn copy;
    {
        std::lock_guard lock(mu_);
        if (!held)
            return;
        copy = held;
        ++calls_;
    }
    const Callbacks* outer = std::exchange(tInside, this);
    try {
        copy(args...);
    } catch (...) {
        // A failing callback must not take the engine's threads down.
    }
    tInside = outer;
    {
        std::lock_guard lock(mu_);
        --calls_;
    }
    idle_.notify_all();
}

void Callbacks::Log(const std::string& line) {
    call(logf_, line);
}

void Callbacks::StatusChanged() {
    call(onStatus_);
}

void Callbacks::SignedOut() {
    call(onSignedOut_);
}

void Callbacks::setOnStatus(std::function<void()> cb) {
    std::lock_guard lock(mu_);
    onStatus_ = std::move(cb);
}

void Callbacks::setOnSignedOut(std::function<void()> cb) {
    std::lock_guard lock(mu_);
    onSignedOut_ = std::move(cb);
}

void Callbacks::close() {
    std::unique_lock lock(mu_);
    logf_ = nullptr;
    onStatus_ = nullptr;
    onSignedOut_ = nullptr;
    const int own = tInside == this ? 1 : 0;
    idle_.wait(lock, [&] { return calls_ <= own; });
}

}  // namespace zorvelin::sync
