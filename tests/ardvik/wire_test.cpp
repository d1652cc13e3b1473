// The pieces of the wire format that need no network: path escaping, the upload's file
// name and boundary, trimming and the decoding of the service's records.
#include <gtest/gtest.h>

#include <regex>

#include "ardvik/answer.hpp"
#include "ardvik/multipart.hpp"
#include "ardvik/path_escape.hpp"

namespace zorvelin::ardvik {
namespace {

TEST(PathEscape, KeepsOnlyTheListedCharacters) {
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
    EXPECT_EQ(QuoteParameter("ride\r\nX-Injected: 1"), "ride%0D%0AX-Injected: 1");
    EXPECT_EQ(QuoteParameter("plain %0A stays"), "plain %0A stays");
}

TEST(Multipart, BoundaryIsFreshLowerCaseHex) {
    auto a = NewBoundary();
    auto b = NewBoundary();
    ASSERT_TRUE(a.ok()) << a.error;
    ASSERT_TRUE(b.ok()) << b.error;
    EXPECT_TRUE(std::regex_match(a.value, std::regex("[0-9a-f]{60}"))) << a.value;
    EXPECT_NE(a.value, b.value);
}

TEST(Answer, TrimsAsciiAndUnicodeSpace) {
    EXPECT_EQ(TrimSpace("  not found\n"), "not found");
    EXPECT_EQ(TrimSpace("\t\r\v\f x y \xC2\xA0"), "x y");
    EXPECT_EQ(TrimSpace("\xE3\x80\x80x\xE2\x80\xA8"), "x");
    EXPECT_EQ(TrimSpace("x\xC2"), "x\xC2");  // a broken sequence is not space
    EXPECT_EQ(TrimSpace(" \n "), "");
}

TEST(Answer, DecodesRecordsLikeTheService) {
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
        Activity activity;
        std::string error = DecodeActivity(c.body, activity);
        EXPECT_EQ(activity.ID, c.id) << c.body;
        EXPECT_EQ(activity.Name, c.name) << c.body;
        EXPECT_EQ(!error.empty(), c.error) << c.body << " -> " << error;
        if (c.error) {
            EXPECT_EQ(error.rfind("json: ", 0), 0u) << error;
        }
    }
}

TEST(Answer, TokenKeyIgnoresLetterCase) {
    std::string token;
    EXPECT_EQ(DecodeToken(R"({"TOKEN":"x"})", token), "");
    EXPECT_EQ(token, "x");
    EXPECT_EQ(JSONAnswer({200, ""}, &token), "");
    EXPECT_EQ(JSONAnswer({199, " early \n"}, &token), "api error: early");
}

}  // namespace
}  // namespace zorvelin::ardvik
