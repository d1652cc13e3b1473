#pragma once
// The JSON reading the state file needs: a syntax check of the whole text, and a cursor that
// walks a checked text member by member. Strings decode as the state file expects: each byte
// that is not part of valid UTF-8, and each unpaired surrogate escape, becomes U+FFFD.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvelin::state {

// Length of the valid UTF-8 sequence that starts at s[i], or 0 when none does (a stray
// continuation byte, an overlong form, a surrogate, a value above U+10FFFF, a cut sequence).
std::size_t ValidUTF8Length(std::string_view s, std::size_t i);

// `text` as the state file keeps it: each byte that is not part of valid UTF-8 becomes U+FFFD.
// Text compared with what was read back from the file must be in this form too.
std::string ValidUTF8(std::string_view text);

// Whether `text` is exactly one JSON value with optional white space around it. Containers
// nested more than `maxDepth` deep are refused.
bool IsValidJSON(std::string_view text, std::size_t maxDepth = 10000);

// A cursor over text that IsValidJSON accepted. On other text it never reads out of bounds
// and always ends, but what it returns is unspecified.
class JSONReader {
  public:
    enum class Kind { Object, Array, String, Number, True, False, Null, End };

    explicit JSONReader(std::string_view text) : text_(text) {}

    // The kind of the value at the cursor (white space skipped).
    Kind Peek();
    // Consumes the string at the cursor and returns its decoded text.
    std::string ReadString();
    // The same into `out`, whose memory is reused: for text that is only looked at.
    void ReadStringInto(std::string& out);
    // Consumes the value at the cursor, whatever its kind.
    void SkipValue();

    // Consumes the "{" at the cursor; then NextKey returns each key in turn, leaving the
    // cursor on its value (which the caller must consume), and nothing after the "}".
    void BeginObject();
    std::optional<std::string> NextKey();
    // Consumes the "[" at the cursor; then NextElement is true with the cursor on each
    // element (which the caller must consume), and false after the "]".
    void BeginArray();
    bool NextElement();

  private:
    void skipSpace();
    char peekChar() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    void skipString();

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace zorvelin::state
