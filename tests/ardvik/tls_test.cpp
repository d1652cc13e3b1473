// The real client over HTTPS against the stand-in with a certificate made for the test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ardvik/client.hpp"
#include "stub_server.hpp"
#include "temp_dir.hpp"

namespace zorvelin::ardvik {
namespace {

using testing::TempDir;

// A self-signed certificate for 127.0.0.1 and its key, made with the openssl tool.
bool MakeCertificate(const TempDir& dir) {
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
        "-nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
        "-keyout '" +
        (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST(ClientTLS, TrustsOnlyTheGivenCertificate) {
    TempDir dir;
    ASSERT_TRUE(MakeCertificate(dir)) << "the openssl tool failed (scripts/bootstrap installs it)";
    stub::Options options;
    options.certFile = (dir / "cert.pem").string();
    options.keyFile = (dir / "key.pem").string();
    options.mail = [](const std::string&) {};
    stub::Server server(options);
    ASSERT_EQ(server.start(), "");
    ASSERT_EQ(server.origin().rfind("https://127.0.0.1:", 0), 0u);

    Client trusting(ClientSettings{server.origin(), std::chrono::seconds(30), options.certFile});
    EXPECT_EQ(trusting.RequestEmailOTP("rider@example.com"), "");
    auto token =
        trusting.CompleteEmailLogin("rider@example.com", server.codeFor("rider@example.com"));
    ASSERT_TRUE(token.ok()) << token.error;
    testing::WriteFile(dir / "ride.fit", "fit bytes");
    auto uploaded = trusting.UploadActivity(token.value, (dir / "ride.fit").string(), "ride");
    ASSERT_TRUE(uploaded.ok()) << uploaded.error;
    EXPECT_EQ(trusting.GetActivity(token.value, "ride").value.ID, uploaded.value.ID);

    // With only the system's certificates the client refuses the stand-in's: nothing reaches
    // the service.
    auto before = server.requests().size();
    Client wary(ClientSettings{server.origin(), std::chrono::seconds(30)});
    std::string error = wary.RequestEmailOTP("rider@example.com");
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("api error"), std::string::npos) << error;
    EXPECT_EQ(server.requests().size(), before);
    server.stop();
}

}  // namespace
}  // namespace zorvelin::ardvik
