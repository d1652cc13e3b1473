// Process exit while an upload worker is inside a request.
#include <string>
#include <vector>

#include "child_process.hpp"
#include "platform/seal.hpp"
#include "user_sealer.hpp"
#include "wait.hpp"
#include "world.hpp"

namespace zorvelin::sync::testing {
namespace {

using ::zorvelin::testing::ChildProcess;
using ::zorvelin::testing::WaitFor;
using Exit = World;

TEST_F(Exit, ProgramEndsPromptlyWithItsStatusWhileAWorkerUploads) {
    writeRide("ride.fit", kOldRide);
    signIn();
    startAndSettle();
    engine.reset();  // the probe is the only user of the state file from here on
    stub.holdForever("/app/activities");

    ChildProcess probe({SYNC_EXIT_PROBE, store->Path(), (tmp / "state/key").string(), stub.origin(),
                        "ride", (tmp / "go").string(), "7"});
    ASSERT_TRUE(probe.started());

    // Once the service holds the upload, the probe may leave main.
    bool held = WaitFor([&] { return stub.requestsTo("/app/activities").size() == 1; });
    ::zorvelin::testing::WriteFile(tmp / "go", "");
    bool ended = WaitFor([&] { return probe.exitStatus().has_value(); }, std::chrono::seconds(60));
    probe.kill();
    ASSERT_TRUE(ended) << "the probe hung at exit";
#ifdef _WIN32
    // An exit handler cannot learn the status passed to exit() on Windows (there is no
    // on_exit), so the guard ends the process with status 0 there.
    EXPECT_EQ(probe.exitStatus(), 0);  // 99: a static destructor ran under the busy worker
#else
    EXPECT_EQ(probe.exitStatus(), 7);  // 99: a static destructor ran under the busy worker
#endif
    EXPECT_TRUE(held) << "the probe's upload never reached the service";

    // The abandoned upload left its activity as it was, in an intact state file.
    auto reloaded = state::Store::Load(
        store->Path(), ::zorvelin::testing::UserSealer((tmp / "state/key").string()));
    auto c = reloaded->Snapshot();
    ASSERT_EQ(c.Activities.size(), 1u);
    EXPECT_EQ(c.Activities[0].Status, "pending");
    EXPECT_FALSE(c.Token.empty());
}

}  // namespace
}  // namespace zorvelin::sync::testing
