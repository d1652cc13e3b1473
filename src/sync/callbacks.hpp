#pragma once
// The engine's callbacks: the log sink, the status notice and the sign-out notice. Each runs
// on the engine thread that has the news, with no engine lock held, so it may call back into
// the engine. Close empties them and returns once no other thread is inside one: they
// usually refer to the object that owns the engine, which may be going away.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "sync/driver.hpp"
#include "sync/engine.hpp"

namespace zorvelin::sync {

class Callbacks final : public Outbox {
  public:
    explicit Callbacks(LogSink logf) : logf_(std::move(logf)) {}

    void Log(const std::string& line) override;
    void StatusChanged() override;
    void SignedOut() override;

    void setOnStatus(std::function<void()> cb);
    void setOnSignedOut(std::function<void()> cb);
    void close();

  private:
    // Calls a copy of `held`, if set, outside the lock, counted while it runs.
    template <class Fn, class... Args>
    void call(const Fn& held, const Args&... args);

    // Guards the callbacks and the count; never held while one runs.
    std::mutex mu_;
    std::condition_variable idle_;
    int calls_ = 0;  // calls running now, on any thread
    LogSink logf_;
    std::function<void()> onStatus_;
    std::function<void()> onSignedOut_;
};

}  // namespace zorvelin::sync
