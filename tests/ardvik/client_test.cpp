// Every exchange of the real client with the stand-in service over loopback, checked on the
// bytes the service received.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "stub_fixture.hpp"
#include "temp_dir.hpp"

namespace zorvelin::ardvik {
namespace {

using testing::TempDir;
using testing::WriteFile;

using ClientTest = StubTest;

// Walks through both steps of signing in: the first request makes the service mail a code, and the
// second trades that code for a token. The bodies are compared as text, so the order of the JSON
// keys counts too.
TEST_F(ClientTest, SignsInWithTheMailedCode) {
    EXPECT_EQ(client_->RequestEmailOTP("rider@example.com"), "");
    auto sent = only();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/app/auth/email-login");
    EXPECT_EQ(sent.body, R"({"email":"rider@example.com"})");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(sent.header("Content-Length"), std::to_string(sent.body.size()));
    // Only the transport's own Host and Accept besides ours: no Authorization, no Expect.
    EXPECT_EQ(headerNames(sent),
              (std::set<std::string>{"Accept", "Content-Length", "Content-Type", "Host"}));
    std::string code = server_->codeFor("rider@example.com");
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(mailed(), std::vector<std::string>{"code for rider@example.com: " + code});

    // Forgets the first request, so that the next look at the recorded requests finds the
    // completion alone.
    server_->clearRequests();
    auto token = client_->CompleteEmailLogin("rider@example.com", code);
    ASSERT_TRUE(token.ok()) << token.error;
    EXPECT_EQ(token.value.size(), 64u);
    sent = only();
    EXPECT_EQ(sent.target, "/app/auth/email-login/complete");
    EXPECT_EQ(sent.body, R"({"code":")" + code + R"(","email":"rider@example.com"})");
    EXPECT_EQ(headerNames(sent),
              (std::set<std::string>{"Accept", "Content-Length", "Content-Type", "Host"}));

    // The code works once; a wrong one is refused with the service's text.
    auto again = client_->CompleteEmailLogin("rider@example.com", code);
    EXPECT_EQ(again.error, "api error: invalid or expired code");
    EXPECT_EQ(again.value, "");
}

TEST_F(ClientTest, JSONValuesGoAsGiven) {
    EXPECT_EQ(client_->RequestEmailOTP("a\"b\\c\n\xC3\xA9@x"), "");
    EXPECT_EQ(only().body, "{\"email\":\"a\\\"b\\\\c\\n\xC3\xA9@x\"}");
}

// The status is judged first, then the body. From 200 to 299 the key is found whatever its case,
// and an empty body or a null token gives an empty token without an error. From 300 on the trimmed
// body becomes the error text as it stands, so a JSON refusal is quoted whole and not unpacked.
TEST_F(ClientTest, CompletionAnswers) {
    struct Case {
        int status;
        std::string body, token, error;
    } cases[] = {
        {204, "", "", ""},
        {200, R"({"TOKEN":"x"})", "x", ""},
        {200, R"({"token":null,"user":{"id":1}})", "", ""},
        {299, R"({"token":"t"})", "t", ""},
        {300, "  moved \n", "", "api error: moved"},
        {400, R"({"error":"bad"})", "", R"(api error: {"error":"bad"})"},
        // An empty refusal names the status instead of ending in nothing.
        {500, "", "", "api error: the service answered HTTP status 500 with no message"},
    };
    for (const auto& c : cases) {
        server_->clearKnobs();
        server_->forceAnswer("/app/auth/email-login/complete", c.status, c.body);
        auto token = client_->CompleteEmailLogin("rider@example.com", "123456");
        EXPECT_EQ(token.value, c.token) << c.status << " " << c.body;
        EXPECT_EQ(token.error, c.error) << c.status << " " << c.body;
    }
    server_->clearKnobs();
    server_->forceAnswer("/app/auth/email-login/complete", 200, R"({"token":5})");
    // A token of the wrong type is an error, unlike a null one. Only the start of the text is
    // compared, which leaves the details after "json: " free to change.
    auto wrongType = client_->CompleteEmailLogin("rider@example.com", "123456");
    EXPECT_EQ(wrongType.error.rfind("json: ", 0), 0u) << wrongType.error;
    EXPECT_EQ(wrongType.value, "");
}

// The same body goes with each status, so only the status can make the difference; 299 and 300 are
// the two sides of the border. On success the body is ignored, though it is not JSON, and on
// failure its white space is trimmed.
TEST_F(ClientTest, OnlyTwoHundredsAreSuccess) {
    for (int status : {200, 201, 299, 300, 400, 401, 404, 500, 503}) {
        server_->clearKnobs();
        server_->forceAnswer("/app/auth/email-login", status, " text\r\n", "text/plain");
        std::string error = client_->RequestEmailOTP("rider@example.com");
        bool success = status >= 200 && status <= 299;
        EXPECT_EQ(error, success ? "" : "api error: text") << status;
    }
}

class UploadTest : public StubTest {
  protected:
    void SetUp() override {
        StubTest::SetUp();
        token_ = server_->issueToken("rider@example.com");
    }
    // Uploads a file named `name` holding `content`; returns the service's answer.
    Outcome<Activity> upload(const std::string& name, const std::string& content,
                             const std::string& externalID) {
        WriteFile(dir_ / name, content);
        return client_->UploadActivity(token_, (dir_ / name).string(), externalID);
    }
    // The boundary from the one recorded upload's Content-Type.
    static std::string boundaryOf(const stub::RecordedRequest& r) {
        std::smatch m;
        // Held in a variable because the match results point into this string and are read after
        // the match. A header of another form fails the test but does not end it, and the returned
        // boundary is then empty.
        std::string type = r.header("Content-Type");
        EXPECT_TRUE(
            std::regex_match(type, m, std::regex("multipart/form-data; boundary=([0-9a-f]{60})")))
            << type;
        return m.size() > 1 ? m[1].str() : "";
    }

    TempDir dir_;
    std::string token_;
};

TEST_F(UploadTest, SendsTheFileAsAMultipartForm) {
    // The length is given because the content holds zero bytes: without it the string would end
    // after the first two bytes. The line in the middle begins like a form delimiter, and the last
    // byte is not valid UTF-8, so a client that altered or split the file as text would be caught.
    std::string content("\x0e\x10\x00\x00.FIT\r\n--not-a-boundary\r\n\xff", 29);
    auto result = upload("2026-12-15-07-00-00.fit", content, "2026-12-15-07-00-00");
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.value.ID, "1000");
    EXPECT_EQ(result.value.Name, "Virtual ride 2026-12-15-07-00-00");

    auto sent = only();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/app/activities");
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + token_);
    EXPECT_EQ(headerNames(sent), (std::set<std::string>{"Accept", "Authorization", "Content-Length",
                                                        "Content-Type", "Host"}));
    std::string b = boundaryOf(sent);
    // The whole form is written out and compared byte for byte, so the order of the parts (file,
    // type, external_activity_id) and each line break count. A delimiter is two dashes and the
    // boundary; the last one has two more dashes after it, which end the form.
    std::string expected = "--" + b +
                           "\r\n"
                           "Content-Disposition: form-data; name=\"file\"; "
                           "filename=\"2026-12-15-07-00-00.fit\"\r\n"
                           "Content-Type: application/octet-stream\r\n"
                           "\r\n" +
                           content + "\r\n--" + b +
                           "\r\n"
                           "Content-Disposition: form-data; name=\"type\"\r\n"
                           "\r\n"
                           "FIT\r\n--" +
                           b +
                           "\r\n"
                           "Content-Disposition: form-data; name=\"external_activity_id\"\r\n"
                           "\r\n"
                           "2026-12-15-07-00-00\r\n--" +
                           b + "--\r\n";
    EXPECT_EQ(sent.body, expected);
    // The declared length covers the form with its headers and delimiters, not just the file.
    EXPECT_EQ(sent.header("Content-Length"), std::to_string(expected.size()));

    auto stored = server_->activities();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].content, content);
    EXPECT_EQ(stored[0].externalID, "2026-12-15-07-00-00");

    // Every upload gets a boundary of its own.
    server_->clearRequests();
    ASSERT_TRUE(upload("second.fit", "x", "second").ok());
    EXPECT_NE(boundaryOf(only()), b);
}

// Some HTTP libraries announce a large post with an Expect header and hold the body back until the
// server agrees. At 3145735 bytes this file is large enough to bring that out; the header must be
// absent and the content must arrive whole.
TEST_F(UploadTest, LargeFileGoesWithoutWaitingForContinue) {
    std::string content(3 * 1024 * 1024 + 7, 'f');
    auto result = upload("big.fit", content, "big");
    ASSERT_TRUE(result.ok()) << result.error;
    auto sent = only();
    EXPECT_FALSE(sent.hasHeader("Expect"));
    ASSERT_EQ(server_->activities().size(), 1u);
    EXPECT_EQ(server_->activities()[0].content, content);
}

TEST_F(UploadTest, FileNamesAreEscapedInThePartHeader) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names hold no double quotes, line breaks or backslashes";
#endif
    // Pairs the name on disk with what the part header must show. A double quote gets a backslash
    // before it, so that it does not close the quoted name, and a carriage return and line feed
    // become %0D%0A.
    struct Case {
        std::string file, header;
    } cases[] = {
        {"ri\"de.fit", "filename=\"ri\\\"de.fit\""},
        // A Linux file name may hold backslashes; only the part after the last one is sent.
        {"D:\\rides\\1234\\ride.fit", "filename=\"ride.fit\""},
        // A line break would end the header early and let the name add header lines.
        {"ride\r\nX-Injected: 1.fit", "filename=\"ride%0D%0AX-Injected: 1.fit\""},
    };
    for (const auto& c : cases) {
        server_->clearRequests();
        auto result = upload(c.file, "data", "id");
        ASSERT_TRUE(result.ok()) << c.file << ": " << result.error;
        std::string body = only().body;
        // The text searched for runs from the field name to the blank line that ends the part's
        // headers, so nothing can slip in between the file name and the content type unnoticed.
        EXPECT_NE(body.find("name=\"file\"; " + c.header +
                            "\r\nContent-Type: "
                            "application/octet-stream\r\n\r\n"),
                  std::string::npos)
            << body;
        EXPECT_EQ(body.find("\r\nX-Injected"), std::string::npos);
    }
}

// A status in the two hundreds means that the service took the ride, so a record that cannot be
// read must not turn the upload into a failure. Fields are read one by one: a numeric id is left
// empty while the name beside it is still kept. GetActivity is stricter, as LookUpFailures shows.
TEST_F(UploadTest, SuccessAnswersWithoutARecordStillSucceed) {
    struct Case {
        int status;
        std::string body, id, name;
    } cases[] = {
        {201, R"({"id":"a1","name":"Ride"})", "a1", "Ride"},
        {200, "", "", ""},
        {200, R"({"id":123})", "", ""},
        {200, R"({"id":123,"name":"Ride"})", "", "Ride"},
        {299, "<html>ok</html>", "", ""},
    };
    for (const auto& c : cases) {
        server_->clearKnobs();
        server_->forceAnswer("/app/activities", c.status, c.body);
        auto result = upload("r.fit", "data", "r");
        ASSERT_TRUE(result.ok()) << c.body << ": " << result.error;
        EXPECT_EQ(result.value.ID, c.id) << c.body;
        EXPECT_EQ(result.value.Name, c.name) << c.body;
    }
}

// The error text carries the trimmed body (or names the status when there is none), and the
// kind tells the caller whether to try again later, sign the rider out, or give up.
TEST_F(UploadTest, FailuresCarryTheTrimmedBodyAndTheirKind) {
    struct Case {
        int status;
        std::string body, error;
        ErrorKind kind;
    } cases[] = {
        {300, "", "upload failed: the service answered HTTP status 300 with no message",
         ErrorKind::Refused},
        {400, " malformed \n", "upload failed: malformed", ErrorKind::Refused},
        {500, R"({"id":"a1"})", R"(upload failed: {"id":"a1"})", ErrorKind::ServerError},
        {401, "expired", "upload failed: expired", ErrorKind::Unauthorized},
        {429, "slow down", "upload failed: slow down", ErrorKind::TryLater},
        {408, "too slow", "upload failed: too slow", ErrorKind::TryLater},
        {502, "", "upload failed: the service answered HTTP status 502 with no message",
         ErrorKind::ServerError},
        {503, "maintenance", "upload failed: maintenance", ErrorKind::ServerError},
        {504, "gateway", "upload failed: gateway", ErrorKind::ServerError},
    };
    for (const auto& c : cases) {
        server_->clearKnobs();
        server_->forceAnswer("/app/activities", c.status, c.body);
        auto result = upload("r.fit", "data", "r");
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.kind, c.kind) << c.status;
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.value.ID, "");
        EXPECT_EQ(result.retryAfter, std::nullopt);
    }
    // "Try later" with the time to wait, as seconds or a date.
    server_->clearKnobs();
    server_->forceTryLater("/app/activities", 429, "7", 1);
    EXPECT_EQ(upload("r.fit", "data", "r").retryAfter, std::chrono::seconds(7));
    server_->forceTryLater("/app/activities/*", 429, "Thu, 01 Jan 1970 00:00:00 GMT", 1);
    auto later = client_->GetActivity(token_, "r");
    EXPECT_EQ(later.kind, ErrorKind::TryLater);
    EXPECT_EQ(later.retryAfter, std::chrono::seconds(0));
    server_->clearKnobs();
    auto refused = client_->UploadActivity("not-a-token", (dir_ / "r.fit").string(), "r");
    EXPECT_EQ(refused.error, "upload failed: unauthorized: unknown or missing token");
    EXPECT_EQ(refused.kind, ErrorKind::Unauthorized);
    auto accepted = upload("r.fit", "data", "r");
    EXPECT_EQ(accepted.kind, ErrorKind::None);
    EXPECT_EQ(accepted.status, 201);
}

TEST_F(UploadTest, MissingFileSendsNothing) {
    auto result = client_->UploadActivity(token_, (dir_ / "gone.fit").string(), "gone");
    EXPECT_EQ(result.error, "open " + (dir_ / "gone.fit").string() + ": no such file or directory");
    EXPECT_EQ(result.kind, ErrorKind::File);
    auto folder = client_->UploadActivity(token_, dir_.str(), "folder");
#ifdef _WIN32
    // Windows refuses to open a folder as a file at all.
    const std::string verb = "open ";
#else
    // Elsewhere a folder can be opened for reading, and the error comes only with the first read,
    // hence the other verb.
    const std::string verb = "read ";
#endif
    EXPECT_EQ(folder.error.rfind(verb + dir_.str() + ": ", 0), 0u) << folder.error;
    EXPECT_TRUE(server_->requests().empty());
}

// The external ID becomes a single path segment. A slash would split it, and a question mark or
// hash would start the query or fragment, so these are percent-encoded, as are the space, the
// semicolon and the bytes of the accented letter. The plus sign and the colon stay as they are.
TEST_F(UploadTest, LooksUpByEscapedExternalID) {
    for (std::string id : {"ride 1/2", "a+b:c", "caf\xC3\xA9;?#"}) {
        ASSERT_TRUE(upload("r.fit", "data", id).ok());
    }
    server_->clearRequests();
    struct Case {
        std::string id, target;
    } cases[] = {
        {"ride 1/2", "/app/activities/ride%201%2F2"},
        {"a+b:c", "/app/activities/a+b:c"},
        {"caf\xC3\xA9;?#", "/app/activities/caf%C3%A9%3B%3F%23"},
    };
    std::string expectedID = "1000";
    for (const auto& c : cases) {
        server_->clearRequests();
        auto found = client_->GetActivity(token_, c.id);
        ASSERT_TRUE(found.ok()) << c.id << ": " << found.error;
        EXPECT_EQ(found.value.ID, expectedID);
        EXPECT_EQ(found.value.Name, "Virtual ride " + c.id);
        auto sent = only();
        EXPECT_EQ(sent.method, "GET");
        EXPECT_EQ(sent.target, c.target);
        EXPECT_EQ(sent.body, "");
        // A look-up has no content, so the two content headers of the posts must be missing here.
        EXPECT_EQ(headerNames(sent), (std::set<std::string>{"Accept", "Authorization", "Host"}));
        EXPECT_EQ(sent.header("Authorization"), "Bearer " + token_);
        expectedID = std::to_string(std::stoi(expectedID) + 1);
    }
}

TEST_F(UploadTest, LookUpFailures) {
    auto missing = client_->GetActivity(token_, "never-uploaded");
    EXPECT_EQ(missing.error, "get activity failed: not found");
    EXPECT_EQ(missing.kind, ErrorKind::NotFound);  // how the engine tells "not on the service"
    EXPECT_EQ(missing.status, 404);

    struct Case {
        int status;
        std::string body, error;
        ErrorKind kind;
    } cases[] = {
        {404, "  not found\n", "get activity failed: not found", ErrorKind::NotFound},
        {500, "", "get activity failed: the service answered HTTP status 500 with no message",
         ErrorKind::ServerError},
        {401, "expired", "get activity failed: expired", ErrorKind::Unauthorized},
        {503, "later", "get activity failed: later", ErrorKind::ServerError},
        {429, "later", "get activity failed: later", ErrorKind::TryLater},
    };
    for (const auto& c : cases) {
        server_->clearKnobs();
        server_->forceAnswer("/app/activities/*", c.status, c.body);
        auto result = client_->GetActivity(token_, "x");
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.kind, c.kind) << c.status;
    }
    // A success the client cannot read proves nothing: not an empty record, not "not there".
    for (std::string body : {"", R"({"id":123})", "not json"}) {
        server_->clearKnobs();
        server_->forceAnswer("/app/activities/x", 200, body);
        auto result = client_->GetActivity(token_, "x");
        EXPECT_EQ(result.error.rfind("get activity failed: json: ", 0), 0u)
            << body << ": " << result.error;
        EXPECT_EQ(result.kind, ErrorKind::Unclear);
        EXPECT_EQ(result.value.ID, "");
    }
}

TEST_F(ClientTest, TimeLimitCoversTheWholeExchange) {
    server_->holdForever("/app/auth/email-login");
    // A client of its own with a limit of 300 milliseconds, so that the test ends soon although
    // the service never answers. The error must speak of time and not begin as a service refusal,
    // since no answer came.
    Client quick(ClientSettings{server_->origin(), std::chrono::milliseconds(300)});
    auto started = std::chrono::steady_clock::now();
    std::string error = quick.RequestEmailOTP("rider@example.com");
    EXPECT_NE(error.find("timed out"), std::string::npos) << error;
    EXPECT_EQ(error.find("api error"), std::string::npos) << error;
    // Generous: the point is that the call gave up instead of waiting for the stand-in.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

    // A slow answer within the limit is fine.
    server_->clearKnobs();
    server_->setDelay("/app/auth/email-login", std::chrono::milliseconds(100));
    EXPECT_EQ(client_->RequestEmailOTP("rider@example.com"), "");
}

TEST_F(UploadTest, AnswerCutShortKeepsItsStatusAndSaysSo) {
    // The status and what arrived of the body decide, not the broken connection.
    server_->forceCutShort("/app/auth/email-login", 500, " half an answer", 100);
    EXPECT_EQ(client_->RequestEmailOTP("rider@example.com"), "api error: half an answer");
    server_->clearKnobs();
    server_->forceCutShort("/app/auth/email-login/complete", 200, R"({"token":"t)", 100);
    auto token = client_->CompleteEmailLogin("rider@example.com", "1");
    EXPECT_EQ(token.error.rfind("api error: the service's answer could not be read: it was cut "
                                "short",
                                0),
              0u)
        << token.error;
    // An upload answered 201 and then cut short was stored: its ID is looked up later.
    server_->clearKnobs();
    server_->forceCutShort("/app/activities", 201, R"({"id":"a)", 100);
    auto stored = upload("r.fit", "data", "r");
    EXPECT_TRUE(stored.ok()) << stored.error;
    EXPECT_EQ(stored.value.ID, "");
    // A look-up cut short proves nothing.
    server_->clearKnobs();
    server_->forceCutShort("/app/activities/r", 200, R"({"id":"a1"})", 100);
    auto found = client_->GetActivity("t", "r");
    EXPECT_EQ(found.kind, ErrorKind::Unclear) << found.error;
}

// An answer with a header line longer than the HTTP library reads: with a success status the
// upload was stored (its ID unknown); the texts say the answer could not be read.
TEST_F(UploadTest, AHeaderTooLongToReadIsSaidSo) {
    const std::string huge(10u << 20, '9');
    server_->forceTryLater("/app/auth/email-login", 429, huge);
    const std::string error = client_->RequestEmailOTP("rider@example.com");
    EXPECT_NE(error.find("could not be read"), std::string::npos) << error.substr(0, 300);
    EXPECT_EQ(error.find("Out of memory"), std::string::npos) << error.substr(0, 300);
    server_->clearKnobs();
    server_->forceTryLater("/app/activities", 201, huge);
    auto stored = upload("r.fit", "data", "r");
    EXPECT_TRUE(stored.ok()) << stored.error.substr(0, 300);
}

TEST_F(UploadTest, FollowsRedirectsWithTheBody) {
    server_->forceRedirect("/app/activities", 307, "/app/activities", 1);
    auto result = upload("r.fit", "data", "r");
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.value.ID, "1000");
    auto sent = server_->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, "POST");
    EXPECT_EQ(sent[1].body, sent[0].body);
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + token_);

    // A look-up redirected within the service is followed, token and all.
    server_->clearKnobs();
    server_->clearRequests();
    // A 302 is harmless for a look-up, because a GET stays a GET when it is repeated.
    server_->forceRedirect("/app/activities/old-name", 302, "/app/activities/r", 1);
    auto moved = client_->GetActivity(token_, "old-name");
    ASSERT_TRUE(moved.ok()) << moved.error;
    EXPECT_EQ(moved.value.ID, "1000");
    ASSERT_EQ(server_->requests().size(), 2u);
    EXPECT_EQ(server_->requests()[1].header("Authorization"), "Bearer " + token_);

    // A redirect loop ends, as a refusal of the service.
    server_->clearKnobs();
    // The pattern also matches the address it redirects to, so each hop is redirected again and
    // only the client's own limit of 10 ends the chain.
    server_->forceRedirect("/app/activities/*", 302, "/app/activities/loop");
    auto looped = client_->GetActivity(token_, "r");
    EXPECT_EQ(looped.error, "get activity failed: the service redirected more than 10 times");
    EXPECT_EQ(looped.kind, ErrorKind::Refused);
}

// A POST answered 301, 302 or 303 would be repeated as a GET, whose answer says nothing about
// the upload: it is a failure, and the page it points to is never asked for.
TEST_F(UploadTest, RedirectThatWouldTurnThePostIntoAGetIsAFailure) {
    for (int status : {301, 302, 303}) {
        server_->clearKnobs();
        // Cleared in each round, so that the count of one request below belongs to this status
        // alone.
        server_->clearRequests();
        server_->forceRedirect("/app/activities", status, "/activities/welcome");
        auto result = upload("r.fit", "data", "r");
        // The redirect was given as a path, yet the message shows the full address: the client
        // resolves the target against its origin before it reports it.
        EXPECT_EQ(result.error, "upload failed: the service redirected (" + std::to_string(status) +
                                    ") to " + server_->origin() +
                                    "/activities/welcome, which would repeat the request as a "
                                    "GET without its content");
        EXPECT_EQ(result.kind, ErrorKind::Refused);
        EXPECT_EQ(result.status, status);
        EXPECT_EQ(server_->requests().size(), 1u) << status;  // the page was not fetched
        EXPECT_TRUE(server_->activities().empty());
    }
    // The same for the sign-in posts: "code sent" must mean the service took the request.
    server_->clearKnobs();
    server_->forceRedirect("/app/auth/email-login", 302, "/activities/welcome");
    EXPECT_EQ(client_->RequestEmailOTP("rider@example.com")
                  .rfind("api error: the service "
                         "redirected (302)",
                         0),
              0u);
}

// The token goes only to the origin the client was built for: a redirect elsewhere, even to
// the same host on another port, is refused before anything is sent there.
TEST_F(UploadTest, TokenNeverFollowsARedirectToAnotherOrigin) {
    stub::Server elsewhere;
    ASSERT_EQ(elsewhere.start(), "");
    server_->forceRedirect("/app/activities", 307, elsewhere.origin() + "/app/activities");
    server_->forceRedirect("/app/activities/r", 302, elsewhere.origin() + "/app/activities/r");
    auto uploaded = upload("r.fit", "data", "r");
    auto found = client_->GetActivity(token_, "r");
    EXPECT_EQ(uploaded.error, "upload failed: the service redirected (307) to another address, " +
                                  elsewhere.origin() +
                                  "/app/activities; the sign-in token is not sent there");
    EXPECT_EQ(found.error.rfind("get activity failed: the service redirected (302) to another "
                                "address",
                                0),
              0u)
        << found.error;
    EXPECT_EQ(found.kind, ErrorKind::Refused);
    EXPECT_TRUE(elsewhere.requests().empty());

    // The sign-in's e-mail address and one-time code do not follow either: the other origin
    // would answer with a token of its own.
    server_->clearKnobs();
    server_->forceRedirect("/app/auth/email-login", 307,
                           elsewhere.origin() + "/app/auth/email-login");
    server_->forceRedirect("/app/auth/email-login/complete", 308,
                           elsewhere.origin() + "/app/auth/email-login/complete");
    EXPECT_EQ(client_->RequestEmailOTP("rider@example.com"),
              "api error: the service redirected (307) to another address, " + elsewhere.origin() +
                  "/app/auth/email-login; the sign-in request is not sent there");
    auto token = client_->CompleteEmailLogin("rider@example.com", "123456");
    EXPECT_FALSE(token.ok());
    EXPECT_EQ(token.value, "");
    EXPECT_TRUE(elsewhere.requests().empty());
    // Within the service's origin a redirect is followed as before.
    server_->clearKnobs();
    server_->forceRedirect("/app/auth/email-login", 307, "/app/auth/email-login", 1);
    EXPECT_EQ(client_->RequestEmailOTP("rider@example.com"), "");
    elsewhere.stop();
}

TEST_F(ClientTest, NoServiceGivesTheTransportError) {
    std::string origin = server_->origin();
    server_->stop();
    Client client(ClientSettings{origin});
    std::string error = client.RequestEmailOTP("rider@example.com");
    // Said as a rider understands it, with the library's own words after it.
    EXPECT_EQ(error.rfind("could not reach the Ardvik service: ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("could not reach the Ardvik service: ").size());
    EXPECT_EQ(error.find("api error"), std::string::npos) << error;
    auto lookup = client.GetActivity("t", "r");
    EXPECT_EQ(lookup.error.rfind("could not reach the Ardvik service: ", 0), 0u) << lookup.error;
    EXPECT_EQ(lookup.kind, ErrorKind::Unreached);  // nothing was sent
}

// Six threads share one client, and each runs four rounds of upload, look-up and code request. An
// answer, body or error that crossed from one thread to another would show up as a wrong ID,
// content or message.
TEST_F(UploadTest, OneClientServesManyThreads) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 4;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. The main thread reads the errors after the joins.
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each file differs in length and letter: thread 0 sends 1000 times "a", thread 3 sends
        // 1003 times "d". Content that got mixed up is therefore recognised on either count.
        WriteFile(dir_ / ("t" + std::to_string(t) + ".fit"), std::string(1000 + t, char('a' + t)));
    }
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes it. The rest is captured
        // by reference, so the threads must be joined before these variables go away.
        threads.emplace_back([&, t] {
            std::string path = (dir_ / ("t" + std::to_string(t) + ".fit")).string();
            for (int r = 0; r < kRounds && errors[t].empty(); ++r) {
                std::string id = "t" + std::to_string(t) + "-" + std::to_string(r);
                auto up = client_->UploadActivity(token_, path, id);
                auto found = client_->GetActivity(token_, id);
                std::string otp = client_->RequestEmailOTP(id + "@example.com");
                // An empty ID is checked as well, because an upload succeeds even when its answer
                // holds no readable record.
                if (!up.ok() || up.value.ID.empty())
                    errors[t] = "upload: " + up.error;
                if (!found.ok() || found.value.ID != up.value.ID)
                    errors[t] = "get: " + found.error;
                if (!otp.empty())
                    errors[t] = "otp: " + otp;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(errors[t], "") << "thread " << t;
    EXPECT_EQ(server_->uploadCount(), std::size_t(kThreads * kRounds));
    for (const auto& a : server_->activities()) {
        // Reads the thread number back from the external ID: "t3-2" gives 3, so 1003 times "d" is
        // expected. It takes a single digit, so kThreads must not go above 10.
        int t = a.externalID[1] - '0';
        EXPECT_EQ(a.content, std::string(1000 + t, char('a' + t))) << a.externalID;
    }
}

}  // namespace
}  // namespace zorvelin::ardvik
