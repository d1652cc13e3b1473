// Process exit while an upload worker is inside a request.
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/seal.hpp"
#include "wait.hpp"
#include "world.hpp"

extern char** environ;

namespace zorvelin::sync::testing {
namespace {

using ::zorvelin::testing::WaitFor;
using Exit = World;

TEST_F(Exit, ProgramEndsPromptlyWithItsStatusWhileAWorkerUploads) {
    writeRide("ride.fit", kOldRide);
    signIn();
    startAndSettle();
    engine.reset();  // the probe is the only user of the state file from here on
    stub.holdForever("/app/activities");

    std::vector<std::string> args = {SYNC_EXIT_PROBE,
                                     store->Path(),
                                     (tmp / "state/key").string(),
                                     stub.origin(),
                                     "ride",
                                     (tmp / "go").string(),
                                     "7"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);

    // Once the service holds the upload, the probe may leave main.
    bool held = WaitFor([&] { return stub.requestsTo("/app/activities").size() == 1; });
    ::zorvelin::testing::WriteFile(tmp / "go", "");
    int status = 0;
    bool ended =
        WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the probe hung at exit";
    ASSERT_TRUE(WIFEXITED(status)) << "the probe died by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 7);  // 99: a static destructor ran under the busy worker
    EXPECT_TRUE(held) << "the probe's upload never reached the service";

    // The abandoned upload left its activity as it was, in an intact state file.
    auto reloaded =
        state::Store::Load(store->Path(), platform::KeyFileSealer((tmp / "state/key").string()));
    auto c = reloaded->Snapshot();
    ASSERT_EQ(c.Activities.size(), 1u);
    EXPECT_EQ(c.Activities[0].Status, "pending");
    EXPECT_FALSE(c.Token.empty());
}

}  // namespace
}  // namespace zorvelin::sync::testing
