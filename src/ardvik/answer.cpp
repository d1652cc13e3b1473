/*
 * Turns an exchange's status and body into a token, an activity record or an error text with a
 * kind. The status is judged first: a refusal becomes text through RefusalText and, for uploads
 * and look-ups, a kind through KindOfStatus. A success goes to Decode, which runs a RecordReader
 * over the JSON and writes straight into the caller's strings. An upload tolerates a success body
 * it cannot use, while a look-up turns the same body into Unclear. The functions share no mutable
 * state, so each call depends on its arguments alone.
 */
#include "ardvik/answer.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace zorvelin::ardvik {
namespace {

using json = nlohmann::json;

// One string field of a record and the JSON key it is read from.
struct Field {
    // Both members are borrowed: the key's characters and the target string must outlive the
    // Decode call that uses them.
    std::string_view key;
    std::string* target;
};

// Folds ASCII letters only, without the locale: "ID" and "Id" match "id", while bytes outside A to
// Z must be equal as they stand.
bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Walks the document as a stream of events so that keys are seen in document order (a
// repeated key: the last one wins) and nothing nested is ever built.
class RecordReader : public nlohmann::json_sax<json> {
  public:
    RecordReader(Field* fields, std::size_t count) : fields_(fields), count_(count) {}

    std::string typeError;    // the first value of the wrong type
    std::string syntaxError;  // the JSON reader's own text

    // The scalar events all end in value(). The kind word is more than message text there: "null"
    // is compared to tell a harmless null from a wrong type.
    bool null() override { return value(nullptr, "null"); }
    bool boolean(bool) override { return value(nullptr, "a boolean"); }
    bool number_integer(number_integer_t) override { return value(nullptr, "a number"); }
    bool number_unsigned(number_unsigned_t) override { return value(nullptr, "a number"); }
    bool number_float(number_float_t, const string_t&) override {
        return value(nullptr, "a number");
    }
    bool string(string_t& text) override { return value(&text, "text"); }
    bool binary(binary_t&) override { return value(nullptr, "binary"); }

    // value() runs before the depth grows, so the object counts as the value of the key that holds
    // it. In {"id":{"name":"x"}} the "id" is reported as an object, and the inner "name", seen at
    // depth 2, is ignored.
    bool start_object(std::size_t) override {
        if (depth_ == 1)
            value(nullptr, "an object");
        ++depth_;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    // Depth 0 is included here, unlike for objects, because a top-level array is itself the wrong
    // kind of document. Records inside it have their keys at depth 2, so nothing is decoded from
    // them.
    bool start_array(std::size_t) override {
        if (depth_ <= 1)
            value(nullptr, "an array");
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    // Clearing pending_ first makes the value of an unknown key pass unnoticed. pendingKey_ keeps
    // the document's own spelling for the error text.
    bool key(string_t& key) override {
        if (depth_ == 1) {
            pending_ = nullptr;
            pendingKey_ = key;
            for (std::size_t i = 0; i < count_; ++i) {
                if (SameKey(key, fields_[i].key))
                    pending_ = &fields_[i];
            }
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& error) override {
        syntaxError = error.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (auto tag = syntaxError.find("] ");
            !syntaxError.empty() && syntaxError[0] == '[' && tag != std::string::npos) {
            syntaxError.erase(0, tag + 2);
        }
        syntaxError = "json: " + syntaxError;
        // Returning false makes sax_parse stop and report failure.
        return false;
    }

  private:
    // A value seen at the current depth; `text` is set for a string. Returns true to go on.
    bool value(string_t* text, const char* kind) {
        // A wrong type is noted but does not stop the parse: {"id":5,"name":"Ride"} reports "id"
        // and still stores "Ride". A null uses up the key without touching its target, so
        // {"id":"a","id":null} keeps "a".
        if (depth_ == 0) {
            // The whole document: only an object (or null, which leaves the record alone).
            if (text != nullptr || std::string_view(kind) != "null") {
                note(std::string("the answer is ") + kind + " where an object was expected");
            }
        } else if (depth_ == 1 && pending_ != nullptr) {
            if (text != nullptr) {
                *pending_->target = std::move(*text);
            } else if (std::string_view(kind) != "null") {
                note("\"" + pendingKey_ + "\" is " + kind + ", not text");
            }
            pending_ = nullptr;
        }
        return true;
    }
    void note(std::string message) {
        if (typeError.empty())
            typeError = "json: " + std::move(message);
    }

    Field* fields_;
    std::size_t count_;
    // 0 outside the document, 1 directly inside the outermost object or array, more when nested.
    int depth_ = 0;
    // Points into fields_ from a matching key until its value arrives; null while no wanted value
    // is due.
    Field* pending_ = nullptr;
    std::string pendingKey_;
};

// Decodes `body` into `fields`. A syntax error anywhere decodes nothing at all.
std::string Decode(std::string_view body, Field* fields, std::size_t count) {
    // The reader overwrites targets while it parses, and a syntax error may come after that, so
    // the old values are kept for putting back.
    std::vector<std::string> before;
    for (std::size_t i = 0; i < count; ++i)
        before.push_back(*fields[i].target);
    RecordReader reader(fields, count);
    bool ok = false;
    try {
        // The parser also rejects an empty body and anything but white space after the document:
        // {"id":"a"} x stores "a" for a moment, then fails and is rolled back.
        ok = json::sax_parse(body.begin(), body.end(), &reader);
    } catch (const std::exception& e) {  // the reader reports errors itself; belt and braces
        reader.syntaxError = std::string("json: ") + e.what();
    }
    if (!ok || !reader.syntaxError.empty()) {
        for (std::size_t i = 0; i < count; ++i)
            *fields[i].target = std::move(before[i]);
        return reader.syntaxError.empty() ? "json: invalid answer" : reader.syntaxError;
    }
    // Fields that did decode stay written even when this text is not empty.
    return reader.typeError;
}

// A valid UTF-8 sequence at the start of `text` that Unicode counts as white space: its
// length, or 0.
std::size_t UnicodeSpaceAt(std::string_view text) {
    static constexpr std::array<std::string_view, 17> spaces = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
        "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
        "\xE2\x80\xA9", "\xE2\x80\xAF"};
    static constexpr std::array<std::string_view, 2> more = {"\xE2\x81\x9F", "\xE3\x80\x80"};
    for (auto s : spaces) {
        // substr shortens itself to what is left, so a text shorter than the sequence compares
        // unequal instead of being read past its end.
        if (text.substr(0, s.size()) == s)
            return s.size();
    }
    for (auto s : more) {
        if (text.substr(0, s.size()) == s)
            return s.size();
    }
    return 0;
}

// Tries the last two bytes, then the last three, the lengths the sequences have. The match must
// fill the whole tail: in C2 A0 41 the last three bytes begin with a space of two, but the text
// ends in a letter.
std::size_t UnicodeSpaceBefore(std::string_view text) {
    for (std::size_t n = 2; n <= 3 && n <= text.size(); ++n) {
        if (UnicodeSpaceAt(text.substr(text.size() - n)) == n)
            return n;
    }
    return 0;
}

// An HTTP date in its one current form, "Sun, 06 Nov 1994 08:49:37 GMT" (RFC 9110).
std::optional<std::chrono::system_clock::time_point> ParseHTTPDate(std::string_view text) {
    static constexpr std::array<std::string_view, 12> months = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // "Www, DD Mmm YYYY HH:MM:SS GMT": 29 characters.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
        return {};
    }
    // Takes exactly `digits` decimal digits, so a sign or blank gives nothing. With at most four
    // digits the int cannot overflow.
    auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
        int n = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return {};
            n = n * 10 + (text[i] - '0');
        }
        return n;
    };
    auto month = std::find(months.begin(), months.end(), text.substr(8, 3));
    auto day = number(5, 2), year = number(12, 4);
    auto hour = number(17, 2), minute = number(20, 2), second = number(23, 2);
    // Second 60 is let through for a leap second; the sum below carries it over, so 23:59:60
    // becomes 00:00:00 of the next day.
    if (month == months.end() || !day || !year || !hour || !minute || !second || *hour > 23 ||
        *minute > 59 || *second > 60) {
        return {};
    }
    const std::chrono::year_month_day date{
        std::chrono::year(*year),
        std::chrono::month(static_cast<unsigned>(month - months.begin() + 1)),
        std::chrono::day(static_cast<unsigned>(*day))};
    // Catches days the month does not have, such as 00 or 30 Feb, before the conversion to a day
    // count.
    if (!date.ok())
        return {};
    return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
           std::chrono::seconds(*second);
}

bool AsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool IsSuccess(long status) {
    return status >= 200 && status <= 299;
}

// Whatever has no kind of its own is Refused: 400 and 403, but also redirects and numbers outside
// the usual ranges.
ErrorKind KindOfStatus(long status) {
    if (IsSuccess(status))
        return ErrorKind::None;
    if (status == 401)
        return ErrorKind::Unauthorized;
    if (status == 404)
        return ErrorKind::NotFound;
    if (status == 408 || status == 429)
        return ErrorKind::TryLater;
    if (status >= 500 && status <= 599)
        return ErrorKind::ServerError;
    return ErrorKind::Refused;
}

bool UsableRemoteID(std::string_view id) {
    if (id.empty() || id.size() > kMaxRemoteIDBytes)
        return false;
    return std::none_of(id.begin(), id.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; as unsigned, UTF-8 text in an ID is accepted.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view value,
                                                    std::chrono::system_clock::time_point now) {
    value = TrimSpace(value);
    if (value.empty())
        return {};
    // An empty value would pass this test, which is why it was turned away above. "-5" fails it
    // and then fails as a date.
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        constexpr std::int64_t kLongest = 10LL * 365 * 24 * 3600;  // more is as good as never
        std::int64_t seconds = 0;
        for (char c : value) {
            // Capping at every digit, not at the end, keeps the product near 3.2 billion at most,
            // so a value of any length cannot overflow.
            seconds = std::min(seconds * 10 + (c - '0'), kLongest);
        }
        return std::chrono::seconds(seconds);
    }
    auto date = ParseHTTPDate(value);
    if (!date)
        return {};
    // Rounds up so the wait never ends before the date: 1.2 seconds become 2. A past date gives a
    // negative wait, raised to zero below.
    auto wait = std::chrono::ceil<std::chrono::seconds>(*date - now);
    return std::max(wait, std::chrono::seconds(0));
}

// The body is preferred even when it arrived incomplete; the reason in `unread` is then left out.
// A body of white space alone counts as empty.
std::string RefusalText(const Answer& answer) {
    std::string text = ErrorBody(answer.body);
    if (!text.empty())
        return text;
    if (!answer.unread.empty()) {
        return "the service answered HTTP status " + std::to_string(answer.status) +
               ", and its answer could not be read: " + answer.unread;
    }
    return "the service answered HTTP status " + std::to_string(answer.status) + " with no message";
}

// One character goes per round, so ASCII and Unicode spaces may be mixed. The result is a view
// into the caller's text and lasts no longer than it.
std::string_view TrimSpace(std::string_view text) {
    for (;;) {
        if (!text.empty() && AsciiSpace(text.front())) {
            text.remove_prefix(1);
        } else if (auto n = UnicodeSpaceAt(text)) {
            text.remove_prefix(n);
        } else {
            break;
        }
    }
    for (;;) {
        if (!text.empty() && AsciiSpace(text.back())) {
            text.remove_suffix(1);
        } else if (auto n = UnicodeSpaceBefore(text)) {
            text.remove_suffix(n);
        } else {
            break;
        }
    }
    return text;
}

std::string DecodeToken(std::string_view body, std::string& token) {
    Field fields[] = {{"token", &token}};
    return Decode(body, fields, 1);
}

std::string DecodeActivity(std::string_view body, Activity& activity) {
    Field fields[] = {{"id", &activity.ID}, {"name", &activity.Name}};
    return Decode(body, fields, 2);
}

std::string CutText(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return std::string(text);
    // Cut where no UTF-8 sequence is split: never just before a continuation byte.
    std::size_t cut = maxBytes;
    // text[cut] exists because the text is longer than maxBytes. With maxBytes 2, "aé" (3 bytes)
    // has a continuation byte at 2, so the cut moves to 1 and gives "a…". The mark comes on top of
    // the limit, adding 3 bytes.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text.substr(0, cut)) + "\xE2\x80\xA6";  // …
}

std::string ErrorBody(std::string_view body) {
    // Trimming first keeps leading blanks from using up the limit.
    return CutText(TrimSpace(body), kMaxErrorBodyBytes);
}

std::string JSONAnswer(const Answer& answer, std::string* token) {
    if (!IsSuccess(answer.status)) {
        return "api error: " + RefusalText(answer);
    }
    // Without a wanted token the body does not matter, not even an unreadable one. A bodiless
    // success leaves the token as it was.
    if (token == nullptr || (answer.body.empty() && answer.unread.empty()))
        return {};
    if (!answer.unread.empty())
        return "api error: the service's answer could not be read: " + answer.unread;
    return DecodeToken(answer.body, *token);
}

Outcome<Activity> UploadAnswer(const Answer& answer) {
    if (!IsSuccess(answer.status)) {
        return Outcome<Activity>::failure("upload failed: " + RefusalText(answer),
                                          KindOfStatus(answer.status), answer.status,
                                          answer.retryAfter);
    }
    Activity activity;
    // The upload itself succeeded; an answer we cannot read only means no remote ID yet.
    if (answer.unread.empty() && !answer.body.empty())
        (void)DecodeActivity(answer.body, activity);
    // An unusable ID is dropped whole, since a shortened one would no longer be the service's ID.
    if (!UsableRemoteID(activity.ID))
        activity.ID.clear();
    activity.Name = CutText(activity.Name, kMaxNameBytes);
    return {Result<Activity>::success(std::move(activity)), ErrorKind::None, answer.status};
}

Outcome<Activity> LookupAnswer(const Answer& answer, std::string_view externalID) {
    if (!IsSuccess(answer.status)) {
        return Outcome<Activity>::failure("get activity failed: " + RefusalText(answer),
                                          KindOfStatus(answer.status), answer.status,
                                          answer.retryAfter);
    }
    // The service answered, but with nothing that says whether it holds the ride.
    auto unclear = [&](const std::string& why) {
        return Outcome<Activity>::failure("get activity failed: " + why, ErrorKind::Unclear,
                                          answer.status);
    };
    if (!answer.unread.empty())
        return unclear("the answer could not be read: " + answer.unread);
    Activity activity;
    // The external ID under the name the upload gives it, or the shorter one.
    std::string named, namedShort;
    Field fields[] = {{"id", &activity.ID},
                      {"name", &activity.Name},
                      {"external_activity_id", &named},
                      {"external_id", &namedShort}};
    // Stricter than the upload: a type error in any of the four fields makes the answer unclear,
    // even when the ID was decoded.
    if (auto error = Decode(answer.body, fields, 4); !error.empty())
        return unclear(error);
    // Only a record with the service's ID is a ride it holds; one that names another ride
    // (a cache, a proxy) says nothing about this one.
    if (activity.ID.empty())
        return unclear("the answer names no activity");
    if (!UsableRemoteID(activity.ID))
        return unclear("the answer's activity ID is not one the program can keep");
    // A name the record leaves out stays empty and is no objection, so a record with neither is
    // accepted. One that is present must equal externalID byte for byte, and both are checked.
    for (const std::string* other : {&named, &namedShort}) {
        if (!other->empty() && *other != externalID)
            return unclear("the answer names another activity (" + CutText(*other, 256) + ")");
    }
    activity.Name = CutText(activity.Name, kMaxNameBytes);
    return {Result<Activity>::success(std::move(activity)), ErrorKind::None, answer.status};
}

}  // namespace zorvelin::ardvik
