#pragma once
// Reading text line by line with a bounded buffer, and Unicode-aware trimming.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

namespace zorvelin::fit {

inline constexpr std::size_t kLineBufferStart = std::size_t{64} * 1024;
inline constexpr std::size_t kLineBufferLimit = std::size_t{1024} * 1024;

// Splits a byte stream into lines. A line ends at a line feed, a carriage return right before
// it is dropped, and the last line needs no line feed. A line that with its line feed does not
// fit in kLineBufferLimit bytes, or a read error, ends the reading (failed() tells which).
class LineReader {
  public:
    // Fills `buffer` with up to `size` bytes; returns the count, 0 at the end, -1 on error.
    using Source = std::function<long(char* buffer, std::size_t size)>;

    explicit LineReader(Source source);
    // Reads `file` up to `limit` bytes; reaching the limit ends the reading like a read error,
    // so a line cut there is not taken.
    static LineReader FromFile(std::FILE* file, std::uintmax_t limit);
    static LineReader FromText(std::string_view text);

    // The next line, valid until the next call; false at the end or after a failure.
    bool next(std::string_view& line);
    bool failed() const { return failed_; }

  private:
    Source source_;
    std::vector<char> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
};

// `text` without leading and trailing Unicode white space (UTF-8). Bytes that are not valid
// UTF-8 are never taken for white space.
std::string_view trimSpace(std::string_view text);

}  // namespace zorvelin::fit
