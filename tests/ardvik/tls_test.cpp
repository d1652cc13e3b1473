// The real client over HTTPS against the stand-in with a certificate made for the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "ardvik/client.hpp"
#include "scoped_env.hpp"
#include "stub_server.hpp"
#include "temp_dir.hpp"

namespace zorvelin::ardvik {
namespace {

using testing::ScopedEnv;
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

// The stand-in serving HTTPS with the certificate MakeCertificate made in `dir`.
stub::Options TlsOptions(const TempDir& dir) {
    stub::Options options;
    options.certFile = (dir / "cert.pem").string();
    options.keyFile = (dir / "key.pem").string();
    options.mail = [](const std::string&) {};
    return options;
}

TEST(ClientTLS, TrustsOnlyTheGivenCertificate) {
    TempDir dir;
    ASSERT_TRUE(MakeCertificate(dir)) << "the openssl tool failed (scripts/bootstrap installs it)";
    const stub::Options options = TlsOptions(dir);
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

// Over https nothing is sent in the clear: a redirect to http is refused (before, a 307
// re-sent the upload with the token to the plain address). A redirect that stays on https
// and on the same origin is followed.
TEST(ClientTLS, RedirectFromHttpsToHttpIsRefused) {
    TempDir dir;
    ASSERT_TRUE(MakeCertificate(dir)) << "the openssl tool failed (scripts/bootstrap installs it)";
    const stub::Options options = TlsOptions(dir);
    stub::Server secure(options);
    ASSERT_EQ(secure.start(), "");
    stub::Server plain;
    ASSERT_EQ(plain.start(), "");
    std::string token = secure.issueToken("rider@example.com");
    testing::WriteFile(dir / "ride.fit", "fit bytes");
    Client client(ClientSettings{secure.origin(), std::chrono::seconds(30), options.certFile});

    secure.forceRedirect("/app/activities", 307, plain.origin() + "/app/activities", 1);
    auto refused = client.UploadActivity(token, (dir / "ride.fit").string(), "ride");
    EXPECT_EQ(refused.error, "upload failed: the service redirected (307) from https to " +
                                 plain.origin() +
                                 "/app/activities, which is not https; the request was not "
                                 "sent there");
    EXPECT_EQ(refused.kind, ErrorKind::Refused);
    EXPECT_TRUE(plain.requests().empty());

    secure.forceRedirect("/app/activities", 308, secure.origin() + "/app/activities", 1);
    auto moved = client.UploadActivity(token, (dir / "ride.fit").string(), "ride");
    ASSERT_TRUE(moved.ok()) << moved.error;
    EXPECT_EQ(secure.activities().size(), 1u);
    plain.stop();
    secure.stop();
}

// An HTTP proxy on 127.0.0.1 that serves CONNECT, as HTTPS traffic goes through one. It
// either relays the tunnel to the host asked for, or says the tunnel is open and then drops
// it, as a proxy does when the far side goes away.
class ConnectProxy {
  public:
    enum class Mode { Relay, DropAfterOpening };

    explicit ConnectProxy(Mode mode) : mode_(mode) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ConnectProxy() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    int tunnels() const { return tunnels_; }

  private:
    void serve() {
        while (!stop_) {
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            handle(client);
            ::close(client);
        }
    }
    void handle(int client) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, std::size_t(n));
        }
        // "CONNECT 127.0.0.1:PORT HTTP/1.1"
        if (request.rfind("CONNECT 127.0.0.1:", 0) != 0)
            return;
        int target = std::atoi(request.c_str() + std::string("CONNECT 127.0.0.1:").size());
        ++tunnels_;
        const std::string opened = "HTTP/1.1 200 Connection established\r\n\r\n";
        if (mode_ == Mode::DropAfterOpening) {
            (void)::send(client, opened.data(), opened.size(), MSG_NOSIGNAL);
            return;
        }
        int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(target));
        if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            (void)::send(client, opened.data(), opened.size(), MSG_NOSIGNAL);
            relay(client, server);
        }
        ::close(server);
    }
    // Copies bytes both ways until either side closes.
    void relay(int a, int b) {
        char buffer[16384];
        while (!stop_) {
            pollfd ends[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(ends, 2, 20) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (ends[i].revents == 0)
                    continue;
                ssize_t n = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                if (::send(ends[1 - i].fd, buffer, std::size_t(n), MSG_NOSIGNAL) != n)
                    return;
            }
        }
    }

    const Mode mode_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> tunnels_{0};
    std::thread thread_;
};

// The HTTP client takes a proxy for HTTPS from the environment. The proxy's own "200
// Connection established" is not the service's answer: a tunnel that fails before the
// service answers is a transport failure, never an accepted upload.
TEST(ClientTLS, ProxyTunnelAnswerIsNotTheServiceAnswer) {
    TempDir dir;
    ASSERT_TRUE(MakeCertificate(dir)) << "the openssl tool failed (scripts/bootstrap installs it)";
    const stub::Options options = TlsOptions(dir);
    stub::Server server(options);
    ASSERT_EQ(server.start(), "");
    testing::WriteFile(dir / "ride.fit", "fit bytes");
    const std::string token = server.issueToken("rider@example.com");
    Client client(ClientSettings{server.origin(), std::chrono::seconds(30), options.certFile});

    for (auto mode : {ConnectProxy::Mode::Relay, ConnectProxy::Mode::DropAfterOpening}) {
        const bool relays = mode == ConnectProxy::Mode::Relay;
        SCOPED_TRACE(relays ? "relay" : "drop after opening");
        ConnectProxy proxy(mode);
        ASSERT_NE(proxy.port(), 0);
        ScopedEnv https("https_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
        ScopedEnv upper("HTTPS_PROXY", std::nullopt);
        ScopedEnv noProxy("no_proxy", std::nullopt);
        ScopedEnv noProxyUpper("NO_PROXY", std::nullopt);
        server.clearRequests();

        auto uploaded = client.UploadActivity(token, (dir / "ride.fit").string(), "ride");
        std::string otp = client.RequestEmailOTP("rider@example.com");
        EXPECT_EQ(proxy.tunnels(), 2);
        if (relays) {
            ASSERT_TRUE(uploaded.ok()) << uploaded.error;
            EXPECT_FALSE(uploaded.value.ID.empty());
            EXPECT_EQ(otp, "");
            EXPECT_EQ(server.requests().size(), 2u);
        } else {
            EXPECT_FALSE(uploaded.ok());
            EXPECT_EQ(uploaded.error.find("upload failed"), std::string::npos) << uploaded.error;
            EXPECT_NE(otp, "");
            EXPECT_EQ(otp.find("api error"), std::string::npos) << otp;
            EXPECT_TRUE(server.requests().empty());
        }
    }
    server.stop();
}

}  // namespace
}  // namespace zorvelin::ardvik
