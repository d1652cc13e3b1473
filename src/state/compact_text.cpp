/*
 * Keeps a text as one pointer, either to an element of a shared table or to a heap string of its
 * own. Constructors choose between the two by content, and ownership is later told by address
 * alone, with no flag. Copying duplicates an owned block but shares a table word, while moving
 * hands the pointer over.
 */
#include "state/compact_text.hpp"

#include <array>
#include <ostream>

#include "state/activity.hpp"

namespace zorvelin::state {

namespace {

// Never destroyed: texts in objects that outlive this file's statics still read them.
const std::array<std::string, 4>& words() {
    static const auto* shared =
        new std::array<std::string, 4>{"", StatusPending, StatusUploaded, StatusFailed};
    return *shared;
}

const std::string* wordOrCopy(std::string_view text) {
    for (const std::string& word : words()) {
        if (word == text)
            return &word;
    }
    // The block belongs to the object whose constructor called this, and `release` frees it.
    return new std::string(text);
}

}  // namespace

CompactText::CompactText() : text_(&words().front()) {}

CompactText::CompactText(std::string_view text) : text_(wordOrCopy(text)) {}

CompactText::CompactText(const CompactText& other)
    : text_(other.owned() ? new std::string(*other.text_) : other.text_) {}

CompactText::CompactText(CompactText&& other) noexcept : text_(other.text_) {
    // Pointing the source at the shared empty word leaves one owner, so its destructor frees
    // nothing.
    other.text_ = &words().front();
}

CompactText& CompactText::operator=(const CompactText& other) {
    if (this != &other) {
        // Copying before `release` keeps the old text intact if the allocation throws.
        const std::string* text = other.owned() ? new std::string(*other.text_) : other.text_;
        release();
        text_ = text;
    }
    return *this;
}

CompactText& CompactText::operator=(CompactText&& other) noexcept {
    if (this != &other) {
        release();
        text_ = other.text_;
        other.text_ = &words().front();
    }
    return *this;
}

CompactText::~CompactText() {
    release();
}

bool CompactText::owned() const {
    for (const std::string& word : words()) {
        if (text_ == &word)
            return false;
    }
    return true;
}

void CompactText::release() {
    if (owned())
        delete text_;
}

std::ostream& operator<<(std::ostream& out, const CompactText& text) {
    return out << text.str();
}

}  // namespace zorvelin::state
