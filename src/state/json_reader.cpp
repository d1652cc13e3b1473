/*
 * IsValidJSON walks the text with a Checker and its own stack of open containers, and builds
 * nothing. JSONReader then moves one cursor, pos_, over accepted text and decodes what the caller
 * asks for. The reader leans on that check: it steps over commas, colons and brackets without
 * reporting what is wrong. Both find the ends of strings with plainRunEnd. Bytes that are not
 * UTF-8 pass the check and are replaced only on decoding, by the same ValidUTF8Length that
 * ValidUTF8 uses, so the two agree on the resulting text.
 */
#include "state/json_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zorvelin::state {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// JSON allows just these four; std::isspace would also take vertical tab and form feed, and
// depends on the locale.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four hex digits at text[pos..pos+4), or -1.
std::int32_t hex4(std::string_view text, std::size_t pos) {
    // Tested before the loop, which then indexes without a check of its own. An escape cut off by
    // the end of the text gives -1 here.
    if (pos + 4 > text.size())
        return -1;
    std::int32_t v = 0;
    for (std::size_t i = pos; i < pos + 4; ++i) {
        const int d = hexValue(text[i]);
        if (d < 0)
            return -1;
        // Each digit moves the earlier ones up four bits: "00e9" goes 0, 0, 0xE, 0xE9.
        v = v << 4 | d;
    }
    return v;
}

// The first byte carries the length mark and the top bits, each later byte six more bits. U+00E9
// becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29. Surrogates are not refused here, so the caller must
// have paired or replaced them.
void appendUTF8(std::string& out, std::uint32_t r) {
    if (r < 0x80) {
        out += static_cast<char>(r);
    } else if (r < 0x800) {
        out += static_cast<char>(0xC0 | r >> 6);
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
        out += static_cast<char>(0xE0 | r >> 12);
        out += static_cast<char>(0x80 | (r >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | r >> 18);
        out += static_cast<char>(0x80 | (r >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (r >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    }
}

// Where the run of bytes from `pos` that a string holds as they are ends: at the first quote,
// backslash or control character, or with `asciiOnly` the first byte from 0x80 up, or at the
// end of the text. Eight bytes are looked at a time: strings are most of a state file.
std::size_t plainRunEnd(std::string_view text, std::size_t pos, bool asciiOnly) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    // A high bit set in each byte of `v` that is 0, and possibly in bytes after the first such.
    const auto zeroBytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    while (pos + 8 <= text.size()) {
        std::uint64_t word;
        // Copied rather than read through a cast pointer, as pos need not be aligned for a 64-bit
        // load.
        std::memcpy(&word, text.data() + pos, 8);
        // XOR with a repeated character turns each byte equal to it into 0, which zeroBytes then
        // marks. The third term marks bytes below 0x20: subtracting 0x20 borrows into their high
        // bit, and ~word drops bytes that had that bit already. False marks appear only beside a
        // true one, so zero against nonzero is exact whatever the machine's byte order, while the
        // position of a mark is not.
        const std::uint64_t stop =
            zeroBytes(word ^ (kOnes * '"')) | zeroBytes(word ^ (kOnes * '\\')) |
            ((word - kOnes * 0x20) & ~word & kHigh) | (asciiOnly ? word & kHigh : 0);
        if (stop != 0)
            break;  // the byte itself is found below
        pos += 8;
    }
    // Finds the exact byte in the word that stopped the loop above, and also handles the last
    // seven or fewer bytes, which are too few for a whole word.
    for (; pos < text.size(); ++pos) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c == '"' || c == '\\' || c < 0x20 || (asciiOnly && c >= 0x80))
            break;
    }
    return pos;
}

// The syntax check: a position in the text and one method per piece of the grammar.
struct Checker {
    std::string_view text;
    std::size_t pos = 0;

    // The end of the text and a real NUL byte both give '\0'. No grammar rule accepts that
    // character, so both fail alike; atEnd tells them apart where it matters.
    char peek() const { return pos < text.size() ? text[pos] : '\0'; }
    bool atEnd() const { return pos >= text.size(); }
    void space() {
        while (!atEnd() && isSpace(text[pos]))
            ++pos;
    }

    // On success pos is just past the closing quote. After a failure pos has no meaning, as the
    // whole check ends there.
    bool string() {
        if (peek() != '"')
            return false;
        ++pos;
        while (!atEnd()) {
            pos = plainRunEnd(text, pos, false);
            if (atEnd())
                break;
            const auto c = static_cast<unsigned char>(text[pos]);
            // Raw control characters, line breaks included, must be escaped inside a JSON string.
            if (c < 0x20)
                return false;
            if (c == '"') {
                ++pos;
                return true;
            }
            if (c != '\\') {
                ++pos;
                continue;
            }
            ++pos;
            const char e = peek();
            if (e == 'u') {
                if (hex4(text, pos + 1) < 0)
                    return false;
                // pos is on the 'u': one for it and four for the digits. Surrogates are not paired
                // here; the reader does that when it decodes.
                pos += 5;
            } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
                       e == 'r' || e == 't') {
                ++pos;
            } else {
                return false;
            }
        }
        // The text ended before a closing quote.
        return false;
    }

    bool digits() {
        if (!isDigit(peek()))
            return false;
        while (isDigit(peek()))
            ++pos;
        return true;
    }

    bool number() {
        if (peek() == '-')
            ++pos;
        // A leading 0 stands alone. In "01" the number ends after the 0, and the 1 left over is
        // refused by IsValidJSON, which expects a comma, a closing bracket or the end there.
        if (peek() == '0') {
            ++pos;
        } else if (!digits()) {
            return false;
        }
        if (peek() == '.') {
            ++pos;
            if (!digits())
                return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos;
            if (peek() == '+' || peek() == '-')
                ++pos;
            if (!digits())
                return false;
        }
        return true;
    }

    bool literal(std::string_view word) {
        // What follows the word is not looked at: "trueish" passes here and fails in IsValidJSON
        // at the "i".
        if (text.substr(pos, word.size()) != word)
            return false;
        pos += word.size();
        return true;
    }

    bool scalar() {
        switch (peek()) {
            case '"':
                return string();
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    // A member's key and colon, up to its value.
    bool memberKey() {
        space();
        // Also what refuses a trailing comma: in {"a":1,} the key after the comma would have to
        // start at the "}".
        if (!string())
            return false;
        space();
        if (peek() != ':')
            return false;
        ++pos;
        return true;
    }
};

}  // namespace

std::size_t ValidUTF8Length(std::string_view s, std::size_t i) {
    // Reads past the end give 0, which is below every continuation byte, so a sequence cut off by
    // the end fails the range tests without a length check.
    const auto at = [&](std::size_t k) -> unsigned {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
    };
    const unsigned c = at(0);
    // Tells the end of the text from a real NUL byte, which is a valid sequence of length 1.
    if (i >= s.size())
        return 0;
    if (c < 0x80)
        return 1;
    // Allowed range of the second byte for each lead byte; later bytes are 80..BF.
    unsigned lo = 0x80, hi = 0xBF;
    std::size_t n = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;  // no overlong forms
        if (c == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;  // no overlong forms
        if (c == 0xF4)
            hi = 0x8F;  // nothing above U+10FFFF
    } else {
        // 80..BF cannot lead, C0 and C1 could only start overlong forms, and F5 and up would pass
        // U+10FFFF.
        return 0;
    }
    if (at(1) < lo || at(1) > hi)
        return 0;
    for (std::size_t k = 2; k < n; ++k) {
        if (at(k) < 0x80 || at(k) > 0xBF)
            return 0;
    }
    return n;
}

std::string ValidUTF8(std::string_view text) {
    // ASCII is valid UTF-8 as it is: most texts are nothing else.
    if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; }))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = ValidUTF8Length(text, i);
        // Only one byte is given up at a time, so the next may still start a valid sequence. E2 82
        // 41 becomes two U+FFFD and then "A".
        if (n == 0) {
            out += kReplacement;
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool IsValidJSON(std::string_view text, std::size_t maxDepth) {
    Checker c{text};
    // Kept on the heap instead of recursing, so deep nesting cannot overflow the call stack;
    // maxDepth bounds its size.
    std::vector<char> open;  // '{' or '[' for each container not yet closed
    for (;;) {
        // A value starts here.
        c.space();
        const char first = c.peek();
        if (first == '{' || first == '[') {
            // Tested before an empty container is recognised, so that counts as a level too: with
            // maxDepth 1, [] passes and [[]] does not.
            if (open.size() >= maxDepth)
                return false;
            ++c.pos;
            c.space();
            if (c.peek() == (first == '{' ? '}' : ']')) {
                ++c.pos;  // an empty container is a whole value
            } else {
                open.push_back(first);
                // The key is consumed here, so the next turn of the loop starts at a value for
                // objects and arrays alike.
                if (first == '{' && !c.memberKey())
                    return false;
                continue;
            }
        } else if (!c.scalar()) {
            return false;
        }
        // A value ended: close containers until the next member or element, or the end.
        for (;;) {
            c.space();
            // The outermost value has ended; anything but white space after it makes the text
            // invalid.
            if (open.empty())
                return c.atEnd();
            const char next = c.peek();
            if (next == ',') {
                ++c.pos;
                if (open.back() == '{' && !c.memberKey())
                    return false;
                // Back to the outer loop for the next value. In [1,] that value would start at
                // "]", which scalar refuses.
                break;
            }
            if (next != (open.back() == '{' ? '}' : ']'))
                return false;
            ++c.pos;
            open.pop_back();
        }
    }
}

void JSONReader::skipSpace() {
    while (pos_ < text_.size() && isSpace(text_[pos_]))
        ++pos_;
}

JSONReader::Kind JSONReader::Peek() {
    skipSpace();
    const char c = peekChar();
    switch (c) {
        case '{':
            return Kind::Object;
        case '[':
            return Kind::Array;
        case '"':
            return Kind::String;
        case 't':
            return Kind::True;
        case 'f':
            return Kind::False;
        case 'n':
            return Kind::Null;
        default:
            // End stands for whatever cannot start a value: a closing bracket or a comma as well
            // as the end of the text.
            return (c == '-' || isDigit(c)) ? Kind::Number : Kind::End;
    }
}

std::string JSONReader::ReadString() {
    std::string out;
    ReadStringInto(out);
    return out;
}

void JSONReader::ReadStringInto(std::string& out) {
    out.clear();
    skipSpace();
    // Not a string: out stays empty and the cursor moves past white space only, so a caller that
    // loops must consume the value some other way.
    if (peekChar() != '"')
        return;
    ++pos_;
    while (pos_ < text_.size()) {
        // Stops at non-ASCII bytes too, as those must be validated before they are copied.
        const std::size_t plain = plainRunEnd(text_, pos_, true);
        out.append(text_.substr(pos_, plain - pos_));
        pos_ = plain;
        if (pos_ >= text_.size())
            break;
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            break;
        }
        if (c != '\\') {
            const std::size_t n = c < 0x80 ? 1 : ValidUTF8Length(text_, pos_);
            if (n == 0) {
                out += kReplacement;
                ++pos_;
            } else {
                out += text_.substr(pos_, n);
                pos_ += n;
            }
            continue;
        }
        const char e = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
        // A backslash as the last byte puts pos_ one past the size, which is why ends are tested
        // with < or >= and not ==.
        pos_ += 2;
        switch (e) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::int32_t r = hex4(text_, pos_);
                if (r < 0)
                    break;
                pos_ += 4;
                if (r >= 0xD800 && r < 0xE000) {
                    // A surrogate counts only as the first half of a pair; anything else is
                    // replaced, and a second escape that does not pair is read on its own.
                    const std::int32_t low =
                        (text_.substr(pos_, 2) == "\\u") ? hex4(text_, pos_ + 2) : -1;
                    if (r < 0xDC00 && low >= 0xDC00 && low < 0xE000) {
                        r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
                        pos_ += 6;
                    } else {
                        r = 0xFFFD;
                    }
                }
                appendUTF8(out, static_cast<std::uint32_t>(r));
                break;
            }
            default:
                if (e != '\0')
                    out += e;  // \" \\ \/
        }
    }
}

// The cursor must be on the opening quote; it is not tested here.
void JSONReader::skipString() {
    ++pos_;  // the opening quote
    while (pos_ < text_.size()) {
        pos_ = plainRunEnd(text_, pos_, false);
        if (pos_ >= text_.size())
            break;
        const char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return;
        }
        pos_ += c == '\\' ? 2 : 1;
    }
    // Unterminated, or one past the size after a final backslash: set to exactly the end.
    pos_ = text_.size();
}

void JSONReader::SkipValue() {
    skipSpace();
    if (pos_ >= text_.size())
        return;
    const char c = text_[pos_];
    if (c == '"') {
        skipString();
        return;
    }
    if (c == '{' || c == '[') {
        // Both kinds of bracket share one count, which is enough as checked text has them matched.
        // The first character read is the opening one, so depth is at least 1 before any closing
        // bracket lowers it.
        std::size_t depth = 0;
        while (pos_ < text_.size()) {
            const char k = text_[pos_];
            if (k == '"') {
                // Skipped whole, so brackets inside strings are not counted: {"a":"}"} ends at its
                // last character.
                skipString();
                continue;
            }
            ++pos_;
            if (k == '{' || k == '[') {
                ++depth;
            } else if (k == '}' || k == ']') {
                if (--depth == 0)
                    return;
            }
        }
        return;
    }
    // A number or a literal; any other character is stepped over so the cursor moves.
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
        const char k = text_[pos_];
        if (!(isDigit(k) || (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z') || k == '+' ||
              k == '-' || k == '.')) {
            break;
        }
        ++pos_;
    }
    if (pos_ == start)
        ++pos_;
}

void JSONReader::BeginObject() {
    skipSpace();
    if (peekChar() == '{')
        ++pos_;
}

std::optional<std::string> JSONReader::NextKey() {
    skipSpace();
    // The comma is taken here and not after the value, so callers need not know whether another
    // member follows. A string value left unread would be taken for the next key.
    if (peekChar() == ',') {
        ++pos_;
        skipSpace();
    }
    if (peekChar() != '"') {
        if (peekChar() == '}')
            ++pos_;
        else
            pos_ = text_.size();
        return std::nullopt;
    }
    std::string key = ReadString();
    skipSpace();
    if (peekChar() == ':')
        ++pos_;
    // An empty key "" is still a value in the optional; only nullopt means that the object is
    // over.
    return key;
}

void JSONReader::BeginArray() {
    skipSpace();
    if (peekChar() == '[')
        ++pos_;
}

// In [1,2] the calls stop at 1, step over the comma to 2, then consume "]" and return false. An
// element left unread is offered again without end.
bool JSONReader::NextElement() {
    skipSpace();
    if (peekChar() == ']') {
        ++pos_;
        return false;
    }
    if (peekChar() == ',')
        ++pos_;
    skipSpace();
    // Text that ends inside the array also ends the caller's loop.
    return pos_ < text_.size();
}

}  // namespace zorvelin::state
