/*
 * Holds a status as a pointer that is either to one of the shared words or to a heap string of its
 * own. Nothing but the address tells which: owned compares it with the shared words, and copying
 * and release follow its answer.
 */
#include "state/status_text.hpp"

#include <array>
#include <ostream>

#include "state/activity.hpp"

namespace zorvelin::state {

namespace {

// Never destroyed: statuses in objects that outlive this file's statics still read them.
const std::array<std::string, 4>& words() {
    static const auto* shared =
        new std::array<std::string, 4>{"", StatusPending, StatusUploaded, StatusFailed};
    return *shared;
}

// Text equal to a shared word must yield that word's address; anything else becomes a new block
// the caller owns.
const std::string* wordOrCopy(std::string_view text) {
    for (const std::string& word : words()) {
        if (word == text)
            return &word;
    }
    return new std::string(text);
}

}  // namespace

StatusText::StatusText() : text_(&words().front()) {}

StatusText::StatusText(std::string_view text) : text_(wordOrCopy(text)) {}

StatusText::StatusText(const StatusText& other)
    : text_(other.owned() ? new std::string(*other.text_) : other.text_) {}

StatusText::StatusText(StatusText&& other) noexcept : text_(other.text_) {
    // The shared empty text, so the moved-from status stays readable and frees nothing.
    other.text_ = &words().front();
}

StatusText& StatusText::operator=(const StatusText& other) {
    if (this != &other) {
        // Copied before the release: if the allocation throws, this status keeps its old text.
        const std::string* text = other.owned() ? new std::string(*other.text_) : other.text_;
        release();
        text_ = text;
    }
    return *this;
}

StatusText& StatusText::operator=(StatusText&& other) noexcept {
    if (this != &other) {
        release();
        text_ = other.text_;
        other.text_ = &words().front();
    }
    return *this;
}

StatusText::~StatusText() {
    release();
}

bool StatusText::owned() const {
    for (const std::string& word : words()) {
        if (text_ == &word)
            return false;
    }
    return true;
}

// Leaves text_ dangling after a delete, so the caller must set it at once or be the destructor.
void StatusText::release() {
    if (owned())
        delete text_;
}

std::ostream& operator<<(std::ostream& out, const StatusText& status) {
    return out << status.str();
}

}  // namespace zorvelin::state
