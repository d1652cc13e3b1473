#pragma once
// The one way the shell works off the interface thread: a blocking call (a service request,
// a browser hand-off, a start-on-login change) runs on a worker thread of its own, and its
// result is handed to a function on the interface thread, bound to a context object. When
// the context is gone by then (the screen was replaced), nothing runs.
//
// The worker counts as busy for the exit guard while it works: a program that exits under a
// request in flight ends at once instead of tearing down curl under it, and a worker that
// would start during exit does not start.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <thread>
#include <type_traits>
#include <utility>

#include "sync/exit_guard.hpp"

namespace zorvelin::ui {

// Runs `work()` on a new thread, then `done(result)` (`done()` when the work returns nothing)
// on the interface thread if `context` still exists. Call on the interface thread.
template <class Work, class Done>
void RunOffUi(QObject* context, Work work, Done done) {
    using Result = std::invoke_result_t<Work&>;
    // The application object outlives every screen; the context is checked on the interface
    // thread only, where it is deleted.
    QObject* home = QCoreApplication::instance();
    std::thread([home, alive = QPointer<QObject>(context), work = std::move(work),
                 done = std::move(done)]() mutable {
        const sync::ExitGuard busy;
        if (!busy)
            return;
        if constexpr (std::is_void_v<Result>) {
            work();
            QMetaObject::invokeMethod(
                home,
                [alive, done = std::move(done)]() mutable {
                    if (alive)
                        done();
                },
                Qt::QueuedConnection);
        } else {
            Result result = work();
            QMetaObject::invokeMethod(
                home,
                [alive, done = std::move(done), result = std::move(result)]() mutable {
                    if (alive)
                        done(std::move(result));
                },
                Qt::QueuedConnection);
        }
    }).detach();
}

}  // namespace zorvelin::ui
