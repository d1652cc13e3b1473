// The pieces of the wire format that need no network: path escaping, the upload's file
// name and boundary, trimming and the decoding of the service's records.
#include <gtest/gtest.h>

#include <regex>

#include "ardvik/answer.hpp"
#include "ardvik/multipart.hpp"
#include "ardvik/path_escape.hpp"
#include "ardvik/redirect.hpp"

namespace zorvelin::ardvik {
namespace {

// Calls the client's helper functions directly with literal input and compares what they return,
// so no server or socket is involved. Most tests walk a local table with EXPECT macros: a failing
// row is reported with its input or label and the rows after it still run. The later tests build
// an Answer by hand (status, body, a reason why the body could not be read) and check how it is
// turned into a record, an error text and an ErrorKind. No test leaves state for another, so their
// order is free.
TEST(PathEscape, KeepsOnlyTheListedCharacters) {
    // Escaping goes byte by byte with upper-case hex: the two bytes of é become %C3%A9. A slash
    // has to become %2F, or "ride 1/2" would add a path segment. The percent sign is escaped as
    // well, so text that is already escaped would be escaped twice.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"ride 1/2", "ride%201%2F2"},
        {"a+b:c", "a+b:c"},
        {"AZaz09-._~$&+:=@", "AZaz09-._~$&+:=@"},
        {";,?#%", "%3B%2C%3F%23%25"},
        {"!'()*\"\\", "%21%27%28%29%2A%22%5C"},
        {"\xC3\xA9\x01\x7F\xFF", "%C3%A9%01%7F%FF"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapePathSegment(c.in), c.out) << c.in;
}

// Slash, backslash and a drive colon all end a directory part, whatever system the test runs on,
// because a path may come from either kind. Trailing separators go first, so "/tmp/ride.fit/"
// gives "ride.fit" and not an empty name.
TEST(Multipart, FileNameIsTheLastElementOfThePath) {
    struct Case {
        std::string path, name;
    } cases[] = {
        {"D:\\rides\\1234\\ride.fit", "ride.fit"},
        {"/home/rider/TPVirtual/1/FITFiles/ride.fit", "ride.fit"},
        {"C:ride.fit", "ride.fit"},
        {"ride.fit", "ride.fit"},
        {"a/b\\c.fit", "c.fit"},
        {"/tmp/ride.fit/", "ride.fit"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UploadFileName(c.path), c.name) << c.path;
}

TEST(Multipart, QuotedParameterEscapesQuotesAndBreaksLines) {
    EXPECT_EQ(QuoteParameter("a\"b\\c.fit"), "a\\\"b\\\\c.fit");
    // Encoding CR and LF keeps a file name inside its quoted parameter; a raw line break would end
    // the header line and start a new one.
    EXPECT_EQ(QuoteParameter("ride\r\nX-Injected: 1"), "ride%0D%0AX-Injected: 1");
    // A percent sign is left alone, so the encoding cannot be undone: a typed "%0A" and a real
    // line feed come out the same.
    EXPECT_EQ(QuoteParameter("plain %0A stays"), "plain %0A stays");
}

TEST(Multipart, BoundaryIsFreshLowerCaseHex) {
    auto a = NewBoundary();
    auto b = NewBoundary();
    ASSERT_TRUE(a.ok()) << a.error;
    ASSERT_TRUE(b.ok()) << b.error;
    // regex_match has to cover the whole string, so this also pins the length: 60 hex digits,
    // which is 240 bits and within the 70 characters MIME allows for a boundary.
    EXPECT_TRUE(std::regex_match(a.value, std::regex("[0-9a-f]{60}"))) << a.value;
    EXPECT_NE(a.value, b.value);
}

TEST(Answer, TrimsAsciiAndUnicodeSpace) {
    EXPECT_EQ(TrimSpace("  not found\n"), "not found");
    // C2 A0 is the no-break space in UTF-8. The space between x and y stays, since trimming works
    // at the ends alone.
    EXPECT_EQ(TrimSpace("\t\r\v\f x y \xC2\xA0"), "x y");
    // E3 80 80 is the ideographic space and E2 80 A8 the line separator, so trimming has to
    // recognise whole multi-byte sequences from the front and from the back.
    EXPECT_EQ(TrimSpace("\xE3\x80\x80x\xE2\x80\xA8"), "x");
    EXPECT_EQ(TrimSpace("x\xC2"), "x\xC2");  // a broken sequence is not space
    EXPECT_EQ(TrimSpace(" \n "), "");
}

TEST(Answer, DecodesRecordsLikeTheService) {
    // Keys match in any letter case and at the top level alone. Two kinds of failure differ: a
    // value of the wrong type reports an error but keeps the other fields, while text that is not
    // valid JSON, including bad UTF-8, leaves both fields empty. A null value or a null record is
    // no error and gives empty fields.
    struct Case {
        std::string body, id, name;
        bool error;
    } cases[] = {
        {R"({"id":"a1","name":"Ride"})", "a1", "Ride", false},
        {R"({"Id":"a1","NAME":"Ride","extra":[1,{"id":"x"}]})", "a1", "Ride", false},
        {R"({"id":"a","ID":"b"})", "b", "", false},  // the last of a repeated key wins
        {R"({"nested":{"id":"n"},"id":"a"})", "a", "", false},
        {R"({"id":null,"name":"R"})", "", "R", false},
        {"null", "", "", false},
        {" {} \n", "", "", false},
        {R"({"id":123,"name":"R"})", "", "R", true},  // a wrong type leaves the rest decoded
        {R"({"name":"R","id":{"v":"1"}})", "", "R", true},
        {R"({"id":true})", "", "", true},
        {"[]", "", "", true},
        {R"("text")", "", "", true},
        {"", "", "", true},
        {R"({"id":"a1","name":)", "", "", true},  // not JSON: nothing decodes
        {R"({"id":"a1"} x)", "", "", true},
        {"{\"id\":\"\xFF\"}", "", "", true},
    };
    for (const auto& c : cases) {
        // Each row starts from an empty record; otherwise a row that expects empty fields could
        // see values decoded for the row before.
        Activity activity;
        std::string error = DecodeActivity(c.body, activity);
        EXPECT_EQ(activity.ID, c.id) << c.body;
        EXPECT_EQ(activity.Name, c.name) << c.body;
        EXPECT_EQ(!error.empty(), c.error) << c.body << " -> " << error;
        // Just the prefix is fixed, not the parser's wording. The look-up test below relies on the
        // same "json: " inside its own messages.
        if (c.error) {
            EXPECT_EQ(error.rfind("json: ", 0), 0u) << error;
        }
    }
}

// A look-up finds a ride only when the answer names an activity with the service's ID, and
// not another ride's; only a 404 says it is not there. Anything else proves nothing either
// way (Unclear): the ride is neither sent nor recorded as uploaded on it.
TEST(Answer, LookUpFindsOnlyANamedActivityOfThatRide) {
    struct Case {
        long status;
        std::string body;
        std::string id;     // of a found record; empty when not found
        std::string error;  // when not found
        // Rows that stop after four values get Unclear, the outcome for a 200 that proves nothing;
        // found rows therefore have to spell out None.
        ErrorKind kind = ErrorKind::Unclear;
        // Why the body could not be read in full; empty when it was. It outranks the body: the
        // "cut" row holds a complete, valid record and is still not accepted.
        std::string unread = "";
    } cases[] = {
        {200, R"({"id":"a1","name":"Ride"})", "a1", "", ErrorKind::None},
        {200, R"({"id":"a1","external_activity_id":"ride"})", "a1", "", ErrorKind::None},
        {200, R"({"id":"a1","External_ID":"ride"})", "a1", "", ErrorKind::None},
        {200, "{}", "", "get activity failed: the answer names no activity"},
        {200, "null", "", "get activity failed: the answer names no activity"},
        {200, R"({"id":""})", "", "get activity failed: the answer names no activity"},
        {200, R"({"id":null,"name":"Ride"})", "",
         "get activity failed: the answer names no activity"},
        {200, R"({"id":"a1","external_activity_id":"other"})", "",
         "get activity failed: the answer names another activity (other)"},
        {200, R"({"id":"a1","external_id":"Ride"})", "",
         "get activity failed: the answer names another activity (Ride)"},
        {200, "", "", "get activity failed: json: "},
        {200, R"({"id":"par)", "", "get activity failed: json: "},
        {200, "<html>ok</html>", "", "get activity failed: json: "},
        {200, R"({"id":"a1"})", "", "get activity failed: the answer could not be read: cut",
         ErrorKind::Unclear, "cut"},
        {200, R"({"id":"a\u0001"})", "",
         "get activity failed: the answer's activity ID is not one the program can keep"},
        {404, "not found", "", "get activity failed: not found", ErrorKind::NotFound},
        {403, "forbidden", "", "get activity failed: forbidden", ErrorKind::Refused},
    };
    for (const auto& c : cases) {
        // "ride" is the external ID looked for. A record that carries one under either key must
        // match it exactly, so "Ride" counts as another activity although the key itself may be in
        // any case. A record without one is accepted on its own ID.
        auto found = LookupAnswer(Answer{c.status, c.body, {}, c.unread}, "ride");
        EXPECT_EQ(found.ok(), !c.id.empty()) << c.body;
        EXPECT_EQ(found.value.ID, c.id) << c.body;
        // Compares as many characters as the row gives, so a row can stop before the parser's own
        // wording. For found rows both sides are empty, and ok() and kind do the checking.
        EXPECT_EQ(found.error.substr(0, c.error.size()), c.error) << c.body;
        EXPECT_EQ(found.kind, c.kind) << c.body;
    }
}

// What an upload's answer gives the program to keep: a usable remote ID or none, and a name
// of at most 1 KiB.
TEST(Answer, UploadKeepsOnlyWhatItCanStore) {
    struct Case {
        // A label for failure messages, used in place of the body because one body is about 4 MB
        // long.
        const char* what;
        std::string body;
        std::string unread;
        std::string id;
    } cases[] = {
        {"an ID", R"({"id":"a1"})", "", "a1"},
        {"an ID of 256 bytes", R"({"id":")" + std::string(256, 'x') + R"("})", "",
         std::string(256, 'x')},
        {"an ID of 257 bytes", R"({"id":")" + std::string(257, 'x') + R"("})", "", ""},
        {"an ID of 4,000,000 bytes", R"({"id":")" + std::string(4000000, 'x') + R"("})", "", ""},
        {"a tab in the ID", R"({"id":"a\tb"})", "", ""},
        {"a record cut short", R"({"id":"a1"})", "it was cut short", ""},
        {"an HTML page", "<html>stored</html>", "", ""},
    };
    for (const auto& c : cases) {
        auto stored = UploadAnswer(Answer{201, c.body, {}, c.unread});
        // Holds for every row: a 201 means the upload was taken, even when its body is useless. An
        // unusable ID is dropped and not shortened, since a cut ID would no longer name the
        // activity: 256 bytes are kept, 257 give none.
        EXPECT_TRUE(stored.ok()) << c.what;
        EXPECT_EQ(stored.value.ID, c.id) << c.what;
    }
    const std::string longName(5000, 'n');
    auto named = UploadAnswer(Answer{201, R"({"id":"a1","name":")" + longName + R"("})"});
    // A long name is cut and marked, unlike an ID. The three bytes of the ellipsis come on top of
    // kMaxNameBytes, so storage has to allow for them.
    EXPECT_EQ(named.value.Name, longName.substr(0, kMaxNameBytes) + "\xE2\x80\xA6");
}

TEST(Answer, RetryAfterInSecondsOrAsADate) {
    using namespace std::chrono;
    // Noon UTC on 1 March 2026, passed in so that date rows do not depend on the clock: 12:01:30
    // minus 12:00:00 gives 90 seconds.
    const auto now = sys_days(year(2026) / 3 / 1) + hours(12);
    struct Case {
        std::string value;
        // nullopt means no usable value, which differs from zero, meaning retry at once. A number
        // too big for 64 bits is held to ten 365-day years, 315,360,000 seconds. A date must be a
        // real day in the one accepted form, so 31 Feb and the older dashed form give nullopt.
        std::optional<seconds> wait;
    } cases[] = {
        {"120", seconds(120)},
        {" 0 ", seconds(0)},
        {"Sun, 01 Mar 2026 12:01:30 GMT", seconds(90)},
        {"Sun, 01 Mar 2026 11:00:00 GMT", seconds(0)},  // already past: at once
        {"99999999999999999999999", seconds(10LL * 365 * 24 * 3600)},
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"soon", std::nullopt},
        {"Sun, 01 Foo 2026 12:01:30 GMT", std::nullopt},
        {"Sun, 31 Feb 2026 12:01:30 GMT", std::nullopt},
        {"Sunday, 01-Mar-26 12:01:30 GMT", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseRetryAfter(c.value, now), c.wait) << c.value;
}

TEST(Answer, TokenKeyIgnoresLetterCase) {
    std::string token;
    EXPECT_EQ(DecodeToken(R"({"TOKEN":"x"})", token), "");
    EXPECT_EQ(token, "x");
    // An empty body with a 200 is no error here even though a token is asked for, whereas
    // DecodeActivity reports one for an empty body.
    EXPECT_EQ(JSONAnswer({200, ""}, &token), "");
    // 199 lies just below the success range, so the body is taken as the error message, trimmed
    // and prefixed.
    EXPECT_EQ(JSONAnswer({199, " early \n"}, &token), "api error: early");
}

// The redirect rules on their own: which hops keep the request what it was.
TEST(Redirect, Rules) {
    // `post` tells a POST from a GET, and `token` whether the request carries the sign-in token.
    // The order of the rules shows in the texts: https to http on the same host is refused for
    // leaving https, not for being another address.
    struct Case {
        std::string from, to;
        long status;
        bool post, token;
        std::string refusalStart;  // empty: followed
    } cases[] = {
        // Same origin: a GET follows anything, a POST only 307 and 308.
        {"https://api.x.com/a", "https://api.x.com/b", 302, false, true, ""},
        {"https://api.x.com/a", "https://API.X.COM:443/b", 301, false, true, ""},
        {"https://api.x.com/a", "https://api.x.com/b", 307, true, true, ""},
        {"https://api.x.com/a", "https://api.x.com/b", 308, true, true, ""},
        {"https://api.x.com/a", "https://api.x.com/b", 301, true, true,
         "the service redirected (301) to https://api.x.com/b, which would repeat"},
        {"https://api.x.com/a", "https://api.x.com/b", 302, true, false,
         "the service redirected (302)"},
        {"https://api.x.com/a", "https://api.x.com/b", 303, true, true,
         "the service redirected (303)"},
        // Never from https to anything else.
        {"https://api.x.com/a", "http://api.x.com/b", 307, true, true,
         "the service redirected (307) from https to http://api.x.com/b"},
        {"https://api.x.com/a", "http://api.x.com/b", 302, false, false,
         "the service redirected (302) from https"},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b", 302, false, false, ""},
        // The token stays with its origin: host, port and scheme.
        {"https://api.x.com/a", "https://evil.example/b", 302, false, true,
         "the service redirected (302) to another address, https://evil.example/b; the "
         "sign-in token is not sent there"},
        {"https://api.x.com/a", "https://api.x.com:8443/b", 307, true, true,
         "the service redirected (307) to another address"},
        {"http://127.0.0.1:1/a", "https://127.0.0.1:1/b", 307, true, true,
         "the service redirected (307) to another address"},
        {"https://api.x.com/a", "https://user@evil.example/b", 302, false, true,
         "the service redirected (302) to another address"},
        // So does a sign-in: another origin would take the e-mail address and code, and
        // answer with a token of its own.
        {"https://api.x.com/a", "https://evil.example/b", 307, true, false,
         "the service redirected (307) to another address, https://evil.example/b; the "
         "sign-in request is not sent there"},
        {"https://api.x.com/a", "https://evil.example/b", 302, false, false,
         "the service redirected (302) to another address"},
        // Only web addresses.
        {"https://api.x.com/a", "ftp://api.x.com/b", 302, false, false,
         "the service redirected (302) to an address that is not a web address"},
        {"https://api.x.com/a", "not a url", 302, false, false,
         "the service redirected (302) to an address that is not a web address"},
    };
    for (const auto& c : cases) {
        std::string refusal = RedirectRefusal(c.from, c.to, c.status, c.post, c.token);
        // An empty prefix would match any text, so a hop that must be followed is compared with ""
        // in full.
        if (c.refusalStart.empty()) {
            EXPECT_EQ(refusal, "") << c.from << " -> " << c.to;
        } else {
            EXPECT_EQ(refusal.rfind(c.refusalStart, 0), 0u)
                << c.from << " -> " << c.to << ": " << refusal;
        }
    }
    // 300 and 304 are in the 3xx range but are not treated as an order to go elsewhere, so a range
    // check on the status would not do.
    for (long status : {300L, 304L, 200L, 404L})
        EXPECT_FALSE(IsRedirect(status)) << status;
    for (long status : {301L, 302L, 303L, 307L, 308L})
        EXPECT_TRUE(IsRedirect(status)) << status;
}

TEST(Redirect, OriginOfURL) {
    EXPECT_EQ(OriginOfURL("HTTPS://Api.Example.com/x?y"),
              (URLOrigin{"https", "api.example.com", 443}));
    EXPECT_EQ(OriginOfURL("http://127.0.0.1:47815"), (URLOrigin{"http", "127.0.0.1", 47815}));
    // Colons inside the brackets belong to the IPv6 address; the port starts after the closing
    // bracket.
    EXPECT_EQ(OriginOfURL("http://[::1]:8/a"), (URLOrigin{"http", "[::1]", 8}));
    // User info before the @ is not part of the origin, so a familiar name placed there cannot
    // pass for the host.
    EXPECT_EQ(OriginOfURL("https://u:p@h.example#f"), (URLOrigin{"https", "h.example", 443}));
    // No origin comes back for a port above 65535, an empty host or a relative reference.
    EXPECT_FALSE(OriginOfURL("https://h:99999999/"));
    EXPECT_FALSE(OriginOfURL("https:///path"));
    EXPECT_FALSE(OriginOfURL("/relative"));
}

TEST(Answer, KindOfStatus) {
    // Among the 4xx rows, 408 and 429 are worth another try and 404 alone means not found; 410
    // counts as a refusal. A 302 that gets this far is a refusal too.
    struct Case {
        long status;
        ErrorKind kind;
    } cases[] = {{200, ErrorKind::None},         {299, ErrorKind::None},
                 {401, ErrorKind::Unauthorized}, {403, ErrorKind::Refused},
                 {404, ErrorKind::NotFound},     {408, ErrorKind::TryLater},
                 {410, ErrorKind::Refused},      {429, ErrorKind::TryLater},
                 {500, ErrorKind::ServerError},  {502, ErrorKind::ServerError},
                 {503, ErrorKind::ServerError},  {504, ErrorKind::ServerError},
                 {507, ErrorKind::ServerError},  {302, ErrorKind::Refused}};
    for (const auto& c : cases)
        EXPECT_EQ(KindOfStatus(c.status), c.kind) << c.status;
    // The body is trimmed before it is judged, so one of blanks alone counts as no message and the
    // status number is given instead.
    EXPECT_EQ(RefusalText({503, " \n"}), "the service answered HTTP status 503 with no message");
    EXPECT_EQ(RefusalText({503, " busy "}), "busy");
    EXPECT_EQ(RefusalText({500, "", {}, "it is larger than 4 MiB"}),
              "the service answered HTTP status 500, and its answer could not be read: it is "
              "larger than 4 MiB");
}

}  // namespace
}  // namespace zorvelin::ardvik
