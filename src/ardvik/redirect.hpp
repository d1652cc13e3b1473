#pragma once
// Which redirects the client follows. A redirect is only followed when it keeps the request
// what it was: a POST is never turned into a GET (its answer would then say nothing about
// what the service did with the body), an https exchange never moves to plain http, and no
// request leaves the service's origin: one carrying the sign-in token, and a sign-in's e-mail
// address and one-time code (another origin could answer with a token of its own).
#include <optional>
#include <string>

namespace zorvelin::ardvik {

// Scheme, host and port of a URL, lower-cased, the port filled in from the scheme.
struct URLOrigin {
    std::string scheme;
    std::string host;
    int port = 0;
    bool operator==(const URLOrigin&) const = default;
};
std::optional<URLOrigin> OriginOfURL(const std::string& url);

// A status that asks the client to repeat the request elsewhere.
bool IsRedirect(long status);

// Decides about one redirect from `from` (the URL just requested) to `to` (absolute): the
// reason it is not followed, or empty text when it is, with the same method and body.
std::string RedirectRefusal(const std::string& from, const std::string& to, long status, bool post,
                            bool withToken);

}  // namespace zorvelin::ardvik
