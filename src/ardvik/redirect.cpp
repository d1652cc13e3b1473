/*
 * Reduces URLs to comparable origins and turns one redirect into a verdict: empty text to follow
 * it, or the sentence that says why not. RedirectRefusal parses both ends through OriginOfURL,
 * then runs its checks in a fixed order, and the first that fails supplies the text. Nothing is
 * remembered between calls, so a chain of redirects is judged one hop at a time.
 */
#include "ardvik/redirect.hpp"

#include <cctype>

namespace zorvelin::ardvik {
namespace {

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::optional<URLOrigin> OriginOfURL(const std::string& url) {
    auto colon = url.find("://");
    if (colon == std::string::npos || colon == 0)
        return {};
    URLOrigin origin;
    origin.scheme = Lower(url.substr(0, colon));
    std::string rest = url.substr(colon + 3);
    // Cutting here first keeps an '@' or ':' in the path or query from being taken for user
    // information or a port.
    std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);  // user information is not part of the origin
    std::string host = authority;
    std::string port;
    // Handled before the plain split at a colon, since the address has colons itself: "[::1]:8443"
    // gives host "[::1]" and port "8443".
    if (!authority.empty() && authority.front() == '[') {  // an IPv6 literal
        auto close = authority.find(']');
        if (close == std::string::npos)
            return {};
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return {};
            port = authority.substr(close + 2);
        }
    } else if (auto c = authority.rfind(':'); c != std::string::npos) {
        host = authority.substr(0, c);
        port = authority.substr(c + 1);
    }
    if (host.empty())
        return {};
    origin.host = Lower(host);
    if (port.empty()) {
        origin.port = origin.scheme == "https" ? 443 : origin.scheme == "http" ? 80 : 0;
    } else {
        // At most five digits and nothing else, so std::stoi can neither throw nor overflow.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return {};
        origin.port = std::stoi(port);
    }
    return origin;
}

bool IsRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string RedirectRefusal(const std::string& from, const std::string& to, long status, bool post,
                            bool withToken) {
    const std::string code = std::to_string(status);
    auto source = OriginOfURL(from);
    auto target = OriginOfURL(to);
    if (!source || !target || (target->scheme != "http" && target->scheme != "https")) {
        return "the service redirected (" + code + ") to an address that is not a web address";
    }
    // Checked before the origins are compared, which would also refuse it, so that the text names
    // the loss of https.
    if (source->scheme == "https" && target->scheme != "https") {
        return "the service redirected (" + code + ") from https to " + to +
               ", which is not https; the request was not sent there";
    }
    // Nothing the client sends is for another origin: the token, nor the e-mail address
    // and one-time code of a sign-in (whose answer would be another origin's token).
    if (!(*source == *target)) {
        return "the service redirected (" + code + ") to another address, " + to +
               (withToken ? "; the sign-in token is not sent there"
                          : "; the sign-in request is not sent there");
    }
    // HTTP clients repeat a POST answered 301, 302 or 303 as a GET without its body.
    if (post && (status == 301 || status == 302 || status == 303)) {
        return "the service redirected (" + code + ") to " + to +
               ", which would repeat the request as a GET without its content";
    }
    // A 307 or 308 within the origin gets here even for a POST, since both keep method and body.
    return {};
}

}  // namespace zorvelin::ardvik
