#include "ardvik/client.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "ardvik/answer.hpp"
#include "ardvik/multipart.hpp"
#include "ardvik/path_escape.hpp"
#include "ardvik/transport.hpp"
#include "platform/paths.hpp"

namespace zorvelin::ardvik {
namespace {

using json = nlohmann::json;

// Compact JSON with the keys in sorted order (nlohmann's objects keep them sorted); bytes
// that are not UTF-8 become U+FFFD instead of failing.
std::string CompactJSON(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string SystemError(const char* op, const std::string& path, int error) {
    std::string text = std::error_code(error, std::generic_category()).message();
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = char(text[0] - 'A' + 'a');
    return std::string(op) + " " + path + ": " + text;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole file, or the file system's error.
Result<std::string> ReadWholeFile(const std::string& path) {
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(platform::OpenForReading(path));
    if (!file)
        return Result<std::string>::failure(SystemError("open", path, errno));
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        content.append(buffer, n);
        if (n < sizeof buffer)
            break;
    }
    if (std::ferror(file.get())) {
        return Result<std::string>::failure(SystemError("read", path, errno ? errno : EIO));
    }
    return Result<std::string>::success(std::move(content));
}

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
    auto content = ReadWholeFile(path);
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

Outcome<Activity> Client::GetActivity(const std::string& token,
                                      const std::string& externalID) const {
    Request request{settings_.baseURL + "/app/activities/" + EscapePathSegment(externalID),
                    nullptr,
                    {Bearer(token)}};
    auto answer = Exchange(settings_, request);
    if (!answer.ok())
        return WithPrefix<Activity>("get activity failed: ", answer);
    return LookupAnswer(answer.value);
}

}  // namespace zorvelin::ardvik
