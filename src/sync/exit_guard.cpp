#include "sync/exit_guard.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <curl/curl.h>

namespace zorvelin::sync::detail {
namespace {

struct Gate {
    // Guards everything below; taken after the engine's own locks, never before them.
    std::mutex mu;
    std::condition_variable never;  // parks threads that arrive during exit
    int busy = 0;
    bool exiting = false;
    long passes = 0;
};

// Deliberately never destroyed: threads still use it while static objects are torn down.
Gate& gate() {
    static Gate* const g = new Gate;
    return *g;
}

void onExit(int status) {
    Gate& g = gate();
    std::lock_guard lock(g.mu);
    g.exiting = true;
    if (g.busy == 0)
        return;
    std::fflush(nullptr);
    std::_Exit(status);
}

#if defined(__GLIBC__)
void onExitWithStatus(int status, void*) {
    onExit(status);
}
#else
void onExitNoStatus() {
    onExit(EXIT_SUCCESS);
}
#endif

void registerExitHandler() {
#if defined(__GLIBC__)
    on_exit(onExitWithStatus, nullptr);  // glibc passes the exit status
#else
    std::atexit(onExitNoStatus);
#endif
}

}  // namespace

void InstallExitGuard() {
    static std::once_flag once;
    std::call_once(once, registerExitHandler);
}

void SetUpCurl() {
    static std::once_flag once;
    std::call_once(once, [] {
        // curl sets up its TLS library here, which registers that library's exit-time
        // clean-up; registering ours again afterwards makes ours run before it. (Run twice,
        // the handler's second run finds the exit under way and nothing busy.)
        curl_global_init(CURL_GLOBAL_DEFAULT);
        registerExitHandler();
    });
}

void Enter() {
    Gate& g = gate();
    std::unique_lock lock(g.mu);
    if (g.exiting)
        g.never.wait(lock, [] { return false; });
    ++g.busy;
}

bool TryEnter() {
    Gate& g = gate();
    std::lock_guard lock(g.mu);
    if (g.exiting)
        return false;
    ++g.busy;
    return true;
}

void Leave() {
    Gate& g = gate();
    std::lock_guard lock(g.mu);
    --g.busy;
}

void CountPass() {
    Gate& g = gate();
    std::lock_guard lock(g.mu);
    ++g.passes;
}

int BusyThreads() {
    Gate& g = gate();
    std::lock_guard lock(g.mu);
    return g.busy;
}

long PassesStarted() {
    Gate& g = gate();
    std::lock_guard lock(g.mu);
    return g.passes;
}

}  // namespace zorvelin::sync::detail
