#pragma once
// A complete world for engine tests: a data folder with one user's FITFiles folder, a real
// store on a temporary state file, the real client against the stand-in service on
// 127.0.0.1, and an engine whose log lines are collected.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ardvik/client.hpp"
#include "state/config.hpp"
#include "state/store.hpp"
#include "stub_server.hpp"
#include "sync/engine.hpp"
#include "temp_dir.hpp"

namespace zorvelin::sync::testing {

inline constexpr const char* kEmail = "rider@example.com";
inline constexpr const char* kUser = "5538710";
inline constexpr std::int64_t kOldRide = 1735722000;  // 2025-01-01T09:00:00Z
inline constexpr auto kLong = std::chrono::hours(1);  // no timed pass during a test

class World : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string fitDir() const;
    // Writes a short ride starting at `startUnix` to FITFiles/`relative`; returns its path.
    std::string writeRide(const std::string& relative, std::int64_t startUnix);
    // Unix seconds `ahead` seconds from now: later than a watermark set now.
    static std::int64_t future(int ahead);
    // Unix seconds `back` seconds before now.
    static std::int64_t ago(int back);
    // Puts the watermark `back` seconds before now, so that rides started since then are new
    // without being dated in the future (the watermark never moves past now).
    void rewindWatermark(int back = 3600);

    void signIn();
    // The engine's options for these tests: the given interval, and files taken up at first
    // sight once complete (the settle time has tests of its own).
    static EngineOptions quick(std::chrono::milliseconds interval = kLong);
    void makeEngine(std::chrono::milliseconds interval = kLong);
    void makeEngine(EngineOptions options);
    // Starts the engine and waits for its first pass to end.
    void startAndSettle(std::chrono::milliseconds interval = kLong);
    void startAndSettle(EngineOptions options);
    // Asks for a pass and waits until it (and any worker) has ended.
    void triggerAndSettle();
    // Waits until no engine thread works (the loop idle, no worker).
    static void settle();
    // What a kill of the program leaves: the state file as it is now, read by a new store
    // (the engine is gone). The old engine's threads may still be inside an exchange; they
    // can no longer change that file, so only what was saved counts.
    void killAndReload();

    state::Config cfg() const { return store->Snapshot(); }
    // Called with each log line as the engine logs it, on the engine's thread; may block it.
    std::function<void(const std::string&)> onLine;
    state::Activity activity(const std::string& externalID) const;
    std::vector<std::string> lines() const;
    bool logged(const std::string& line) const;
    void clearLines();
    // Log lines starting with `prefix`.
    long count(const std::string& prefix) const;

    bool uploaded(const std::string& id) const;
    bool allUploaded(const std::vector<std::string>& ids) const;
    // Uploads the service received.
    std::size_t posts() const;
    // Each ride held by the service was accepted exactly once.
    void expectEachOnce() const;

    ::zorvelin::testing::TempDir tmp;
    stub::Server stub;
    std::shared_ptr<state::Store> store;
    std::shared_ptr<const ardvik::Client> client;
    std::unique_ptr<Engine> engine;

  private:
    int generation_ = 0;  // state folders left behind by killAndReload
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

}  // namespace zorvelin::sync::testing
