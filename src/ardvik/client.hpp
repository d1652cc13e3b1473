#pragma once
// The client of the Ardvik service API. One Client serves any number of threads at once;
// every call blocks until its exchange ends.
#include <chrono>
#include <string>

#include "ardvik/outcome.hpp"
#include "platform/result.hpp"

namespace zorvelin::ardvik {

// The service's record of an activity.
struct Activity {
    std::string ID;  // the remote ID
    std::string Name;
};

struct ClientSettings {
    std::string baseURL;  // scheme and host, no trailing slash
    std::chrono::milliseconds timeout = std::chrono::seconds(90);  // whole exchange
    // Tests only: a PEM file of the certificates to trust instead of the system's (the
    // stand-in's self-signed one).
    std::string caFile{};
};

class Client {
  public:
    explicit Client(ClientSettings settings);

    // Asks the service to mail a sign-in code. Returns the error text, empty on success.
    std::string RequestEmailOTP(const std::string& email) const;
    // Trades the code for a bearer token (which may be empty on a bodiless success).
    Result<std::string> CompleteEmailLogin(const std::string& email, const std::string& code) const;
    // Uploads one FIT file. An empty or undecodable success answer gives an empty ID.
    Outcome<Activity> UploadActivity(const std::string& token, const std::string& path,
                                     const std::string& externalID) const;
    // Looks an activity up by its external ID. Not found: NotFound (404). `timeLimit`, when
    // given and shorter, replaces the settings' limit for this exchange.
    Outcome<Activity> GetActivity(const std::string& token, const std::string& externalID,
                                  std::chrono::milliseconds timeLimit = {}) const;

    const ClientSettings& Settings() const { return settings_; }

  private:
    // POSTs `body` (compact JSON) to baseURL + path; decodes a non-empty success answer into
    // `*decodeToken` when given.
    std::string postJSON(const std::string& path, const std::string& body, std::string* decodeToken,
                         const std::string& token) const;

    const ClientSettings settings_;
};

}  // namespace zorvelin::ardvik
