#pragma once
// An activity's status in one pointer rather than a string's 32 bytes, as every activity in
// memory holds one. The words the program writes (and the empty text) are shared by every
// activity; any other text, from a file another version wrote, is kept as it came, in a block
// of its own. Reads as a `const std::string&`.
#include <iosfwd>
#include <string>
#include <string_view>

namespace zorvelin::state {

class StatusText {
  public:
    // Made from text, or empty.
    StatusText();
    StatusText(std::string_view text);                                           // NOLINT
    StatusText(const char* text) : StatusText(std::string_view(text)) {}         // NOLINT
    StatusText(const std::string& text) : StatusText(std::string_view(text)) {}  // NOLINT
    StatusText(const StatusText& other);
    StatusText(StatusText&& other) noexcept;
    StatusText& operator=(const StatusText& other);
    StatusText& operator=(StatusText&& other) noexcept;
    ~StatusText();

    const std::string& str() const { return *text_; }
    operator const std::string&() const { return *text_; }  // NOLINT: it reads as its text
    bool empty() const { return text_->empty(); }

    friend bool operator==(const StatusText& a, const StatusText& b) {
        return a.text_ == b.text_ || *a.text_ == *b.text_;
    }
    friend bool operator==(const StatusText& a, const char* b) { return *a.text_ == b; }
    friend bool operator==(const StatusText& a, const std::string& b) { return *a.text_ == b; }
    friend bool operator==(const StatusText& a, std::string_view b) { return *a.text_ == b; }

  private:
    bool owned() const;
    void release();

    const std::string* text_;  // a shared word, or a block this status owns
};

std::ostream& operator<<(std::ostream& out, const StatusText& status);

}  // namespace zorvelin::state
