#include "ardvik/transport.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace zorvelin::ardvik {
namespace {

// libcurl's global set-up runs once per process, before the first handle, whichever
// thread gets there first. It is never torn down: clients live as long as the program.
CURLcode GlobalInit() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return code;
}

// What the header callback learns about the answers of one exchange.
struct Progress {
    std::string body;
    long status = 0;
    bool location = false;
    // The header block of the final answer (not one libcurl follows) is complete: from
    // here on a failure is a failure to read the body.
    bool finalHeaders = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Progress*>(user)->body.append(data, size * count);
    return size * count;
}

bool StartsWithNoCase(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(line[i]) != lower(prefix[i]))
            return false;
    }
    return true;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& progress = *static_cast<Progress*>(user);
    std::string_view line(data, size * count);
    if (StartsWithNoCase(line, "HTTP/")) {
        progress.status = 0;
        progress.location = false;
        progress.finalHeaders = false;
        if (auto space = line.find(' '); space != std::string_view::npos) {
            long status = 0;
            for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9';
                 ++i) {
                status = status * 10 + (line[i] - '0');
            }
            progress.status = status;
        }
    } else if (StartsWithNoCase(line, "location:")) {
        progress.location = true;
    } else if (line == "\r\n" || line == "\n") {
        bool interim = progress.status < 200;
        bool followed = progress.status >= 300 && progress.status < 400 && progress.location;
        progress.finalHeaders = !interim && !followed;
    }
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

Result<Answer> Exchange(const ClientSettings& settings, const Request& request) {
    if (CURLcode code = GlobalInit(); code != CURLE_OK) {
        return Result<Answer>::failure(curl_easy_strerror(code));
    }
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        return Result<Answer>::failure("could not create an HTTP request");
    CURL* curl = handle.get();

    curl_slist* raw = nullptr;
    for (const auto& line : request.headers)
        raw = curl_slist_append(raw, line.c_str());
    // No "Expect: 100-continue" round trip before large uploads: the body goes at once.
    raw = curl_slist_append(raw, "Expect:");
    std::unique_ptr<curl_slist, CurlDeleter> headers(raw);

    Progress progress;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // Threads other than the main one make calls: no signals for the resolver's time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // One limit over connecting, sending, every redirect and reading the whole answer.
    auto limit = settings.timeout.count();
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit > 0 ? limit : 0));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &progress);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &progress);
    // A proxy's "200 Connection established" is not the service's answer: without this it
    // would count as final headers, and a tunnel that then fails would pass as a success.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!settings.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings.caFile.c_str());
    if (request.body != nullptr) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK && !progress.finalHeaders) {
        return Result<Answer>::failure(errorText[0] != '\0' ? errorText : curl_easy_strerror(code));
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0)
        status = progress.status;
    return Result<Answer>::success(Answer{status, std::move(progress.body)});
}

}  // namespace zorvelin::ardvik
