/*
 * Checks the JSON form of the configuration in both directions, along with the JSON validation and
 * Base64 code it relies on. Encoding is held to exact bytes by golden files, while decoding is
 * expected to forgive wrong kinds, unknown keys and bad values inside a well-formed object. Text
 * that is not a valid JSON object yields the empty configuration rather than a part of it. The
 * token takes its own path: it is sealed and then Base64-encoded on the way out, and reversed on
 * the way in. Most tests go through the encode and decode helpers, which share one sealer so that
 * a token written by one can be read by the other.
 */
#include <gtest/gtest.h>

#include "state/base64.hpp"
#include "state/codec.hpp"
#include "state/json_reader.hpp"
#include "temp_dir.hpp"
#include "test_sealer.hpp"

namespace zorvelin::state {
namespace {

const testing::PrefixSealer kSealer;

// The folder comes from a macro that the build must define as a string literal.
std::string golden(const char* name) {
    return testing::ReadFile(std::string(ZORVELIN_STATE_GOLDEN) + "/" + name);
}

// Dereferences the parse result unchecked, so it may only be given text that is known to parse.
Instant at(const char* text) {
    return *ParseRFC3339(text);
}

// The configuration golden/activities.json holds.
Config fullConfig() {
    Config cfg;
    cfg.Email = "rider@example.com";
    cfg.Token = "secret-token";
    cfg.TPUserID = "12345";
    cfg.TPVirtualDir = "/home/rider/Documents/TPVirtual";
    // The half second and the +01:00 offset are deliberate: both must appear again in the golden
    // file, so an encoder that converted to UTC or dropped fractions would fail.
    cfg.LatestUploaded = at("2024-03-10T08:15:30.5+01:00");
    cfg.Initialized = true;
    cfg.StartOnLogin = true;
    const std::string fit = "/home/rider/Documents/TPVirtual/12345/FITFiles/";
    cfg.Activities.push_back({"2024-03-10-08-15-30", fit + "2024-03-10-08-15-30.fit",
                              at("2024-03-10T07:15:30Z"), StatusPending, "", "", Instant()});
    // Nine fractional digits check nanosecond precision. The offset of -05:30 is -19800 seconds,
    // the figure the decoding test expects back from this activity.
    cfg.Activities.push_back({"ride-2", fit + "ride-2.fit",
                              at("2024-03-11T18:00:00.123456789-05:30"), StatusUploaded, "987", "",
                              at("2024-03-11T23:31:02.000000001Z")});
    cfg.Activities.push_back({"ride-3", fit + "ride-3.fit", at("2024-12-31T23:59:59.1+14:00"),
                              StatusFailed, "", "upload failed: 413 Payload Too Large", Instant()});
    return cfg;
}

// Differs from a fresh configuration in that a list was present but held nothing. ActivitiesListed
// carries that difference, since Activities is empty in both.
Config emptyListConfig() {
    Config cfg;
    cfg.Email = "rider@example.com";
    cfg.TPUserID = "12345";
    cfg.TPVirtualDir = "/home/rider/Documents/TPVirtual";
    cfg.LatestUploaded = at("2024-03-10T07:15:30Z");
    cfg.Initialized = true;
    cfg.ActivitiesListed = true;
    return cfg;
}

// A failed encoding is recorded without stopping the test, so the caller goes on with whatever
// value the result holds.
std::string encode(const Config& cfg) {
    auto text = EncodeConfig(cfg, kSealer);
    EXPECT_TRUE(text.ok()) << text.error;
    return text.value;
}

Config decode(std::string_view text) {
    return DecodeConfig(text, kSealer);
}

TEST(CodecTest, EncodesGoldenFilesByteForByte) {
    EXPECT_EQ(encode(Config{}), golden("fresh.json"));
    EXPECT_EQ(encode(emptyListConfig()), golden("empty_list.json"));
    EXPECT_EQ(encode(fullConfig()), golden("activities.json"));
}

// Files in this exact format, as written before, load unchanged and save identically.
TEST(CodecTest, DecodesGoldenFilesUnchanged) {
    struct Case {
        const char* file;
        Config expected;
    };
    const Case cases[] = {{"fresh.json", Config{}},
                          {"empty_list.json", emptyListConfig()},
                          {"activities.json", fullConfig()}};
    for (const Case& c : cases) {
        const Config cfg = decode(golden(c.file));
        EXPECT_EQ(cfg, c.expected) << c.file;
        // Saving what was just loaded must give the same bytes, so opening and saving a file does
        // not alter it.
        EXPECT_EQ(encode(cfg), golden(c.file)) << c.file;
    }
    // Neither file holds any activities, so only this flag tells a missing list from an empty one.
    EXPECT_FALSE(decode(golden("fresh.json")).ActivitiesListed);
    EXPECT_TRUE(decode(golden("empty_list.json")).ActivitiesListed);
    // Offsets survive the trip, not just the moment.
    EXPECT_EQ(decode(golden("activities.json")).Activities[1].StartTime.OffsetSeconds(),
              -(5 * 3600 + 30 * 60));
}

TEST(CodecTest, EscapesTextsForHTMLAndReplacesInvalidUTF8) {
    Config cfg;
    // After the valid characters come the faulty sequences: a lone 0xFF, a three-byte character
    // cut off after two bytes, a surrogate encoded as UTF-8 (ED A0 80) and an overlong slash (C0
    // AF). The literals are split so that a hex escape cannot swallow the characters that follow
    // it.
    cfg.Email = std::string("<a> & \"b\" \\ /\b\f\n\r\t\x01\x1f\x7f") + "\xE2\x80\xA8\xE2\x80\xA9" +
                "\xC3\xA9\xF0\x9F\x9A\xB4" + "\xff" + "\xE2\x82" + "x" + "\xED\xA0\x80" +
                "\xC0\xAF";
    const std::string text = encode(cfg);
    // Each invalid byte gets its own U+FFFD: one for 0xFF and two for E2 82 make three before the
    // "x", then three for ED A0 80 and two for C0 AF make five after it. The byte 0x7F and the
    // plain slash stay unescaped.
    const std::string expected =
        R"("email": "\u003ca\u003e \u0026 \"b\" \\ /\b\f\n\r\t\u0001\u001f)"
        "\x7f"
        R"(\u2028\u2029)"
        "\xC3\xA9\xF0\x9F\x9A\xB4"
        R"(\ufffd\ufffd\ufffdx\ufffd\ufffd\ufffd\ufffd\ufffd",)";
    EXPECT_NE(text.find(expected), std::string::npos) << text;

    // The escapes read back as the characters; invalid bytes come back as U+FFFD.
    const Config back = decode(text);
    std::string clean = cfg.Email;
    // Everything before the first 0xFF is valid and must come back unchanged; from there on the
    // text is replaced by the same three and five U+FFFD characters, here as UTF-8.
    clean.replace(clean.find("\xff"), std::string::npos,
                  "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"
                  "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(back.Email, clean);
}

TEST(CodecTest, InstantsOutsideTheRFC3339RangeFailToEncode) {
    Config cfg;
    // One second past 9999-12-31T23:59:59Z, the last second that a four-digit year can express.
    cfg.LatestUploaded = Instant::FromUnix(253402300800);  // year 10000
    EXPECT_FALSE(EncodeConfig(cfg, kSealer).ok());
    // Starts over so that the next failure can only come from the activity's instant.
    cfg = Config{};
    // One second before the start of year 0, the lower end of the range. It sits in an activity to
    // show that these instants are checked too.
    cfg.Activities.push_back({"a", "", Instant::FromUnix(-62167219201), "", "", "", Instant()});
    EXPECT_FALSE(EncodeConfig(cfg, kSealer).ok());
}

TEST(CodecTest, DecoderIsTolerant) {
    struct Case {
        const char* name;
        std::string input;
        // Each row brings its own checks, because what must survive differs from one input to the
        // next.
        std::function<void(const Config&)> check;
    };
    const Case cases[] = {
        {"case-insensitive keys",
         R"({"EMAIL":"a","Tp_User_Id":"u","Activities":[{"EXTERNAL_ID":"x"}]})",
         [](const Config& c) {
             EXPECT_EQ(c.Email, "a");
             EXPECT_EQ(c.TPUserID, "u");
             ASSERT_EQ(c.Activities.size(), 1u);
             EXPECT_EQ(c.Activities[0].ExternalID, "x");
         }},
        {"Kelvin sign and long s fold to k and s",
         "{\"to\xE2\x84\xAA"
         "en\":\"t\",\"\xC5\xBFtatu\xC5\xBF\":1}",
         [](const Config& c) { EXPECT_EQ(c.Token, "t"); }},
        {"the last of repeated keys wins",
         R"({"email":"a","Email":"b","tp_user_id":"1","tp_user_id":"2"})",
         [](const Config& c) {
             // Keys that differ only in case count as repeats, so "Email" overrides the earlier
             // "email".
             EXPECT_EQ(c.Email, "b");
             EXPECT_EQ(c.TPUserID, "2");
         }},
        {"escaped key names match", R"({"\u0065mail":"a"})",
         [](const Config& c) { EXPECT_EQ(c.Email, "a"); }},
        {"unknown keys are ignored",
         R"({"email":"a","colour":{"deep":[1,{"x":null}]},"activities":[{"external_id":"x","extra":true}]})",
         [](const Config& c) {
             EXPECT_EQ(c.Email, "a");
             EXPECT_EQ(c.Activities.size(), 1u);
         }},
        {"null leaves the empty value",
         R"({"email":null,"latest_uploaded":null,"initialized":null,"activities":null})",
         [](const Config& c) { EXPECT_EQ(c, Config{}); }},
        {"wrong kinds keep the rest",
         R"({"email":5,"tp_user_id":"u","initialized":"true","start_on_login":true,"latest_uploaded":20240310,"activities":{"a":1}})",
         [](const Config& c) {
             EXPECT_EQ(c.Email, "");
             EXPECT_EQ(c.TPUserID, "u");
             EXPECT_FALSE(c.Initialized);
             EXPECT_TRUE(c.StartOnLogin);
             EXPECT_TRUE(c.LatestUploaded.IsZero());
             // An object in place of the array does not count as a list, so the flag stays false
             // as if the key were absent.
             EXPECT_FALSE(c.ActivitiesListed);
         }},
        {"wrong kinds inside activities keep the list",
         R"({"activities":[{"external_id":1,"status":"pending"},"odd",null,{"external_id":"b"}]})",
         [](const Config& c) {
             // Elements of the wrong kind are kept as empty activities instead of being dropped,
             // so the later ones keep their positions: "b" is still at index 3.
             ASSERT_EQ(c.Activities.size(), 4u);
             EXPECT_EQ(c.Activities[0].Status, "pending");
             EXPECT_EQ(c.Activities[0].ExternalID, "");
             EXPECT_EQ(c.Activities[1], Activity{});
             EXPECT_EQ(c.Activities[3].ExternalID, "b");
         }},
        {"an instant that does not parse stays zero, the rest loads",
         R"({"latest_uploaded":"yesterday","email":"a"})",
         [](const Config& c) {
             EXPECT_TRUE(c.LatestUploaded.IsZero());
             EXPECT_EQ(c.Email, "a");
         }},
        {"invalid UTF-8 in strings becomes U+FFFD",
         "{\"email\":\"a\xff"
         "b\",\"tp_user_id\":\"u\"}",
         [](const Config& c) {
             // The literal is split because "b" is a hex digit and would otherwise be read as part
             // of the escape before it.
             EXPECT_EQ(c.Email,
                       "a\xEF\xBF\xBD"
                       "b");
             EXPECT_EQ(c.TPUserID, "u");
         }},
        {"unpaired surrogate escapes become U+FFFD", R"({"email":"\ud83d\ude34 \ud83d x \ude34"})",
         [](const Config& c) {
             // D83D and DE34 combine to U+1F634, which is F0 9F 98 B4 in UTF-8. The later halves
             // stand alone, and each becomes one U+FFFD.
             EXPECT_EQ(c.Email, "\xF0\x9F\x98\xB4 \xEF\xBF\xBD x \xEF\xBF\xBD");
         }},
        {"white space anywhere", " \t\r\n{ \"email\" : \"a\" , \"activities\" : [ ] } \n",
         [](const Config& c) {
             EXPECT_EQ(c.Email, "a");
             EXPECT_TRUE(c.ActivitiesListed);
         }},
        {"a repeated list refines the earlier one in place",
         R"({"activities":[{"external_id":"a","status":"pending"},{"external_id":"b"}],"activities":[{"status":"uploaded"}]})",
         [](const Config& c) {
             // The second list has one element, so the result is cut to one and "b" is gone.
             // Element 0 is updated rather than rebuilt: it takes the new status and keeps the ID
             // "a" from the first list.
             ASSERT_EQ(c.Activities.size(), 1u);
             EXPECT_EQ(c.Activities[0].ExternalID, "a");
             EXPECT_EQ(c.Activities[0].Status, "uploaded");
         }},
    };
    for (const Case& c : cases) {
        // The checks run inside the row's function, so without this a failure would not say which
        // input caused it.
        SCOPED_TRACE(c.name);
        c.check(decode(c.input));
    }
}

TEST(CodecTest, UnknownKeysAreGoneAfterTheNextSave) {
    const std::string text =
        encode(decode(R"({"email":"a","colour":"red","activities":[{"extra":1}]})"));
    EXPECT_EQ(text.find("colour"), std::string::npos);
    EXPECT_EQ(text.find("extra"), std::string::npos);
}

TEST(CodecTest, InputThatIsNotAJSONObjectGivesTheEmptyConfiguration) {
    // Several inputs hold a complete "email" member before the error. Comparing with an empty
    // Config proves that nothing read before the fault is kept, so the text has to be valid to its
    // end. A leading byte order mark and comments are refused too.
    for (const char* input : {"",
                              " ",
                              "{",
                              "}",
                              "{\"email\":\"a\"",
                              "{\"email\":\"a\",}",
                              "{\"email\" \"a\"}",
                              "{'email':'a'}",
                              "{\"email\":\"a\"} x",
                              "{\"email\":\"a\"}{}",
                              "[{\"email\":\"a\"}]",
                              "null",
                              "\"email\"",
                              "42",
                              "true",
                              "\xEF\xBB\xBF{\"email\":\"a\"}",
                              "{\"email\":\"a\x01\"}",
                              "{\"email\":\"\\x\"}",
                              "{\"email\":\"\\u12\"}",
                              "{\"email\":tru}",
                              "{\"email\":01}",
                              "{\"email\":-}",
                              "{\"email\":1.}",
                              "{\"email\":1e}",
                              "{\"a\":[1,]}",
                              "{\"a\":[1 2]}",
                              "{\"a\":[}",
                              "{\"a\":{]}",
                              "// c\n{}"}) {
        EXPECT_EQ(decode(input), Config{}) << input;
    }
    // The length of 14 takes in the NUL after the 13 characters of JSON; without it the string
    // would end before the NUL and be valid.
    EXPECT_EQ(decode(std::string("{\"email\":\"a\"}\0", 14)), Config{});
    // Valid numbers in unknown keys are fine.
    EXPECT_EQ(decode(R"({"n":[0,-0,1.5,-2e10,3E+2,4e-1],"email":"a"})").Email, "a");
}

TEST(CodecTest, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    // The enclosing object and 9999 arrays make 10000 levels, which must still be accepted.
    std::string deep = "{\"x\":" + std::string(9999, '[') + std::string(9999, ']') + "}";
    EXPECT_TRUE(IsValidJSON(deep));
    // The email after the nested value would be readable by itself, but refusing the depth refuses
    // the whole text.
    deep = "{\"x\":" + std::string(200000, '[') + std::string(200000, ']') + ",\"email\":\"a\"}";
    EXPECT_FALSE(IsValidJSON(deep));
    EXPECT_EQ(decode(deep), Config{});
}

TEST(CodecTest, TokenIsSealedInTheFile) {
    Config cfg;
    cfg.Token = "secret-token";
    const std::string text = encode(cfg);
    // Looks for the clear text first; the next check then pins the order of the steps, sealing
    // before Base64.
    EXPECT_EQ(text.find("secret-token"), std::string::npos);
    EXPECT_NE(text.find("\"token\": \"" + Base64Encode("sealed:secret-token") + "\""),
              std::string::npos);
    EXPECT_EQ(decode(text).Token, "secret-token");
}

TEST(CodecTest, TokenThatDoesNotUnsealIsTakenAsItIs) {
    const struct {
        std::string stored;
    } cases[] = {
        {"clear-token"},                     // not Base64
        {Base64Encode("other-seal:token")},  // Base64, but does not unseal
        {"abc"},                             // Base64 alphabet, wrong length
    };
    for (const auto& c : cases) {
        // The stored text is pasted in without escaping, so new cases must avoid quotes,
        // backslashes and control characters.
        const Config cfg = decode(R"({"token":")" + c.stored + R"("})");
        EXPECT_EQ(cfg.Token, c.stored);
        // ... and the next save seals it.
        EXPECT_NE(encode(cfg).find(Base64Encode("sealed:" + c.stored)), std::string::npos);
    }
}

TEST(CodecTest, SealFailureFailsTheEncoding) {
    // Fails in both directions, so an encoding that succeeds with it cannot have depended on a
    // sealed value.
    class Broken : public platform::Sealer {
        Result<std::string> Seal(std::string_view) const override {
            return Result<std::string>::failure("no key");
        }
        Result<std::string> Unseal(std::string_view) const override {
            return Result<std::string>::failure("no key");
        }
    } broken;
    Config cfg;
    EXPECT_TRUE(EncodeConfig(cfg, broken).ok());  // an empty token needs no sealing
    cfg.Token = "t";
    auto text = EncodeConfig(cfg, broken);
    EXPECT_FALSE(text.ok());
    // The sealer's own message has to be part of the error; the words around it are left open.
    EXPECT_NE(text.error.find("no key"), std::string::npos);
}

TEST(CodecTest, Base64RoundTripsAndRejectsBadText) {
    // Lengths of zero to three bytes cover each padding form, and the last value adds a NUL and
    // bytes above 0x7F. Its explicit length keeps the leading NUL from ending the string.
    for (std::string bytes : {std::string(), std::string("f"), std::string("fo"),
                              std::string("foo"), std::string("\0\xff\x10\x80", 4)}) {
        EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
    }
    EXPECT_EQ(Base64Encode("foob"), "Zm9vYg==");
    // Line breaks inside the text are skipped, so wrapped Base64 decodes as well.
    EXPECT_EQ(Base64Decode("Zm9v\r\nYg=="), "foob");
    // In order: one padding sign short, no padding, padding in the middle, three padding signs, a
    // character outside the alphabet, and padding alone.
    for (const char* bad : {"Zm9vYg=", "Zm9vYg", "Zm=vYg==", "Zm9vY===", "Zm9v!g==", "===="}) {
        EXPECT_FALSE(Base64Decode(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace zorvelin::state
