// The one way the shell works off the interface thread: the call runs on a worker counted by
// the exit guard, its result reaches the context on the interface thread, and nothing runs
// once the context is gone.
#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "sync/exit_guard.hpp"
#include "tabs_world.hpp"
#include "ui/off_ui.hpp"

namespace zorvelin::testing {
namespace {

// A call that blocks until released, as a slow service request would.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    void release() {
        {
            std::lock_guard lock(mu);
            open = true;
        }
        cv.notify_all();
    }
    void wait() {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return open; });
    }
};

TEST(RunOffUi, TheResultReachesTheContextOnTheInterfaceThread) {
    EnsureQtApp();
    QObject context;
    auto gate = std::make_shared<Gate>();
    const int busyBefore = sync::detail::BusyThreads();
    std::atomic<bool> ranOffUi{false};
    QThread* doneOn = nullptr;
    int result = 0;
    ui::RunOffUi(
        &context,
        [gate, &ranOffUi] {
            ranOffUi = QThread::currentThread() != qApp->thread();
            gate->wait();
            return 42;
        },
        [&](int value) {
            doneOn = QThread::currentThread();
            result = value;
        });
    // While it works, the worker counts as busy for the exit guard.
    ASSERT_TRUE(WaitUi([&] { return sync::detail::BusyThreads() > busyBefore; }));
    gate->release();
    ASSERT_TRUE(WaitUi([&] { return result == 42; }));
    EXPECT_TRUE(ranOffUi);
    EXPECT_EQ(doneOn, qApp->thread());
    EXPECT_TRUE(WaitUi([&] { return sync::detail::BusyThreads() == busyBefore; }));
}

TEST(RunOffUi, NothingRunsOnceTheContextIsGone) {
    EnsureQtApp();
    auto* context = new QObject;
    auto gate = std::make_shared<Gate>();
    const int busyBefore = sync::detail::BusyThreads();
    bool ran = false;
    ui::RunOffUi(
        context,
        [gate] {
            gate->wait();
            return std::string("late");
        },
        [&ran](const std::string&) { ran = true; });
    delete context;  // the screen was replaced while the request ran
    gate->release();
    ASSERT_TRUE(WaitUi([&] { return sync::detail::BusyThreads() == busyBefore; }));
    WaitUi([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(ran);
}

// Calls share a few workers, never a thread each; one that blocks (a silent service) holds up
// only its own worker, so the rest still get their answers.
TEST(RunOffUi, CallsShareAFewWorkersAndABlockedOneHoldsUpNoOther) {
    EnsureQtApp();
    QObject context;
    auto gate = std::make_shared<Gate>();
    bool blockedDone = false;
    ui::RunOffUi(
        &context, [gate] { gate->wait(); }, [&] { blockedDone = true; });
    std::mutex mu;
    std::set<std::thread::id> threads;
    int answered = 0;
    constexpr int kCalls = 40;
    for (int i = 0; i < kCalls; ++i) {
        ui::RunOffUi(
            &context,
            [&] {
                std::lock_guard lock(mu);
                threads.insert(std::this_thread::get_id());
            },
            [&] { ++answered; });
    }
    ASSERT_TRUE(WaitUi([&] { return answered == kCalls; }));
    EXPECT_FALSE(blockedDone);
    EXPECT_LE(threads.size(), 3u);  // the fourth worker waits on the gate
    gate->release();
    EXPECT_TRUE(WaitUi([&] { return blockedDone; }));
}

}  // namespace
}  // namespace zorvelin::testing
