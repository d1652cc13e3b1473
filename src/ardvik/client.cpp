#include "ardvik/client.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "ardvik/answer.hpp"
#include "ardvik/multipart.hpp"
#include "ardvik/path_escape.hpp"
#include "ardvik/transport.hpp"
#include "platform/control_text.hpp"
#include "platform/paths.hpp"

namespace zorvelin::ardvik {
namespace {

using json = nlohmann::json;

// Compact JSON with the keys in sorted order (nlohmann's objects keep them sorted); bytes
// that are not UTF-8 become U+FFFD instead of failing.
std::string CompactJSON(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The upload's file is read under the same bound as the FIT reader's: no ride comes near it.
constexpr std::uintmax_t kMaxUploadFileBytes = 256u << 20;

// A failed exchange as the operation's failure. A redirect that was not followed is the
// service's doing and reads like its other refusals; a transport failure keeps its own text.
template <class T = Activity>
Outcome<T> WithPrefix(const char* prefix, const Outcome<Answer>& failed) {
    std::string text = failed.kind == ErrorKind::Refused ? prefix + failed.error : failed.error;
    return Outcome<T>::failure(std::move(text), failed.kind, failed.status);
}

std::string Bearer(const std::string& token) {
    return "Authorization: Bearer " + token;
}

// A token with a carriage return or line feed would end its header and start others of its
// own choosing: it is never sent.
constexpr const char* kUnusableToken = "the saved token is unusable; sign in again";

}  // namespace

Client::Client(ClientSettings settings) : settings_(std::move(settings)) {}

std::string Client::RequestEmailOTP(const std::string& email) const {
    return postJSON("/app/auth/email-login", CompactJSON({{"email", email}}), nullptr, "");
}

Result<std::string> Client::CompleteEmailLogin(const std::string& email,
                                               const std::string& code) const {
    std::string token;
    std::string error = postJSON("/app/auth/email-login/complete",
                                 CompactJSON({{"code", code}, {"email", email}}), &token, "");
    if (!error.empty())
        return Result<std::string>::failure(std::move(error));
    if (platform::HasControlCharacter(token))
        return Result<std::string>::failure("sign-in failed: the service sent an unusable token");
    return Result<std::string>::success(std::move(token));
}

std::string Client::postJSON(const std::string& path, const std::string& body,
                             std::string* decodeToken, const std::string& token) const {
    Request request{settings_.baseURL + path, &body, {"Content-Type: application/json"}};
    if (!token.empty())
        request.headers.push_back(Bearer(token));
    auto answer = Exchange(settings_, request);
    if (!answer.ok())
        return WithPrefix("api error: ", answer).error;
    return JSONAnswer(answer.value, decodeToken);
}

Outcome<Activity> Client::UploadActivity(const std::string& token, const std::string& path,
                                         const std::string& externalID) const {
    if (platform::HasControlCharacter(token))
        return Outcome<Activity>::failure(kUnusableToken, ErrorKind::Unauthorized);
    auto content = platform::ReadRegularFile(path, kMaxUploadFileBytes);
    if (!content.ok())
        return Outcome<Activity>::failure(content.error, ErrorKind::File);
    auto boundary = NewBoundary();
    if (!boundary.ok())
        return Outcome<Activity>::failure(boundary.error, ErrorKind::File);
    std::string body =
        MultipartBody(boundary.value, UploadFileName(path), content.value, externalID);
    content.value.clear();
    content.value.shrink_to_fit();

    Request request{settings_.baseURL + "/app/activities",
                    &body,
                    {"Content-Type: " + MultipartContentType(boundary.value), Bearer(token)}};
    auto answer = Exchange(settings_, request);
    if (!answer.ok())
        return WithPrefix<Activity>("upload failed: ", answer);
    return UploadAnswer(answer.value);
}

Outcome<Activity> Client::GetActivity(const std::string& token, const std::string& externalID,
                                      std::chrono::milliseconds timeLimit) const {
    if (platform::HasControlCharacter(token))
        return Outcome<Activity>::failure(kUnusableToken, ErrorKind::Unauthorized);
    Request request{settings_.baseURL + "/app/activities/" + EscapePathSegment(externalID),
                    nullptr,
                    {Bearer(token)},
                    timeLimit};
    auto answer = Exchange(settings_, request);
    if (!answer.ok())
        return WithPrefix<Activity>("get activity failed: ", answer);
    return LookupAnswer(answer.value, externalID);
}

}  // namespace zorvelin::ardvik
