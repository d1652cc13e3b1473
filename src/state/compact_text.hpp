#pragma once
// A text in one pointer rather than a string's 32 bytes, for an activity's texts that are
// mostly the same few words or nothing (its status, its error), as every activity in memory
// holds them. The empty text and the status words the program writes are shared by every
// activity; any other text (an error, a status from a file another version wrote) is kept as
// it came, in a block of its own. Reads as a `const std::string&`.
#include <iosfwd>
#include <string>
#include <string_view>

namespace zorvelin::state {

class CompactText {
  public:
    // Made from text, or empty.
    CompactText();
    CompactText(std::string_view text);                                            // NOLINT
    CompactText(const char* text) : CompactText(std::string_view(text)) {}         // NOLINT
    CompactText(const std::string& text) : CompactText(std::string_view(text)) {}  // NOLINT
    CompactText(const CompactText& other);
    CompactText(CompactText&& other) noexcept;
    CompactText& operator=(const CompactText& other);
    CompactText& operator=(CompactText&& other) noexcept;
    ~CompactText();

    const std::string& str() const { return *text_; }
    operator const std::string&() const { return *text_; }  // NOLINT: it reads as its text
    bool empty() const { return text_->empty(); }

    friend bool operator==(const CompactText& a, const CompactText& b) {
        return a.text_ == b.text_ || *a.text_ == *b.text_;
    }
    friend bool operator==(const CompactText& a, const char* b) { return *a.text_ == b; }
    friend bool operator==(const CompactText& a, const std::string& b) { return *a.text_ == b; }
    friend bool operator==(const CompactText& a, std::string_view b) { return *a.text_ == b; }

  private:
    bool owned() const;
    void release();

    const std::string* text_;  // a shared word, or a block this text owns
};

std::ostream& operator<<(std::ostream& out, const CompactText& text);

}  // namespace zorvelin::state
