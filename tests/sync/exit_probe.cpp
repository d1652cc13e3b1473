// Leaves main while an upload worker waits on the service, to show that the process then
// ends at once, with main's exit status, and without a crash.
//
//   sync_exit_probe STATE_FILE KEY_FILE ORIGIN EXTERNAL_ID GO_FILE EXIT_STATUS
//
// It returns EXIT_STATUS from main once the worker has begun the upload and GO_FILE exists
// (the test creates it when the service holds the request).
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ardvik/client.hpp"
#include "platform/seal.hpp"
#include "state/store.hpp"
#include "sync/engine.hpp"
#include "sync/exit_guard.hpp"
#include "user_sealer.hpp"

namespace {

// Destroyed with the other static objects at exit. If an engine thread is still busy by then,
// the exit guard has failed to end the process first: say so through the exit status.
struct StaticWitness {
    ~StaticWitness() {
        if (zorvelin::sync::detail::BusyThreads() != 0)
            std::_Exit(99);
    }
} witness;

}  // namespace

int main(int argc, char** argv) {
    using namespace zorvelin;
    if (argc != 7)
        return 64;
    auto store = state::Store::Load(argv[1], testing::UserSealer(argv[2]));
    auto client = std::make_shared<ardvik::Client>(
        ardvik::ClientSettings{argv[3], std::chrono::seconds(90), ""});

    std::mutex mu;
    std::condition_variable cv;
    bool uploading = false;
    sync::Engine engine(store, client, [&](const std::string& line) {
        std::lock_guard lock(mu);
        if (line.rfind("Uploading ", 0) == 0)
            uploading = true;
        cv.notify_all();
    });
    engine.UploadOne(argv[4]);

    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return uploading; }))
        return 65;
    lock.unlock();
    for (int i = 0; !std::filesystem::exists(argv[5]); ++i) {
        if (i == 3000)
            return 66;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::atoi(argv[6]);
}
