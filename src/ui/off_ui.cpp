#include "ui/off_ui.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace zorvelin::ui::detail {

namespace {

// Enough for a sign-in, a ride's page and the folder's reads to go side by side while one
// request waits on a silent service.
constexpr int kWorkers = 4;

class Workers {
  public:
    void queue(std::function<void()> job) {
        std::unique_lock lock(mu_);
        ++inFlight_;
        jobs_.push_back(std::move(job));
        // A new worker only when the idle ones cannot take every queued job.
        if (jobs_.size() > static_cast<std::size_t>(idle_) && started_ < kWorkers && start())
            ++started_;
        if (started_ == 0) {
            // No thread could be started at all: the job still runs, here.
            std::function<void()> now = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            now();
            lock.lock();
            --inFlight_;
            return;
        }
        lock.unlock();
        ready_.notify_one();
    }

    int inFlight() {
        std::lock_guard lock(mu_);
        return inFlight_;
    }

  private:
    bool start() {
        try {
            std::thread([this] { run(); }).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    void run() {
        std::unique_lock lock(mu_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return !jobs_.empty(); });
            --idle_;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // what it holds goes before the next wait
            lock.lock();
            --inFlight_;
        }
    }

    // Lock order: taken alone; no job runs under it.
    std::mutex mu_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    int started_ = 0;
    int idle_ = 0;
    int inFlight_ = 0;  // queued or running
};

Workers& workers() {
    // Never destroyed: the workers are never joined, and exit must not free what they wait on.
    static Workers* const all = new Workers;
    return *all;
}

}  // namespace

void QueueOffUi(std::function<void()> job) {
    workers().queue(std::move(job));
}

int OffUiJobsInFlight() {
    return workers().inFlight();
}

}  // namespace zorvelin::ui::detail
