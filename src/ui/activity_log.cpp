#include "ui/activity_log.hpp"

#include <QMetaObject>

#include <algorithm>
#include <ctime>

namespace zorvelin::ui {

namespace {

// "HH:MM:SS" in local time, 24-hour clock.
std::string clockNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

}  // namespace

void ActivityLog::logLine(const std::string& message) {
    std::string line = clockNow() + "  " + message;
    {
        std::lock_guard lock(mu_);
        lines_.push_back(std::move(line));
        ++count_;
        while (lines_.size() > kMaxLines)
            lines_.pop_front();
    }
    queueChanged();
}

void ActivityLog::queueChanged() {
    // One queued signal at a time: a burst of lines is shown in one go.
    if (!queued_.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                queued_ = false;
                emit changed();
            },
            Qt::QueuedConnection);
    }
}

std::vector<std::string> ActivityLog::lines() const {
    std::lock_guard lock(mu_);
    return {lines_.begin(), lines_.end()};
}

std::string ActivityLog::text() const {
    std::lock_guard lock(mu_);
    std::string text;
    for (const auto& line : lines_) {
        text += line;
        text += '\n';
    }
    return text;
}

void ActivityLog::clear() {
    {
        std::lock_guard lock(mu_);
        lines_.clear();
        clearedAt_ = count_;
    }
    queueChanged();
}

ActivityLog::Fresh ActivityLog::takeNew(std::uint64_t& seen) const {
    Fresh fresh;
    std::lock_guard lock(mu_);
    // Lines from before the last clear are no longer shown.
    const std::uint64_t unseen = count_ - std::max(seen, clearedAt_);
    const size_t kept = lines_.size();
    // When every kept line is new, none of the caller's lines is still kept.
    fresh.replace = seen < clearedAt_ || (unseen > 0 && unseen >= kept);
    const size_t first = unseen >= kept ? 0 : kept - static_cast<size_t>(unseen);
    for (size_t i = first; i < kept; ++i)
        fresh.lines.push_back(QString::fromStdString(lines_[i]));
    seen = count_;
    return fresh;
}

}  // namespace zorvelin::ui
