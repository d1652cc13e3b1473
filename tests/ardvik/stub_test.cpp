// The stand-in service itself: what it refuses, what it keeps, and its knobs. Requests the
// real client would never send go through the client's own transport.
#include <gtest/gtest.h>

#include "ardvik/transport.hpp"
#include "stub_fixture.hpp"
#include "temp_dir.hpp"
#include "wait.hpp"

namespace zorvelin::ardvik {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class StubServiceTest : public StubTest {
  protected:
    // A refusal such as 401 or 404 still counts as ok() here and comes back as a status and a
    // body. The check fails just when the exchange itself did, and the value is returned even
    // then.
    Answer send(const std::string& path, const std::string* body,
                std::vector<std::string> headers) {
        auto answer = Exchange(ClientSettings{server_->origin()},
                               Request{server_->origin() + path, body, std::move(headers)});
        EXPECT_TRUE(answer.ok()) << answer.error;
        return answer.value;
    }
};

TEST_F(StubServiceTest, RefusesMalformedRequestsClearly) {
    std::string token = server_->issueToken("rider@example.com");
    std::string auth = "Authorization: Bearer " + token;
    std::string notJSON = "email=rider@example.com";
    std::string noEmail = R"({"mail":"rider@example.com"})";
    // This form is complete but has no file part, while the unclosed one below stops before its
    // final boundary, so the two reach different refusals.
    std::string form =
        "--b\r\nContent-Disposition: form-data; name=\"type\"\r\n\r\nFIT\r\n--b--\r\n";
    std::string unclosed = "--b\r\nContent-Disposition: form-data; name=\"type\"\r\n\r\nFIT";
    // The body pointers refer to the strings above, which must outlive the table; nullptr stands
    // for a request without a body. The same form gives 401 without the token and 400 with it, so
    // the token is checked before the parts are. In "x%2" the percent sign has one hex digit after
    // it instead of two.
    struct Case {
        std::string path;
        const std::string* body;
        std::vector<std::string> headers;
        long status;
        std::string text;
    } cases[] = {
        {"/app/auth/email-login",
         &notJSON,
         {"Content-Type: text/plain"},
         400,
         "malformed request: Content-Type must be application/json"},
        {"/app/auth/email-login",
         &notJSON,
         {"Content-Type: application/json"},
         400,
         "malformed request: the body is not a JSON object"},
        {"/app/auth/email-login",
         &noEmail,
         {"Content-Type: application/json"},
         400,
         "malformed request: \"email\" must be an e-mail address"},
        {"/app/activities",
         &form,
         {"Content-Type: multipart/form-data; boundary=b"},
         401,
         "unauthorized: unknown or missing token"},
        {"/app/activities",
         &form,
         {"Content-Type: multipart/form-data; boundary=b", auth},
         400,
         "malformed request: no \"file\" part with a filename"},
        {"/app/activities",
         &unclosed,
         {"Content-Type: multipart/form-data; boundary=b", auth},
         400,
         "malformed request: the body has no closing boundary"},
        {"/app/activities",
         &form,
         {"Content-Type: application/json", auth},
         400,
         "malformed request: Content-Type must be multipart/form-data with a boundary"},
        {"/app/activities/x", nullptr, {}, 401, "unauthorized: unknown or missing token"},
        {"/app/activities/x%2",
         nullptr,
         {auth},
         400,
         "malformed request: bad external ID in the path"},
        {"/app/other", nullptr, {}, 404, "no such endpoint"},
        {"/app/activities", nullptr, {auth}, 405, "method not allowed"},
    };
    for (const auto& c : cases) {
        Answer answer = send(c.path, c.body, c.headers);
        EXPECT_EQ(answer.status, c.status) << c.path << " " << c.text;
        EXPECT_EQ(answer.body, c.text) << c.path;
    }
    // Refused uploads are not counted as uploads, yet all 11 requests of the table are recorded.
    EXPECT_EQ(server_->uploadCount(), 0u);
    EXPECT_EQ(server_->requests().size(), std::size(cases));
}

// The data folder is an option handed over at construction, so this test runs its own server
// instead of the fixture's.
TEST_F(StubServiceTest, KeepsUploadsInTheDataFolder) {
    TempDir data;
    stub::Options options;
    options.dataDir = (data / "uploads").string();
    options.mail = [](const std::string&) {};
    stub::Server server(options);
    ASSERT_EQ(server.start(), "");
    Client client(ClientSettings{server.origin()});
    std::string token = server.issueToken("rider@example.com");
    WriteFile(data / "ride.fit", "first");
    auto first = client.UploadActivity(token, (data / "ride.fit").string(), "ride");
    // The file names below are built from the returned ID, so the test cannot go on without it.
    ASSERT_TRUE(first.ok()) << first.error;
    EXPECT_EQ(ReadFile(data / "uploads" / (first.value.ID + ".fit")), "first");
    EXPECT_NE(
        ReadFile(data / "uploads" / (first.value.ID + ".json")).find("\"external_id\": \"ride\""),
        std::string::npos);

    // A re-upload replaces the file under the same ID and counts as an upload.
    WriteFile(data / "ride.fit", "second");
    // The external ID "ride" decides that this is the same activity, not the content, which has
    // changed. That gives two uploads but one activity.
    auto again = client.UploadActivity(token, (data / "ride.fit").string(), "ride");
    EXPECT_EQ(again.value.ID, first.value.ID);
    EXPECT_EQ(ReadFile(data / "uploads" / (first.value.ID + ".fit")), "second");
    EXPECT_EQ(server.uploadCount(), 2u);
    EXPECT_EQ(server.activities().size(), 1u);

    // Activities belong to their account; a revoked token is refused.
    std::string other = server.issueToken("other@example.com");
    // Another account's ride reads as "not found", the same as one that does not exist, whereas a
    // revoked token is refused before the look-up matters.
    EXPECT_EQ(client.GetActivity(other, "ride").error, "get activity failed: not found");
    server.revokeToken(token);
    EXPECT_EQ(client.GetActivity(token, "ride").error,
              "get activity failed: unauthorized: unknown or missing token");
    auto added = server.addActivity("other@example.com", "elsewhere");
    EXPECT_EQ(client.GetActivity(other, "elsewhere").value.ID, added.id);
    // TearDown stops just the fixture's server, so the local one is stopped here.
    server.stop();
}

// The page a browser opens for an activity, as the demo's "View" does; names from uploads are
// shown as text.
TEST_F(StubServiceTest, ServesTheActivityWebPage) {
    TempDir data;
    Client client(ClientSettings{server_->origin()});
    std::string token = server_->issueToken("rider@example.com");
#ifdef _WIN32
    const std::string file = "a&b.fit", shownFile = "a&amp;b.fit";  // no < or > on Windows
#else
    const std::string file = "a<b>.fit", shownFile = "a&lt;b&gt;.fit";
#endif
    WriteFile(data / file, "ride bytes");
    // The external ID holds markup characters too, so the heading and the file name are both
    // tested for escaping: "<ride & co>" must appear as "&lt;ride &amp; co&gt;".
    auto sent = client.UploadActivity(token, (data / file).string(), "<ride & co>");
    ASSERT_TRUE(sent.ok()) << sent.error;

    // No token is sent: this page is open to a plain browser request, unlike the look-up under
    // /app/activities/.
    Answer page = send("/activities/" + sent.value.ID, nullptr, {});
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<h1>Virtual ride &lt;ride &amp; co&gt;</h1>"), std::string::npos)
        << page.body;
    EXPECT_NE(page.body.find("from " + shownFile + " (10 bytes)"), std::string::npos) << page.body;
    EXPECT_EQ(page.body.find("<ride"), std::string::npos);

    Answer missing = send("/activities/999999", nullptr, {});
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "no activity 999999");
}

TEST_F(StubServiceTest, ForcedAnswersCanRunOut) {
    // The pattern covers both login endpoints and the two forced answers are shared between them.
    // The first call uses one, the second uses the other, and the third gets the normal answer.
    // Forced requests are recorded as well, so email-login has seen two: the first and the third.
    server_->forceAnswer("/app/auth/*", 503, "busy", "text/plain", 2);
    EXPECT_EQ(client_->RequestEmailOTP("rider@example.com"), "api error: busy");
    EXPECT_EQ(client_->CompleteEmailLogin("rider@example.com", "1").error, "api error: busy");
    EXPECT_EQ(client_->RequestEmailOTP("rider@example.com"), "");
    EXPECT_EQ(server_->requestsTo("/app/auth/email-login").size(), 2u);
}

TEST_F(StubServiceTest, StopReleasesHeldRequests) {
    server_->holdForever("/app/auth/email-login");
    std::string error = "unset";
    std::thread caller([&] { error = client_->RequestEmailOTP("rider@example.com"); });
    // Waiting until the request is recorded makes sure that stop() meets a request already being
    // held, not one still on its way.
    ASSERT_TRUE(testing::WaitFor([&] { return server_->requests().size() == 1; }));
    server_->stop();
    // The join must come before the check, since the other thread writes error. TearDown calls
    // stop() once more after this, so stop() has to accept a repeated call.
    caller.join();
    EXPECT_NE(error, "");
}

}  // namespace
}  // namespace zorvelin::ardvik
