#include "ardvik/transport.hpp"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "ardvik/redirect.hpp"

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

// Transport failures are shown to the rider (error dialogs, the Activities tab) after this,
// followed by the HTTP library's own text.
constexpr const char* kUnreachable = "could not reach the Ardvik service: ";
constexpr const char* kUnreadable = "could not read the Ardvik service's answer: ";
// What libcurl reports, as out of memory, for a header line over its own bound (100 KiB).
constexpr const char* kHeaderTooLong = "a header line of the answer is too long";
constexpr int kMaxRedirects = 10;

// What the header callback learns about the answers of one exchange.
struct Progress {
    std::string body;
    long status = 0;
    // The header block of the answer (not an interim 1xx) is complete: from here on a
    // failure is a failure to read the body.
    bool finalHeaders = false;
    bool tooLarge = false;   // the body passed kMaxAnswerBytes; reading stopped
    std::string retryAfter;  // the answer's Retry-After value, as sent
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& progress = *static_cast<Progress*>(user);
    if (progress.body.size() + size * count > kMaxAnswerBytes) {
        progress.tooLarge = true;
        return 0;  // ends the exchange
    }
    progress.body.append(data, size * count);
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
        progress.finalHeaders = false;
        progress.retryAfter.clear();
        if (auto space = line.find(' '); space != std::string_view::npos) {
            long status = 0;
            for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9';
                 ++i) {
                status = status * 10 + (line[i] - '0');
            }
            progress.status = status;
        }
    } else if (StartsWithNoCase(line, "retry-after:")) {
        progress.retryAfter = line.substr(std::string_view("retry-after:").size());
    } else if (line == "\r\n" || line == "\n") {
        // Redirects are not followed by the library, so every answer past 1xx is final here.
        progress.finalHeaders = progress.status >= 200;
    }
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One request and its answer, without following a redirect.
struct Hop {
    Answer answer;
    std::string redirectURL;  // where a redirect points, made absolute; empty when none
};

// A failure of one hop: no answer at all, or one whose status could not be read.
struct HopFailure {
    std::string text;
    bool answered = false;  // something came back, but not a status line that could be read
    bool sent = true;       // false: not a byte of the request went out (no connection)
};

Result<Hop> ExchangeOnce(const ClientSettings& settings, const Request& request,
                         const std::string& url, std::chrono::milliseconds limit,
                         HopFailure& failure) {
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        failure.text = "could not create an HTTP request";
        return Result<Hop>::failure(failure.text);
    }
    CURL* curl = handle.get();

    curl_slist* raw = nullptr;
    for (const auto& line : request.headers)
        raw = curl_slist_append(raw, line.c_str());
    // No "Expect: 100-continue" round trip before large uploads: the body goes at once.
    raw = curl_slist_append(raw, "Expect:");
    std::unique_ptr<curl_slist, CurlDeleter> headers(raw);

    Progress progress;
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // Threads other than the main one make calls: no signals for the resolver's time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    // Redirects are judged and followed by Exchange, one hop at a time.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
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
    const std::string curlText = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    Hop hop;
    if (progress.tooLarge) {
        hop.answer.status = progress.status;
        hop.answer.unread = "it is larger than " + std::to_string(kMaxAnswerBytes >> 20) + " MiB";
        return Result<Hop>::success(std::move(hop));
    }
    if (code != CURLE_OK && !progress.finalHeaders) {
        // A status line came, then headers that could not be read: the status still says
        // what the service did (an upload answered 201 is stored).
        if (code == CURLE_OUT_OF_MEMORY && progress.status >= 200) {
            hop.answer.status = progress.status;
            hop.answer.unread = kHeaderTooLong;
            return Result<Hop>::success(std::move(hop));
        }
        failure.answered = code == CURLE_OUT_OF_MEMORY;
        failure.text = failure.answered ? kHeaderTooLong : curlText;
        long requestBytes = 0;
        curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestBytes);
        failure.sent = requestBytes > 0;
        return Result<Hop>::failure(failure.text);
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    hop.answer = Answer{status != 0 ? status : progress.status, std::move(progress.body),
                        ParseRetryAfter(progress.retryAfter, std::chrono::system_clock::now())};
    // The status and headers came whole, the body did not (a dropped connection, the time
    // limit): what arrived is kept, and said to be cut short.
    if (code != CURLE_OK)
        hop.answer.unread = "it was cut short (" + curlText + ")";
    char* location = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        hop.redirectURL = location;
    return Result<Hop>::success(std::move(hop));
}

bool CarriesToken(const Request& request) {
    for (const auto& line : request.headers) {
        if (StartsWithNoCase(line, "authorization:"))
            return true;
    }
    return false;
}

}  // namespace

Outcome<Answer> Exchange(const ClientSettings& settings, const Request& request) {
    using Clock = std::chrono::steady_clock;
    if (CURLcode code = GlobalInit(); code != CURLE_OK) {
        return Outcome<Answer>::failure(curl_easy_strerror(code), ErrorKind::Transport);
    }
    // One limit over connecting, sending, every redirect and reading the whole answer.
    auto timeout = settings.timeout;
    if (request.timeLimit.count() > 0 && (timeout.count() <= 0 || request.timeLimit < timeout))
        timeout = request.timeLimit;
    const bool limited = timeout.count() > 0;
    const auto deadline = Clock::now() + timeout;
    std::string url = request.url;
    for (int redirects = 0;; ++redirects) {
        auto limit = std::chrono::milliseconds(0);  // none
        if (limited) {
            limit = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (limit.count() <= 0) {
                return Outcome<Answer>::failure(
                    kUnreachable + std::string("the time limit ran out while following redirects"),
                    ErrorKind::Transport);
            }
        }
        HopFailure failure;
        auto hop = ExchangeOnce(settings, request, url, limit, failure);
        if (!hop.ok()) {
            return Outcome<Answer>::failure(
                (failure.answered ? kUnreadable : kUnreachable) + failure.text,
                failure.sent ? ErrorKind::Transport : ErrorKind::Unreached);
        }
        const long status = hop.value.answer.status;
        if (!IsRedirect(status) || hop.value.redirectURL.empty())
            return Result<Answer>::success(std::move(hop.value.answer));
        if (redirects == kMaxRedirects) {
            return Outcome<Answer>::failure(
                "the service redirected more than " + std::to_string(kMaxRedirects) + " times",
                ErrorKind::Refused, status);
        }
        std::string refusal = RedirectRefusal(url, hop.value.redirectURL, status,
                                              request.body != nullptr, CarriesToken(request));
        if (!refusal.empty())
            return Outcome<Answer>::failure(std::move(refusal), ErrorKind::Refused, status);
        url = std::move(hop.value.redirectURL);
    }
}

}  // namespace zorvelin::ardvik
