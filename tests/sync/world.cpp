/*
 * Gives each engine test its own store, local service and client, and helpers that write rides,
 * drive the engine and check the outcome. SetUp builds no engine, so a test can first sign in,
 * write rides or move the watermark, then call makeEngine or startAndSettle. Log lines come in on
 * the engine's side through a callback and collect in lines_ under mu_, where the query helpers
 * read them. Waiting rests on the process-wide counters of busy threads and started passes.
 */
#include "world.hpp"

#include <algorithm>
#include <ctime>

#include "fit_writer.hpp"
#include "platform/seal.hpp"
#include "sync/exit_guard.hpp"
#include "sync/journal.hpp"
#include "user_sealer.hpp"
#include "wait.hpp"

namespace zorvelin::sync::testing {

using ::zorvelin::testing::WaitFor;

void World::SetUp() {
    // The service has to run before the client is made below, as the client's settings take its
    // origin.
    ASSERT_EQ(stub.start(), "");
    store = state::Store::Load((tmp / "state/config.json").string(),
                               ::zorvelin::testing::UserSealer((tmp / "state/key").string()));
    store->Update([this](state::Config& c) {
        c.TPVirtualDir = (tmp / "TPVirtual").string();
        c.TPUserID = kUser;
    });
    client = std::make_shared<ardvik::Client>(
        ardvik::ClientSettings{stub.origin(), std::chrono::seconds(20), ""});
}

void World::TearDown() {
    // The engine's log callback holds a pointer to this fixture, so its threads must be done
    // before the fixture's members go.
    engine.reset();
    // Leaves no engine thread at work for the next test (pass counts are process-wide).
    EXPECT_TRUE(WaitFor([] { return detail::BusyThreads() == 0; }));
}

std::string World::fitDir() const {
    return (tmp / "TPVirtual" / kUser / "FITFiles").string();
}

std::string World::writeRide(const std::string& relative, std::int64_t startUnix) {
    ::zorvelin::testing::RideOptions ride;
    ride.startUnix = startUnix;
    ride.seconds = 120;
    ride.lapSeconds = 60;
    // Rides of one start differ in their bytes too: the same bytes are the same ride.
    ride.seed = static_cast<std::uint32_t>(std::hash<std::string>{}(relative));
    // Written beside and moved into place, so that a pass running meanwhile never reads
    // half a file.
    auto path = std::filesystem::path(fitDir()) / relative;
    // Lies outside FITFiles, where no pass looks, yet under the same temporary folder, so the
    // rename is a plain move. The one staged name means calls must not overlap.
    auto staged = tmp / "staged.fit";
    ::zorvelin::testing::WriteFile(staged, ::zorvelin::testing::SynthesizeRide(ride));
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::rename(staged, path);
    return path.make_preferred().string();
}

std::int64_t World::future(int ahead) {
    return std::time(nullptr) + ahead;
}

std::int64_t World::ago(int back) {
    return std::time(nullptr) - back;
}

void World::rewindWatermark(int back) {
    // With the default of 3600, a ride written at ago(1800) is newer than the watermark and still
    // lies in the past.
    store->Update(
        [back](state::Config& c) { c.LatestUploaded = state::Instant::FromUnix(ago(back)); });
}

void World::signIn() {
    std::string token = stub.issueToken(kEmail);
    store->Update([&](state::Config& c) {
        c.Email = kEmail;
        c.Token = token;
    });
}

EngineOptions World::quick(std::chrono::milliseconds interval) {
    EngineOptions options;
    options.interval = interval;
    options.settle = std::chrono::milliseconds(0);
    return options;
}

void World::makeEngine(std::chrono::milliseconds interval) {
    makeEngine(quick(interval));
}

void World::makeEngine(EngineOptions options) {
    engine = std::make_unique<Engine>(
        store, client,
        [this](const std::string& line) {
            {
                // The lock ends before onLine runs: a handler may block, or call lines() or
                // logged(), which take the same non-recursive mutex.
                std::lock_guard lock(mu_);
                lines_.push_back(line);
            }
            if (onLine)
                onLine(line);
        },
        options);
}

void World::startAndSettle(std::chrono::milliseconds interval) {
    startAndSettle(quick(interval));
}

void World::startAndSettle(EngineOptions options) {
    makeEngine(options);
    engine->Start();  // counts as busy from here on, so settle() cannot end too early
    settle();
}

void World::triggerAndSettle() {
    // Read before Trigger, or a pass that starts at once would already be in the count and the
    // wait would time out. Calling settle() alone could return before the pass had begun.
    long before = detail::PassesStarted();
    engine->Trigger();
    ASSERT_TRUE(WaitFor([&] { return detail::PassesStarted() > before; }));
    settle();
}

void World::settle() {
    ASSERT_TRUE(WaitFor([] { return detail::BusyThreads() == 0; }));
}

void World::killAndReload() {
    const std::filesystem::path path = store->Path();
    // A folder in the temporary file's place makes every later save of the old store fail.
    std::filesystem::create_directories(path.string() + ".tmp");
    // Goes only after saves are blocked, so nothing the old engine does while ending can alter the
    // file copied below.
    engine.reset();
    // Each call needs a fresh folder, state1, then state2, because the blocking folder stays in
    // the old one.
    const auto next = tmp / ("state" + std::to_string(++generation_)) / "config.json";
    std::filesystem::create_directories(next.parent_path());
    std::filesystem::copy_file(path, next);
    // The engine's journal of uploads on their way lies beside the state file, and a kill
    // leaves it as it is.
    const std::filesystem::path journal = sync::UploadJournal::PathBeside(path.string());
    if (std::filesystem::exists(journal))
        std::filesystem::copy_file(journal, sync::UploadJournal::PathBeside(next.string()));
    // The key path stays that of SetUp, although the state file has moved.
    store = state::Store::Load(next.string(),
                               ::zorvelin::testing::UserSealer((tmp / "state/key").string()));
}

state::Activity World::activity(const std::string& externalID) const {
    auto a = cfg().ActivityByID(externalID);
    EXPECT_TRUE(a.has_value()) << externalID;
    // An unknown ID fails the test but yields an empty activity, so the caller's further checks
    // still run.
    return a.value_or(state::Activity{});
}

std::vector<std::string> World::lines() const {
    std::lock_guard lock(mu_);
    return lines_;
}

bool World::logged(const std::string& line) const {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

void World::clearLines() {
    std::lock_guard lock(mu_);
    lines_.clear();
}

long World::count(const std::string& prefix) const {
    auto all = lines();
    return std::count_if(all.begin(), all.end(),
                         [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
}

bool World::uploaded(const std::string& id) const {
    auto a = cfg().ActivityByID(id);
    return a && a->Status == "uploaded";
}

bool World::allUploaded(const std::vector<std::string>& ids) const {
    // An empty list gives true.
    return std::all_of(ids.begin(), ids.end(), [&](const auto& id) { return uploaded(id); });
}

std::size_t World::posts() const {
    return stub.requestsTo("/app/activities").size();
}

void World::expectEachOnce() const {
    // Passes when the service holds no rides, so a test should also check that the expected ones
    // arrived.
    for (const auto& a : stub.activities())
        EXPECT_EQ(a.uploads, 1) << a.externalID;
}

}  // namespace zorvelin::sync::testing
