#pragma once
// The sync engine: a loop thread that turns new FIT files into pending activities and
// uploads those newer than the watermark, plus the manual uploads.
#include <chrono>
#include <functional>
#include <memory>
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

class Engine {
  public:
    // `logf` may be empty: then nothing is logged.
    Engine(std::shared_ptr<state::Store> store, std::shared_ptr<const ardvik::Client> client,
           LogSink logf, std::chrono::milliseconds interval = std::chrono::seconds(30));
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void Start();                            // first call only: starts the loop thread
    void Stop();                             // asks the loop to end; does not wait
    void Trigger();                          // asks for one more pass; never blocks
    void UploadAll();                        // worker: every activity not "uploaded"
    void UploadOne(std::string externalID);  // worker: that activity, whatever its status

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;  // what the loop thread and workers keep alive
};

}  // namespace zorvelin::sync
