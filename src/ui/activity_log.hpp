#pragma once
// The in-memory activity log: the last 500 lines, each the local time ("14:05:09"), two
// spaces and the message. Lines come from any thread (the engine, workers, the interface);
// the Log tab takes what is new when told.
#include <QObject>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/printf.h>

namespace zorvelin::ui {

class ActivityLog : public QObject {
    Q_OBJECT

  public:
    static constexpr size_t kMaxLines = 500;

    using QObject::QObject;

    // printf-style; callable from any thread.
    template <class... Args>
    void logf(const char* format, const Args&... args) {
        logLine(fmt::sprintf(format, args...));
    }
    void logLine(const std::string& message);

    // The kept lines, oldest first; the whole log as one text, each line ending in a newline.
    std::vector<std::string> lines() const;
    std::string text() const;
    // Drops every kept line.
    void clear();

    // The lines logged since the caller last took them (`seen` is the caller's count, which
    // this brings up to date). `replace`: none of the caller's lines is kept any more.
    struct Fresh {
        QStringList lines;
        bool replace = false;
    };
    Fresh takeNew(std::uint64_t& seen) const;

  signals:
    // On the interface thread, once for a burst of lines or a clear.
    void changed();

  private:
    void queueChanged();

    // Guards lines_ and count_ only; nothing else is locked while it is held, and it may be
    // taken under the store's lock or the engine's.
    mutable std::mutex mu_;
    std::deque<std::string> lines_;
    std::uint64_t count_ = 0;      // lines logged since start, the dropped ones included
    std::uint64_t clearedAt_ = 0;  // count_ at the last clear
    std::atomic<bool> queued_{false};
};

}  // namespace zorvelin::ui
