#pragma once
// Process exit while engine threads are still at work.
//
// Stop does not wait, and the upload workers are never waited for, so the program may leave
// main while a thread is inside an upload. Exit then runs the registered exit handlers and the
// destructors of static objects while that thread goes on using them; the TLS library's own
// exit-time cleanup under a request in flight is the classic crash. Every engine thread
// therefore marks the stretches in which it works (Enter/Leave). An exit handler registered
// after curl and its TLS library were set up runs before their clean-up: when an engine
// thread is busy it ends the process at once with the exit status, as if the busy threads had
// been killed, and no static destructor runs under them. Nothing is lost by that: every change
// was saved by the store when it was made, and the file is replaced atomically, so an
// abandoned upload leaves its activity in its earlier status. When no thread is busy the
// normal exit goes on, and a thread that wants to start work from then on is parked for good.
namespace zorvelin::sync::detail {

// Once per process: registers the exit handler.
void InstallExitGuard();
// Once per process: sets up curl (kept for the process's lifetime, so nobody's later
// curl_global_cleanup can tear it down under a request), then registers the exit handler
// again, to run before the clean-up curl's TLS library registers. Called before every request
// to the service, so a run that sends none never loads curl.
void SetUpCurl();

// Marks the calling thread busy. Once the process is exiting, Enter never returns (the thread
// is parked until the process ends) and TryEnter returns false.
void Enter();
bool TryEnter();
void Leave();

// Counts one sync pass (for tests and diagnostics).
void CountPass();

// For tests: engine threads busy right now, and sync passes started by this process.
int BusyThreads();
long PassesStarted();

}  // namespace zorvelin::sync::detail

namespace zorvelin::sync {

// The public face of the guard for threads outside the engine (the shell's workers): while an
// ExitGuard lives, the calling thread counts as busy, so exit ends the process at once rather
// than tearing down what the thread uses. Once the process is exiting it counts nothing and
// converts to false: the work must not start.
class ExitGuard {
  public:
    ExitGuard() : entered_(detail::TryEnter()) {}
    ~ExitGuard() {
        if (entered_)
            detail::Leave();
    }
    ExitGuard(const ExitGuard&) = delete;
    ExitGuard& operator=(const ExitGuard&) = delete;

    explicit operator bool() const { return entered_; }

  private:
    const bool entered_;
};

}  // namespace zorvelin::sync
