#include "fit/line_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace zorvelin::fit {

LineReader::LineReader(Source source) : source_(std::move(source)), buffer_(kLineBufferStart) {}

LineReader LineReader::FromFile(std::FILE* file, std::uintmax_t limit) {
    return LineReader([file, left = limit](char* buffer, std::size_t size) mutable -> long {
        if (left == 0) {
            // At the limit: only a file that ends exactly here is read whole.
            return std::fgetc(file) == EOF && !std::ferror(file) ? 0 : -1;
        }
        size = static_cast<std::size_t>(std::min<std::uintmax_t>(size, left));
        std::size_t n = std::fread(buffer, 1, size, file);
        if (n == 0 && std::ferror(file))
            return -1;
        left -= n;
        return static_cast<long>(n);
    });
}

LineReader LineReader::FromText(std::string_view text) {
    return LineReader([text](char* buffer, std::size_t size) mutable -> long {
        std::size_t n = std::min(size, text.size());
        std::memcpy(buffer, text.data(), n);
        text.remove_prefix(n);
        return static_cast<long>(n);
    });
}

bool LineReader::next(std::string_view& line) {
    if (failed_)
        return false;
    for (;;) {
        const char* data = buffer_.data();
        const void* nl = std::memchr(data + start_, '\n', end_ - start_);
        if (nl != nullptr) {
            std::size_t stop = static_cast<const char*>(nl) - data;
            line = std::string_view(data + start_, stop - start_);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            start_ = stop + 1;
            return true;
        }
        if (atEnd_) {
            if (start_ == end_)
                return false;
            line = std::string_view(data + start_, end_ - start_);
            if (line.back() == '\r')
                line.remove_suffix(1);
            start_ = end_;
            return true;
        }
        // Make room: move the partial line to the front, and grow when it fills the buffer.
        if (start_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        if (end_ == buffer_.size()) {
            if (buffer_.size() >= kLineBufferLimit) {
                failed_ = true;  // line too long
                return false;
            }
            buffer_.resize(std::min(buffer_.size() * 2, kLineBufferLimit));
        }
        long n = source_(buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0) {
            failed_ = true;
            return false;
        }
        if (n == 0)
            atEnd_ = true;
        end_ += static_cast<std::size_t>(n);
    }
}

namespace {

// The Unicode White_Space characters in UTF-8.
constexpr std::array<std::string_view, 25> kSpaces = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",      // U+0085
    "\xC2\xA0",      // U+00A0
    "\xE1\x9A\x80",  // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A",                  // U+2000..U+200A
    "\xE2\x80\xA8", "\xE2\x80\xA9",  // U+2028, U+2029
    "\xE2\x80\xAF",                  // U+202F
    "\xE2\x81\x9F",                  // U+205F
    "\xE3\x80\x80",                  // U+3000
};

// Length of the white space character that `text` starts (or ends) with, 0 if none. Lead
// bytes are never continuation bytes, so a match at either end is a whole character.
std::size_t leadingSpace(std::string_view text) {
    for (std::string_view s : kSpaces) {
        if (text.substr(0, s.size()) == s)
            return s.size();
    }
    return 0;
}

std::size_t trailingSpace(std::string_view text) {
    for (std::string_view s : kSpaces) {
        if (text.size() >= s.size() && text.substr(text.size() - s.size()) == s)
            return s.size();
    }
    return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
    while (std::size_t n = leadingSpace(text))
        text.remove_prefix(n);
    while (std::size_t n = trailingSpace(text))
        text.remove_suffix(n);
    return text;
}

}  // namespace zorvelin::fit
