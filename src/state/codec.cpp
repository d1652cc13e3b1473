#include "state/codec.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/control_text.hpp"
#include "state/base64.hpp"
#include "state/json_reader.hpp"

namespace zorvelin::state {

namespace {

// ---------------------------------------------------------------------------------------------
// Writing

constexpr char kHex[] = "0123456789abcdef";

// Appends `s` as a JSON string. Besides what JSON requires, < > & and U+2028 U+2029 are
// escaped so the file can be pasted into HTML or JavaScript, and each byte that is not part
// of valid UTF-8 becomes \ufffd.
// Bytes copied as they are: printable ASCII but the quote, the backslash and < > &.
constexpr bool isPlain(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

void appendQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        // A run of plain bytes in one append: most texts are nothing else.
        std::size_t plain = i;
        while (plain < s.size() && isPlain(static_cast<unsigned char>(s[plain])))
            ++plain;
        if (plain > i) {
            out.append(s.data() + i, plain - i);
            i = plain;
            continue;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '<':
                case '>':
                case '&':
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                    break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out += kHex[c >> 4];
                        out += kHex[c & 0xF];
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            ++i;
            continue;
        }
        const std::size_t n = ValidUTF8Length(s, i);
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        const std::string_view rune = s.substr(i, n);
        if (rune == "\xE2\x80\xA8") {
            out += "\\u2028";
        } else if (rune == "\xE2\x80\xA9") {
            out += "\\u2029";
        } else {
            out += rune;
        }
        i += n;
    }
    out += '"';
}

// Writes the two-space layout: every member and element on a line of its own, "[]" and "{}"
// for empty containers, no final newline.
class Encoder {
  public:
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    void key(std::string_view name) {
        newItem();
        appendQuoted(out_, name);
        out_ += ": ";
        afterKey_ = true;
    }
    void text(std::string_view s) {
        beforeValue();
        appendQuoted(out_, s);
    }
    void boolean(bool b) {
        beforeValue();
        out_ += b ? "true" : "false";
    }
    void null() {
        beforeValue();
        out_ += "null";
    }
    void instant(const Instant& t) {
        auto text3339 = FormatRFC3339(t);
        if (!text3339.ok() && error_.empty())
            error_ = text3339.error;
        text(text3339.value);
    }

    // An element already encoded at this depth: `size` bytes at `offset` of an earlier file.
    // Right after another such element that ended where the separator before this one
    // began there, the separator there is the same as the one here, and the range grows to
    // take both.
    void copied(std::size_t offset, std::size_t size) {
        const std::size_t freshBefore = out_.size();
        beforeValue();
        const std::size_t separator = out_.size() - freshBefore;
        const bool joins = !parts_.empty() && parts_.back().copied && freshStart_ == freshBefore &&
                           parts_.back().offset + parts_.back().size + separator == offset;
        if (joins) {
            out_.resize(freshBefore);
            parts_.back().size += separator + size;
            copiedSize_ += separator + size;
        } else {
            endFresh();
            parts_.push_back({true, offset, size});
            copiedSize_ += size;
        }
        freshStart_ = out_.size();
    }
    // Where the next value will start: after the separator and indentation beforeValue writes.
    std::size_t size() const { return out_.size() + copiedSize_; }
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

    const std::string& error() const { return error_; }
    EncodedParts take() {
        endFresh();
        EncodedParts encoded{std::move(out_), std::move(parts_), 0};
        encoded.size = encoded.fresh.size() + copiedSize_;
        return encoded;
    }

  private:
    void beforeValue() {
        if (afterKey_) {
            afterKey_ = false;
        } else if (!hasItems_.empty()) {
            newItem();
        }
    }
    void newItem() {
        out_ += hasItems_.back() ? ",\n" : "\n";
        hasItems_.back() = true;
        out_.append(2 * hasItems_.size(), ' ');
    }
    void open(char bracket) {
        beforeValue();
        out_ += bracket;
        hasItems_.push_back(false);
    }
    void close(char bracket) {
        const bool hadItems = hasItems_.back();
        hasItems_.pop_back();
        if (hadItems) {
            out_ += '\n';
            out_.append(2 * hasItems_.size(), ' ');
        }
        out_ += bracket;
    }

    // The fresh bytes since the last copied range end the parts so far.
    void endFresh() {
        if (out_.size() > freshStart_)
            parts_.push_back({false, freshStart_, out_.size() - freshStart_});
        freshStart_ = out_.size();
    }

    std::string out_;  // the bytes encoded here; copied ranges are only noted in parts_
    std::vector<EncodedParts::Part> parts_;
    std::size_t freshStart_ = 0;  // of the fresh bytes not yet in parts_
    std::size_t copiedSize_ = 0;
    std::string error_;
    std::vector<bool> hasItems_;  // one entry per open object or array
    bool afterKey_ = false;
};

void encodeActivity(Encoder& e, const Activity& a) {
    e.beginObject();
    e.key("external_id");
    e.text(a.ExternalID);
    e.key("file_path");
    e.text(a.FilePath);
    e.key("start_time");
    e.instant(a.StartTime);
    e.key("status");
    e.text(a.Status.str());
    if (!a.RemoteID.empty()) {
        e.key("remote_id");
        e.text(a.RemoteID);
    }
    if (!a.Error.empty()) {
        e.key("error");
        e.text(a.Error.str());
    }
    e.key("uploaded_at");
    e.instant(a.UploadedAt);
    e.endObject();
}

// ---------------------------------------------------------------------------------------------
// Reading

// The field name a key in the file stands for: keys match without regard to letter case,
// including the few non-ASCII letters whose case partner is an ASCII letter (the Kelvin
// sign, long s, and the dotted and dotless i). Other non-ASCII text matches nothing.
std::optional<std::string> foldKey(std::string_view key) {
    std::string folded;
    folded.reserve(key.size());
    for (std::size_t i = 0; i < key.size();) {
        const auto c = static_cast<unsigned char>(key[i]);
        if (c < 0x80) {
            folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            ++i;
            continue;
        }
        const std::string_view rest = key.substr(i);
        if (rest.starts_with("\xE2\x84\xAA")) {  // U+212A KELVIN SIGN
            folded += 'k';
            i += 3;
        } else if (rest.starts_with("\xC5\xBF")) {  // U+017F LATIN SMALL LETTER LONG S
            folded += 's';
            i += 2;
        } else if (rest.starts_with("\xC4\xB0") || rest.starts_with("\xC4\xB1")) {  // İ ı
            folded += 'i';
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return folded;
}

// Each reader takes the value at the cursor. A value of the expected kind is stored; null
// leaves the field as it is; a value of another kind is skipped and the field kept.

template <class Text>
void readText(JSONReader& r, Text& field) {
    if (r.Peek() == JSONReader::Kind::String) {
        field = r.ReadString();
    } else {
        r.SkipValue();
    }
}

void readBool(JSONReader& r, bool& field) {
    const auto kind = r.Peek();
    if (kind == JSONReader::Kind::True || kind == JSONReader::Kind::False) {
        field = kind == JSONReader::Kind::True;
    }
    r.SkipValue();
}

void readInstant(JSONReader& r, Instant& field) {
    if (r.Peek() != JSONReader::Kind::String) {
        r.SkipValue();
        return;
    }
    // Text that is not an RFC 3339 instant leaves the field as it is; the rest still loads.
    // Read into one buffer kept for the purpose: an instant's text is longer than a short
    // string holds in place, and a text made and dropped for each would leave the memory
    // between the rides' own texts full of holes.
    thread_local std::string text;
    r.ReadStringInto(text);
    if (auto t = ParseRFC3339(text))
        field = *t;
}

// Calls onMember(foldedKey) with the cursor on each member's value of the object at the
// cursor; onMember must consume the value. Keys that fold to nothing known still reach
// onMember as an empty name so the value is skipped there.
template <class OnMember>
void readObject(JSONReader& r, OnMember onMember) {
    if (r.Peek() != JSONReader::Kind::Object) {
        r.SkipValue();
        return;
    }
    r.BeginObject();
    while (auto key = r.NextKey()) {
        onMember(foldKey(*key).value_or(std::string()));
    }
}

void readActivity(JSONReader& r, Activity& a) {
    readObject(r, [&](const std::string& key) {
        if (key == "external_id")
            return readText(r, a.ExternalID);
        if (key == "file_path")
            return readText(r, a.FilePath);
        if (key == "start_time")
            return readInstant(r, a.StartTime);
        if (key == "status")
            return readText(r, a.Status);
        if (key == "remote_id")
            return readText(r, a.RemoteID);
        if (key == "error")
            return readText(r, a.Error);
        if (key == "uploaded_at")
            return readInstant(r, a.UploadedAt);
        r.SkipValue();
    });
}

// An array is read into the list in place: element i decodes over the activity already at
// index i (so a repeated "activities" key refines the earlier list), and the list ends up
// exactly as long as the array. null removes the list.
void readActivities(JSONReader& r, Config& cfg) {
    const auto kind = r.Peek();
    if (kind == JSONReader::Kind::Null) {
        r.SkipValue();
        cfg.Activities.clear();
        cfg.ActivitiesListed = false;
        return;
    }
    if (kind != JSONReader::Kind::Array) {
        r.SkipValue();
        return;
    }
    r.BeginArray();
    std::size_t count = 0;
    while (r.NextElement()) {
        if (count == cfg.Activities.size())
            cfg.Activities.emplace_back();
        readActivity(r, cfg.Activities[count]);
        ++count;
    }
    cfg.Activities.resize(count);
    cfg.ActivitiesListed = true;
}

// The token as the file holds it: Base64 of sealed bytes when it unseals, else the token
// itself (a file from before sealing). A value in the form of sealed bytes that does not open
// here (another computer, a lost key, a locked keyring) is no token: sending it would only be
// refused. A token holding control characters could not be sent in a header either.
std::string unsealToken(const std::string& stored, const platform::Sealer& sealer,
                        TokenTrouble* trouble) {
    if (stored.empty())
        return stored;
    std::string token = stored;
    auto sealed = Base64Decode(stored);
    if (sealed && sealer.LooksSealed(*sealed)) {
        auto clear = sealer.Unseal(*sealed);
        if (!clear.ok()) {
            if (trouble)
                trouble->unopened = stored;
            return {};
        }
        token = std::move(clear.value);
    }
    if (platform::HasControlCharacter(token)) {
        if (trouble)
            trouble->unusable = true;
        return {};
    }
    return token;
}

}  // namespace

namespace {

// What an encoding may copy from an earlier one.
struct Reuse {
    const ActivitySpans* beforeSpans = nullptr;
    const std::vector<bool>* unchanged = nullptr;

    std::optional<ActivitySpans::Span> at(std::size_t position) const {
        if (beforeSpans == nullptr || position >= unchanged->size() || !(*unchanged)[position] ||
            position >= beforeSpans->spans.size())
            return std::nullopt;
        return beforeSpans->spans[position];
    }
};

Result<EncodedParts> encode(const Config& cfg, const platform::Sealer& sealer,
                            std::string_view keptToken, const Reuse& reuse, ActivitySpans* spans) {
    std::string token(keptToken);
    if (!cfg.Token.empty()) {
        auto sealed = sealer.Seal(cfg.Token);
        if (!sealed.ok())
            return Result<EncodedParts>::failure("seal token: " + sealed.error);
        token = Base64Encode(sealed.value);
    }

    Encoder e;
    e.beginObject();
    e.key("email");
    e.text(cfg.Email);
    e.key("token");
    e.text(token);
    e.key("tp_user_id");
    e.text(cfg.TPUserID);
    if (!cfg.TPVirtualDir.empty()) {
        e.key("tp_virtual_dir");
        e.text(cfg.TPVirtualDir);
    }
    e.key("latest_uploaded");
    e.instant(cfg.LatestUploaded);
    e.key("initialized");
    e.boolean(cfg.Initialized);
    e.key("start_on_login");
    e.boolean(cfg.StartOnLogin);
    e.key("activities");
    if (spans != nullptr)
        spans->spans.assign(cfg.Activities.size(), {});
    if (cfg.Activities.empty() && !cfg.ActivitiesListed) {
        e.null();
    } else {
        e.beginArray();
        for (std::size_t at = 0; at < cfg.Activities.size(); ++at) {
            // Every element starts with the same separator and indentation: the span starts
            // after them, so it reads the same wherever the activity stands.
            const std::size_t start = e.size() + (at == 0 ? 1 : 2) + 4;
            if (auto copied = reuse.at(at))
                e.copied(copied->offset, copied->size);
            else
                encodeActivity(e, cfg.Activities[at]);
            if (spans != nullptr)
                spans->spans[at] = {static_cast<std::uint32_t>(start),
                                    static_cast<std::uint32_t>(e.size() - start)};
        }
        e.endArray();
    }
    e.endObject();

    if (!e.error().empty())
        return Result<EncodedParts>::failure(e.error());
    return Result<EncodedParts>::success(e.take());
}

}  // namespace

Result<std::string> EncodeConfig(const Config& cfg, const platform::Sealer& sealer,
                                 std::string_view keptToken) {
    auto encoded = encode(cfg, sealer, keptToken, {}, nullptr);
    if (!encoded.ok())
        return Result<std::string>::failure(std::move(encoded.error));
    return Result<std::string>::success(std::move(encoded.value.fresh));  // nothing copied
}

Result<EncodedParts> EncodeConfigAfter(const Config& cfg, const platform::Sealer& sealer,
                                       std::string_view keptToken, const ActivitySpans& beforeSpans,
                                       const std::vector<bool>& unchanged, ActivitySpans& spans) {
    return encode(cfg, sealer, keptToken, {&beforeSpans, &unchanged}, &spans);
}

bool IsReadableConfig(std::string_view bytes) {
    const auto start = bytes.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return true;
    return IsValidJSON(bytes) && (bytes[start] == '{' || bytes[start] == 'n');
}

std::string ConfigFault(std::string_view bytes) {
    const auto start = bytes.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return {};  // an empty file: nothing stored yet
    // One syntax check for a sound file: text valid within the format's nesting is valid at
    // any depth.
    if (!IsValidJSON(bytes, kMaxNesting)) {
        return IsReadableConfig(bytes) ? "it is nested deeper than a state file"
                                       : "it does not hold a state file";
    }
    if (bytes[start] != '{' && bytes[start] != 'n')
        return "it does not hold a state file";
    // The longest activity list, counted without reading an activity: the one read is the
    // last (readActivities), and each may be.
    JSONReader r(bytes);
    if (r.Peek() != JSONReader::Kind::Object)
        return {};
    std::size_t longest = 0;
    readObject(r, [&](const std::string& key) {
        if (key != "activities" || r.Peek() != JSONReader::Kind::Array)
            return r.SkipValue();
        r.BeginArray();
        std::size_t count = 0;
        while (r.NextElement()) {
            r.SkipValue();
            ++count;
        }
        longest = std::max(longest, count);
    });
    if (longest > kMaxActivities)
        return fmt::format("it holds more than {} activities", kMaxActivities);
    return {};
}

Config DecodeConfig(std::string_view bytes, const platform::Sealer& sealer, TokenTrouble* trouble) {
    // Nothing is taken from input that is not valid JSON as a whole.
    if (!IsValidJSON(bytes))
        return Config{};
    return DecodeFaultlessConfig(bytes, sealer, trouble);
}

Config DecodeFaultlessConfig(std::string_view bytes, const platform::Sealer& sealer,
                             TokenTrouble* trouble) {
    Config cfg;
    JSONReader r(bytes);
    std::string storedToken;
    readObject(r, [&](const std::string& key) {
        if (key == "email")
            return readText(r, cfg.Email);
        if (key == "token")
            return readText(r, storedToken);
        if (key == "tp_user_id")
            return readText(r, cfg.TPUserID);
        if (key == "tp_virtual_dir")
            return readText(r, cfg.TPVirtualDir);
        if (key == "latest_uploaded")
            return readInstant(r, cfg.LatestUploaded);
        if (key == "initialized")
            return readBool(r, cfg.Initialized);
        if (key == "start_on_login")
            return readBool(r, cfg.StartOnLogin);
        if (key == "activities")
            return readActivities(r, cfg);
        r.SkipValue();
    });
    cfg.Token = unsealToken(storedToken, sealer, trouble);
    return cfg;
}

}  // namespace zorvelin::state
