// The real client against a stand-in service that answers in hostile ways, and with local
// files that are not what an upload expects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ardvik/answer.hpp"
#include "ardvik/path_escape.hpp"
#include "odd_files.hpp"
#include "stub_fixture.hpp"
#include "temp_dir.hpp"

namespace zorvelin::ardvik {
namespace {

namespace fs = std::filesystem;
using HostileTest = StubTest;

// Each operation of the client, with the path it reaches and the error it gives.
struct Operation {
    const char* name;
    const char* path;
    std::function<std::string(const Client&, const std::string& token, const std::string& file)>
        call;
};

std::vector<Operation> Operations() {
    return {
        {"completion", "/app/auth/email-login/complete",
         [](const Client& c, const std::string&, const std::string&) {
             return c.CompleteEmailLogin("rider@example.com", "123456").error;
         }},
        {"upload", "/app/activities",
         [](const Client& c, const std::string& token, const std::string& file) {
             return c.UploadActivity(token, file, "ride").error;
         }},
        {"look-up", "/app/activities/ride",
         [](const Client& c, const std::string& token, const std::string&) {
             return c.GetActivity(token, "ride").error;
         }},
    };
}

// An answer far larger than the service ever sends (here 2 GiB, streamed) is not read whole:
// reading stops at the bound. A refusal, a sign-in and a look-up fail, saying so; an upload
// answered with a success was stored, and succeeds without a remote ID.
TEST_F(HostileTest, AnswersLargerThanTheBoundAreNotRead) {
    testing::TempDir dir;
    testing::WriteFile(dir / "ride.fit", "ride");
    const std::string token = server_->issueToken("rider@example.com");
    for (const int status : {200, 500}) {
        for (const auto& op : Operations()) {
            SCOPED_TRACE(std::string(op.name) + " " + std::to_string(status));
            server_->clearKnobs();
            server_->forceHuge(op.path, status, std::size_t{2} << 30);
            const std::string error = op.call(*client_, token, (dir / "ride.fit").string());
            if (status == 200 && std::string(op.name) == "upload") {
                EXPECT_EQ(error, "");
                continue;
            }
            EXPECT_NE(error.find("could not be read: it is larger than 4 MiB"), std::string::npos)
                << error.substr(0, 200);
        }
    }
}

// A refusal whose body is huge gives an error text of a few KiB, cut between characters.
TEST_F(HostileTest, ErrorTextsCarryAFewKiBOfTheBody) {
    testing::TempDir dir;
    testing::WriteFile(dir / "ride.fit", "ride");
    const std::string token = server_->issueToken("rider@example.com");
    // One byte, then two-byte characters: a cut at the byte bound would split one.
    const std::string body = "x" + [] {
        std::string text;
        for (int i = 0; i < 500000; ++i)
            text += "\xC3\xA9";
        return text;
    }();
    const std::string prefixes[] = {"api error: ", "upload failed: ", "get activity failed: "};
    int i = 0;
    for (const auto& op : Operations()) {
        SCOPED_TRACE(op.name);
        server_->clearKnobs();
        server_->forceAnswer(op.path, 500, body, "text/plain");
        const std::string error = op.call(*client_, token, (dir / "ride.fit").string());
        const std::string& prefix = prefixes[i++];
        ASSERT_EQ(error.rfind(prefix, 0), 0u) << error.substr(0, 100);
        const std::string kept = error.substr(prefix.size());
        EXPECT_EQ(kept, body.substr(0, kMaxErrorBodyBytes - 1) + "\xE2\x80\xA6");
    }
}

// The overall time limit also covers an answer that trickles in one byte at a time: reading
// ends there with what arrived, which here is no record (the whole answer, ten seconds on,
// would have been a valid one).
TEST_F(HostileTest, ATrickleOfAnAnswerEndsAtTheTimeLimit) {
    ClientSettings settings{server_->origin()};
    settings.timeout = std::chrono::milliseconds(500);
    const Client client(settings);
    server_->forceSlowDrip("/app/activities/ride", 200, std::string(200, ' ') + "{}",
                           std::chrono::milliseconds(50));
    const auto result = client.GetActivity("t", "ride");
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.kind, ErrorKind::Unclear);
    EXPECT_NE(result.error.find("the answer could not be read: it was cut short"),
              std::string::npos)
        << result.error;
}

// A token with a carriage return, a line feed or another control character would start
// request headers of its own: the sign-in refuses it, and no request ever carries one.
TEST_F(HostileTest, ATokenWithControlCharactersIsRefusedAndNeverSent) {
    for (const char* token : {R"(abc\r\nX-Injected: 1)", R"(abc\nX-Injected: 1)", R"(a\u0000b)",
                              R"(a\tb)", R"(a\u007fb)"}) {
        SCOPED_TRACE(token);
        server_->clearKnobs();
        server_->forceAnswer("/app/auth/email-login/complete", 200,
                             std::string(R"({"token":")") + token + R"("})");
        const auto result = client_->CompleteEmailLogin("rider@example.com", "123456");
        EXPECT_EQ(result.error, "sign-in failed: the service sent an unusable token");
        EXPECT_EQ(result.value, "");
    }

    testing::TempDir dir;
    testing::WriteFile(dir / "ride.fit", "ride");
    server_->clearRequests();
    for (const std::string& token : {std::string("abc\r\nX-Injected: 1"), std::string("a\0b", 3)}) {
        const auto upload = client_->UploadActivity(token, (dir / "ride.fit").string(), "ride");
        EXPECT_EQ(upload.kind, ErrorKind::Unauthorized);
        const auto lookup = client_->GetActivity(token, "ride");
        EXPECT_EQ(lookup.kind, ErrorKind::Unauthorized);
        EXPECT_FALSE(lookup.error.empty());
    }
    EXPECT_TRUE(server_->requests().empty());
}

// External IDs "." and ".." would turn the look-up into a request for the folder above (with
// the token); their dots are escaped. Dots inside a longer ID stay as they are.
TEST_F(HostileTest, DotSegmentsAreEscapedInTheLookUp) {
    const std::string token = server_->issueToken("rider@example.com");
    const struct {
        std::string id, target;
    } cases[] = {
        {".", "/app/activities/%2E"},       {"..", "/app/activities/%2E%2E"},
        {"...", "/app/activities/..."},     {"a..b", "/app/activities/a..b"},
        {"../x", "/app/activities/..%2Fx"},
    };
    for (const auto& c : cases) {
        server_->clearRequests();
        (void)client_->GetActivity(token, c.id);
        EXPECT_EQ(only().target, c.target) << c.id;
    }
}

// The upload reads only a regular file of a ride's size: a named pipe, a device or a file
// larger than any ride fails at once, and nothing is sent.
TEST_F(HostileTest, UploadReadsOnlyARegularFileOfARidesSize) {
    testing::TempDir dir;
    testing::MakeFifo(dir / "pipe.fit");
    fs::create_symlink("/dev/zero", dir / "zero.fit");
    { std::ofstream(dir / "huge.fit").put('.'); }
    fs::resize_file(dir / "huge.fit", (std::uintmax_t{256} << 20) + 1);
    const std::string token = server_->issueToken("rider@example.com");
    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"pipe.fit", ": not a regular file (a named pipe)"},
        {"zero.fit", ": not a regular file (a device)"},
        {"huge.fit", ": larger than 256 MiB"},
    };
    for (const auto& c : cases) {
        const std::string path = (dir / c.name).string();
        Outcome<Activity> result;
        ASSERT_TRUE(testing::EndsWithoutWaiting(
            [&] { result = client_->UploadActivity(token, path, "ride"); }, {dir / "pipe.fit"}))
            << c.name;
        EXPECT_EQ(result.kind, ErrorKind::File) << c.name;
        EXPECT_NE(result.error.find(path + c.error), std::string::npos) << result.error;
    }
    EXPECT_TRUE(server_->requests().empty());
}

// The cut of an error body, byte by byte at its edges.
TEST(ErrorBody, CutsAfterTheBoundBetweenCharacters) {
    const std::string ascii(kMaxErrorBodyBytes, 'a');
    const std::string ellipsis = "\xE2\x80\xA6";
    const struct {
        std::string body, expected;
    } cases[] = {
        {"  short \n", "short"},
        {ascii, ascii},
        {ascii + "b", ascii + ellipsis},
        {" \t" + ascii + "b\n", ascii + ellipsis},
        // A three-byte character across the bound is left out whole.
        {std::string(kMaxErrorBodyBytes - 1, 'a') + "\xE2\x82\xAC" + "tail",
         std::string(kMaxErrorBodyBytes - 1, 'a') + ellipsis},
        {std::string(kMaxErrorBodyBytes - 3, 'a') + "\xE2\x82\xAC" + "tail",
         std::string(kMaxErrorBodyBytes - 3, 'a') + "\xE2\x82\xAC" + ellipsis},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBody(c.body), c.expected) << c.body.size();
}

}  // namespace
}  // namespace zorvelin::ardvik
