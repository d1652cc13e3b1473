#pragma once
// The engine's work, one step at a time: a pass over the rider's folder, a dispatch of the
// rides whose time has come, one upload from the queue. Each step gathers the facts, asks the
// rules, and applies their answer to the store and the book. The engine's threads call the
// steps (the loop thread Pass and Dispatch, the upload thread UploadNext); a test can call
// them one by one with a clock and a service of its own.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "fit/fit.hpp"
#include "state/config.hpp"
#include "state/store.hpp"
#include "sync/book.hpp"
#include "sync/clock.hpp"
#include "sync/copies.hpp"
#include "sync/file_look.hpp"
#include "sync/journal.hpp"
#include "sync/retry.hpp"
#include "sync/service.hpp"
#include "sync/settle.hpp"

namespace zorvelin::sync {

// Where a step's news goes: its log lines, a change of the engine's status, the service
// ending the session. Called on the step's thread with no engine lock held.
class Outbox {
  public:
    virtual ~Outbox() = default;
    virtual void Log(const std::string& line) = 0;
    virtual void StatusChanged() = 0;
    virtual void SignedOut() = 0;
};

struct DriverSettings {
    SettleTimes settle{std::chrono::seconds(2), std::chrono::minutes(5)};
    RetryDelays retry;  // a ride the service asked to come back later
    std::chrono::milliseconds saveRetry = std::chrono::seconds(5);  // a save that failed
    // The service's own schedule: the probes of a service in trouble, and the next look-up
    // of a ride whose look-up proved nothing.
    RetryDelays probe{std::chrono::seconds(5), std::chrono::seconds(9)};
};

class Driver {
  public:
    using TimePoint = Clock::Steady::time_point;

    Driver(std::shared_ptr<state::Store> store, std::shared_ptr<const Service> service,
           std::shared_ptr<const Clock> clock, DriverSettings settings, Outbox& out);

    Book& book() { return book_; }
    // The book's status, with the rides the journal notes as owed. Any thread.
    EngineStatus status() const;
    const Clock& clock() const { return *clock_; }

    // --- The loop thread's steps. They keep the record of files still being written.
    // Records the settled new rides, follows moved files, settles the first run, brings a
    // watermark in the future back, then dispatches.
    void Pass();
    // Tries the state file again if it could not be saved, raises the watermark as far as
    // the rides owed allow, and puts the due rides into the queue.
    void Dispatch();
    // When a file still being written is to be looked at again.
    std::optional<TimePoint> NextLook() const { return nextLook_; }

    // --- The uploader's step, on one thread at a time: the next job of the queue. False
    // when there is nothing to do now.
    bool UploadNext();

    // --- Any thread.
    // The ride's ID on the service, for its page: the recorded one, else the one a look-up
    // proves (then recorded). Empty when there is none to be had: no record, signed out, or
    // the service proved nothing. Blocks on the service.
    std::string RemoteIDOf(const std::string& externalID);
    // A save of the state file ended, the engine's own or not: while saves fail, uploads wait
    // and the save is tried again.
    void notedSave(const std::string& error);

  private:
    // A file seen but not settled yet.
    struct Sighting {
        FileLook look;
        TimePoint since;               // first seen looking like this
        bool changed = false;          // seen changing since it was first seen
        bool oldAtFirstSight = false;  // its modification time then was from the past
    };
    struct FileMoved {
        std::string externalID;
        std::string from;  // the record's path
        std::string to;    // where the scan found the file
    };
    struct Findings {
        std::vector<state::Activity> added;  // new rides whose files have settled
        std::vector<FileMoved> moved;
    };

    // pass.cpp
    Findings discover(const state::Config& snap);
    std::string lookInDataFolder(const std::string& stored);
    void sayNotRides(const std::vector<fit::SkippedFile>& skipped);
    void record(const std::vector<state::Activity>& added);
    void followFiles(const std::vector<FileMoved>& moved);
    void settleFirstRun(const state::Config& snap);
    void bringWatermarkBack(const state::Config& snap);
    void raiseWatermark(const state::Config& snap);

    // upload.cpp
    void expandUploadAll();
    QueueStep attempt(const Job& job, bool probe);
    QueueStep exchange(const state::Activity& ride, const Job& job, bool probe,
                       const std::string& token);
    Verdict judge(const std::string& id, Asked asked,
                  const ardvik::Outcome<ardvik::Activity>& answer);
    QueueStep apply(const state::Activity& ride, const Job& job, Asked asked,
                    const ardvik::Outcome<ardvik::Activity>& answer, const Verdict& verdict,
                    bool probe, const std::string& token);
    void recordUploaded(const state::Activity& ride, const std::string& remoteID);
    void recordCopy(const state::Activity& ride, const std::string& original);
    void recordFailed(const std::string& id, const std::string& error);
    void recordWaiting(const std::string& id, const std::string& error);
    void signOut(const std::string& token);
    void hear(const ardvik::Outcome<ardvik::Activity>& answer, Clock::Steady::time_point began);

    // Every change to the store goes through here, so that the engine knows whether the
    // state file holds it.
    void update(const state::Store::Mutation& mutation);
    // The upload journal could not be written: uploads wait as for the state file.
    void journalSaved(const std::string& error);
    state::Instant now() const;

    template <class... Args>
    void log(const char* format, const Args&... args) {
        out_.Log(fmt::sprintf(format, args...));
    }

    const std::shared_ptr<state::Store> store_;
    const std::shared_ptr<const Service> service_;
    const std::shared_ptr<const Clock> clock_;
    const DriverSettings settings_;
    Outbox& out_;
    Book book_;
    UploadJournal journal_;
    ContentIndex contents_;

    // The loop thread's alone.
    std::map<std::string, Sighting> sightings_;
    std::optional<TimePoint> nextLook_;
    std::optional<fit::DataFolder> dataFolder_;  // where the last pass looked
    std::set<std::string> notRides_;             // *.fit entries said to be no ride
};

}  // namespace zorvelin::sync
