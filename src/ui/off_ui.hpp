#pragma once
// The one way the shell works off the interface thread: a blocking call (a service request,
// a browser hand-off, a start-on-login change, a read of the rider's folder) runs on one of a
// few worker threads, and its result is handed to a function on the interface thread, bound
// to a context object. When the context is gone by then (the screen was replaced), nothing
// runs.
//
// A call counts as busy for the exit guard while it works: a program that exits under a
// request in flight ends at once instead of tearing down curl under it, and a call that would
// start during exit does not start.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <type_traits>
#include <utility>

#include "sync/exit_guard.hpp"

namespace zorvelin::ui {

namespace detail {
// Queues `job` for the workers (started on first use, a few of them, living as long as the
// process). Jobs start in the order queued; a slow one holds up only its own worker.
void QueueOffUi(std::function<void()> job);
// For tests: jobs queued or running now (a finished job's answer may still wait in the
// interface thread's queue).
int OffUiJobsInFlight();
}  // namespace detail

// Runs `work()` on a worker, then `done(result)` (`done()` when the work returns nothing) on
// the interface thread if `context` still exists. Call on the interface thread.
template <class Work, class Done>
void RunOffUi(QObject* context, Work work, Done done) {
    using Result = std::invoke_result_t<Work&>;
    // The application object outlives every screen; the context is checked on the interface
    // thread only, where it is deleted.
    QObject* home = QCoreApplication::instance();
    // std::function needs a copyable job: the work and its answer are shared with it.
    auto job = std::make_shared<std::pair<Work, Done>>(std::move(work), std::move(done));
    detail::QueueOffUi([home, alive = QPointer<QObject>(context), job] {
        const sync::ExitGuard busy;
        if (!busy)
            return;
        if constexpr (std::is_void_v<Result>) {
            job->first();
            QMetaObject::invokeMethod(
                home,
                [alive, job] {
                    if (alive)
                        job->second();
                },
                Qt::QueuedConnection);
        } else {
            auto result = std::make_shared<Result>(job->first());
            QMetaObject::invokeMethod(
                home,
                [alive, job, result] {
                    if (alive)
                        job->second(std::move(*result));
                },
                Qt::QueuedConnection);
        }
    });
}

}  // namespace zorvelin::ui
