#pragma once
// The sync engine: a loop thread that turns new FIT files into pending activities once they
// have settled, an upload thread that uploads those newer than the watermark (so that a slow
// service never holds up finding new rides), and the manual uploads.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace zorvelin::state {
class Store;
}
namespace zorvelin::ardvik {
class Client;
}

namespace zorvelin::sync {

// Receives each finished log message (the engine formats its printf-style texts itself).
// Called from the loop thread and from upload workers.
using LogSink = std::function<void(const std::string& message)>;

// What the engine is doing right now, for the busy line, the buttons and the tray.
struct EngineStatus {
    bool passRunning = false;       // a pass is looking for new rides
    bool uploadAllRunning = false;  // an "Upload all pending" is running
    int batchDone = 0;   // uploads finished in the running batches (passes' and Upload all's)
    int batchTotal = 0;  // uploads in the running batches; 0 when none runs
    std::set<std::string> uploading;  // external IDs being uploaded now, by any thread
    // Rides waiting for their next try, and when: those whose last attempt got no answer or
    // "try later" (status "pending" with the error), and those held back with them because
    // the service could not be reached. "Sync now" empties it: they are tried at once.
    std::map<std::string, std::chrono::system_clock::time_point> retryAt;
    std::optional<std::chrono::system_clock::time_point> lastChecked;  // end of the last pass

    bool operator==(const EngineStatus&) const = default;
};

struct EngineOptions {
    std::chrono::milliseconds interval = std::chrono::seconds(30);  // between timed passes
    // A ride's file is taken up once it has not changed for `settle` after its header says
    // it is complete, or for `stale` whatever its header says (a recorder that crashed).
    std::chrono::milliseconds settle = std::chrono::seconds(2);
    std::chrono::milliseconds stale = std::chrono::minutes(5);
    // Uploads that got no answer, or "try later": first retry after `retryFirst`, doubling
    // with each failure in a row up to `retryCap`.
    std::chrono::milliseconds retryFirst = std::chrono::seconds(5);
    std::chrono::milliseconds retryCap = std::chrono::minutes(30);
};

class Engine {
  public:
    // `logf` may be empty: then nothing is logged.
    Engine(std::shared_ptr<state::Store> store, std::shared_ptr<const ardvik::Client> client,
           LogSink logf, EngineOptions options);
    Engine(std::shared_ptr<state::Store> store, std::shared_ptr<const ardvik::Client> client,
           LogSink logf, std::chrono::milliseconds interval = std::chrono::seconds(30));
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void Start();    // first call only: starts the loop thread
    void Stop();     // asks the loop to end; does not wait
    void Trigger();  // asks for one more pass; never blocks
    // The rider's "Sync now" or "Refresh": one more pass, and rides waiting to be retried are
    // tried in it at once. Never blocks.
    void SyncNow();
    // Worker: every activity not "uploaded". Does nothing while an earlier one runs.
    void UploadAll();
    // Worker: that activity, whatever its status. It is in Status().uploading from before
    // this returns until the worker ends; when another thread is uploading it, nothing
    // happens.
    void UploadOne(std::string externalID);

    EngineStatus Status() const;  // any thread
    // Called on any thread, with no engine lock held, after Status() changed. May be empty.
    void SetOnStatus(std::function<void()> cb);
    // Called once each time the service refused the stored token (401) and the engine has
    // forgotten it. Any thread, no engine lock held. May be empty.
    void SetOnSignedOut(std::function<void()> cb);

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;  // what the loop thread and workers keep alive
};

}  // namespace zorvelin::sync
