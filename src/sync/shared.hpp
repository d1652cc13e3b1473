#pragma once
// What the engine's loop thread and upload workers share. Each of those threads holds a
// shared_ptr to it, so the store, the client and the loop's signals stay alive for as long as
// any thread uses them, whatever happens to the Engine object.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <fmt/printf.h>

#include "ardvik/client.hpp"
#include "state/config.hpp"
#include "state/store.hpp"
#include "sync/engine.hpp"

namespace zorvelin::sync {

struct Engine::Shared {
    Shared(std::shared_ptr<state::Store> s, std::shared_ptr<const ardvik::Client> c, LogSink l,
           std::chrono::milliseconds i)
        : store(std::move(s)), client(std::move(c)), interval(i), logf(std::move(l)) {}

    const std::shared_ptr<state::Store> store;
    const std::shared_ptr<const ardvik::Client> client;
    const std::chrono::milliseconds interval;

    // Guards logf and serialises calls into it, so that ~Engine, which empties it, returns only
    // once no thread is inside the sink. Lock order: uploadMu, then logMu; the sink's own lock
    // comes after both, and the store's lock is never taken while logMu is held.
    std::mutex logMu;
    LogSink logf;

    // The loop's signals. Guards started, cancelled and triggered; held only for bookkeeping,
    // never during a pass, so Trigger and Stop do not block.
    std::mutex mu;
    std::condition_variable wake;
    bool started = false;    // Start has run (the once-flag)
    bool cancelled = false;  // Stop has raised the cancellation
    bool triggered = false;  // the trigger queue of capacity 1: one waiting request at most

    // Held from the "Uploading" line until the service call returns, so that two uploads to
    // the service never overlap. Never held while the store's lock is taken.
    std::mutex uploadMu;

    // What Status() reports. A leaf lock: nothing else is taken while it is held, and the
    // callbacks run after it is released.
    mutable std::mutex statusMu;
    EngineStatus status;  // batchDone/batchTotal are filled in from the two batches below
    int passDone = 0, passTotal = 0;  // uploads of the running pass
    int allDone = 0, allTotal = 0;    // uploads of the running "Upload all pending"

    // Guards the two callbacks and serialises calls into them, so that ~Engine, which empties
    // them, returns only once no thread is inside one. Taken with no other engine lock held.
    std::mutex callbackMu;
    std::function<void()> onStatus;
    std::function<void()> onSignedOut;

    // Applies `change` to the book under statusMu, then tells the status callback.
    template <class Change>
    void changeStatus(Change change) {
        {
            std::lock_guard lock(statusMu);
            change(*this);
        }
        std::lock_guard lock(callbackMu);
        if (onStatus)
            onStatus();
    }
    EngineStatus statusNow() const;

    // Formats a printf-style message and hands it to the sink, if any.
    template <class... Args>
    void log(const char* format, const Args&... args) {
        std::lock_guard lock(logMu);
        if (!logf)
            return;
        deliver(fmt::sprintf(format, args...));
    }
    void deliver(const std::string& message);  // caller holds logMu

    // Runs `body(*shared)` on a new detached thread; false when none could be started.
    template <class Body>
    static bool spawn(std::shared_ptr<Shared> shared, Body body);

    void loop();                            // the loop thread's body
    void run();                             // one sync pass, with its status
    void pass();                            // the pass itself
    void upload(const state::Activity& a);  // one activity, from a copy of its record
    void send(const state::Activity& a, const std::string& token);  // its exchange
    void uploadAll();
    void uploadOne(const std::string& externalID);
};

}  // namespace zorvelin::sync
