#pragma once
// The sync engine: a loop thread that turns new FIT files into pending activities once they
// have settled and hands the due ones to the upload queue, and an upload thread that works
// through that queue (so that a slow service never holds up finding new rides), which also
// takes the rider's "Upload all pending" and "Re-upload".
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
    // Uploads in a row (passes' and "Upload all pending"'s; a Re-upload is not one of them):
    // those ended since they began, and those with the ones queued behind them (not counting
    // rides that wait for the service). Both 0 when none runs.
    int batchDone = 0;
    int batchTotal = 0;
    // External IDs being uploaded now, and those a "Re-upload" has queued.
    std::set<std::string> uploading;
    // Rides waiting for their next try, and when: those the service asked to come back later
    // (status "pending" with the reason), and while the service does not answer, every ride
    // waiting for it (tried when it is next asked). "Sync now" tries them all at once.
    std::map<std::string, std::chrono::system_clock::time_point> retryAt;
    std::optional<std::chrono::system_clock::time_point> lastChecked;  // end of the last pass
    // The data folder the last pass looked in for rides (the stored one, else the usual one),
    // empty when there is none; none before the first pass.
    std::optional<std::string> dataFolder;
    // The service did not answer the last exchange. While rides wait for it, it is asked
    // again (a look-up of the first waiting ride) at `nextServiceTry`.
    bool serviceUnreachable = false;
    // Of that: the service answered with a server error, rather than not at all.
    bool serviceErrors = false;
    std::optional<std::chrono::system_clock::time_point> nextServiceTry;
    // The state file cannot be saved (the save's error): uploads wait until it can, so that
    // nothing is sent that could not be recorded. Empty while saves work.
    std::string saveProblem;
    // Pending rides the engine took up to upload by itself (noted in its journal), whatever
    // the watermark says now.
    std::set<std::string> owed;

    bool operator==(const EngineStatus&) const = default;
};

class Clock;

struct EngineOptions {
    std::chrono::milliseconds interval = std::chrono::seconds(30);  // between timed passes
    // A ride's file is taken up once it has not changed for `settle` after its header says
    // it is complete, or for `stale` whatever its header says (a recorder that crashed).
    std::chrono::milliseconds settle = std::chrono::seconds(2);
    std::chrono::milliseconds stale = std::chrono::minutes(5);
    // A ride the service asked to come back later (or answered 500): first retry after
    // `retryFirst`, doubling with each such answer in a row up to `retryCap`, or when the
    // answer's Retry-After says, up to the cap.
    std::chrono::milliseconds retryFirst = std::chrono::seconds(5);
    std::chrono::milliseconds retryCap = std::chrono::minutes(30);
    // While saves of the state file fail (the engine's or anyone's: the engine watches the
    // store's saves), one is tried again this often.
    std::chrono::milliseconds saveRetry = std::chrono::seconds(5);
    // A service that did not answer, or answered with a server error: asked again after
    // `probeFirst` from the start of the exchange, doubling up to `probeCap`, each look-up
    // within `lookUpLimit` (an upload keeps the client's limit). The cap stays under 10 s so
    // that waiting rides are stored within 10 s of the service's return, their own uploads
    // included.
    std::chrono::milliseconds probeFirst = std::chrono::seconds(5);
    std::chrono::milliseconds probeCap = std::chrono::seconds(9);
    std::chrono::milliseconds lookUpLimit = std::chrono::seconds(10);
    // Where the engine's time comes from; empty: the computer's clocks (clock.hpp).
    std::shared_ptr<const Clock> clock;
};

class Engine {
  public:
    // `logf` may be empty: then nothing is logged.
    Engine(std::shared_ptr<state::Store> store, std::shared_ptr<const ardvik::Client> client,
           LogSink logf, const EngineOptions& options);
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
    // The system reports the network back: a service that did not answer is asked at once.
    // Never blocks.
    void ProbeNow();
    // Queues every activity not "uploaded" for the upload thread. Does nothing while an
    // earlier one runs. Never blocks.
    void UploadAll();
    // Queues that activity first, whatever its status. It is in Status().uploading from
    // before this returns until its upload ends; when it is being uploaded already, nothing
    // happens. Never blocks.
    void UploadOne(const std::string& externalID);

    // The ride's ID on the service, for its page: the recorded one, else the one a look-up
    // proves, which is then recorded. Empty when there is none to be had. Blocks on the
    // service: any thread but the interface's.
    std::string RemoteIDOf(const std::string& externalID) const;

    EngineStatus Status() const;  // any thread
    // Called on any thread, with no engine lock held, after Status() changed. May be empty.
    void SetOnStatus(std::function<void()> cb);
    // Called once each time the service refused the stored token (401) and the engine has
    // forgotten it. Any thread, no engine lock held. May be empty.
    void SetOnSignedOut(std::function<void()> cb);

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;  // what the loop and upload threads keep alive
};

}  // namespace zorvelin::sync
