#include "stub_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <thread>

#include "multipart_reader.hpp"

// Debian's cpp-httplib is a prebuilt library the thread sanitizer cannot see into: it takes
// the library's own one-time set-up for a race between its worker threads. Ignore what the
// library does itself; the stand-in's handlers and every client stay checked.
// The name is the thread sanitizer's own hook.
extern "C" const char* __tsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
    return "called_from_lib:libcpp-httplib.so\n";
}

namespace zorvelin::stub {
namespace {

using json = nlohmann::json;

// httplib reads a multipart body into parts and drops the raw bytes, which tests need to
// see. Before the body is read, the request's Content-Type gets this prefix so the library
// keeps the body whole; the handler takes the prefix off again.
constexpr std::string_view kRawMark = "x-stub-raw;";

// Compares ASCII text without regard to letter case, as header names and media types need. The
// size check comes first because std::equal reads b for the whole length of a. The casts matter
// too: std::tolower is undefined for negative char values, which bytes above 127 can be.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Without a '?' find returns npos and substr keeps the whole target. Percent escapes stay as they
// were sent, which route relies on when it looks for slashes.
std::string PathOf(const std::string& target) {
    return target.substr(0, target.find('?'));
}

bool Matches(const std::string& pattern, const std::string& path) {
    if (!pattern.empty() && pattern.back() == '*') {
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    }
    return pattern == path;
}

// Gives 0 to 15 for a hex digit of either case and -1 for other characters, which DecodeSegment
// treats as malformed input.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding of one path segment ('+' stays a plus). Empty optional when malformed.
std::optional<std::string> DecodeSegment(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%41" has size 3 and passes at i = 0, while "%4"
        // has size 2 and is refused before anything is read past the end.
        if (i + 2 >= text.size())
            return {};
        int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return {};
        // "%41" gives 4 * 16 + 1 = 65, the letter A. The two digits are skipped here and the
        // percent sign by the loop itself.
        out += char(high * 16 + low);
        i += 2;
    }
    return out;
}

// Takes the text after "Bearer ", seven characters with the space, and accepts the scheme in any
// letter case. A header with nothing after the space counts as no token, so the result is empty
// for both.
std::string BearerToken(const httplib::Request& req) {
    std::string value = req.get_header_value("Authorization");
    if (value.size() <= 7 || !SameText(std::string_view(value).substr(0, 7), "Bearer "))
        return {};
    return value.substr(7);
}

// One rule for requests whose path matches, added by the Server setters and kept in the order of
// adding. The setters fill it by position, from kind to remaining, so a new field belongs at the
// end, with a default. The newest matching Delay, Force or Lose wins over older ones of its kind.
struct Knob {
    enum Kind { Delay, Force, Hold, Lose } kind;
    std::string path;
    // For Delay the wait before the request is processed, for Lose the time the finished answer is
    // kept back.
    std::chrono::milliseconds delay{0};
    int status = 0;
    std::string body;
    std::string contentType;
    int remaining = 0;                  // Force and Lose: 0 = always
    std::string location{};             // Force: a Location header when not empty
    std::size_t declaredLength = 0;     // Force: more than the body = cut short
    std::size_t hugeLength = 0;         // Force: a body of this many filler bytes instead
    std::chrono::milliseconds drip{0};  // Force: send the body one byte per this time
    std::string retryAfter{};           // Force: a Retry-After header when not empty
};

// With neither a body nor a content type nothing but the status is set, so the answer carries no
// Content-Type. A content type with an empty body still sets the header.
void Answer(httplib::Response& res, int status, const std::string& body,
            const std::string& contentType) {
    res.status = status;
    if (!body.empty() || !contentType.empty())
        res.set_content(body, contentType.c_str());
}

void Fail(httplib::Response& res, int status, const std::string& message) {
    Answer(res, status, message, "text/plain; charset=utf-8");
}

// Text made safe to place in an HTML page: names and file names come from uploads.
std::string EscapeHTML(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Each input character is replaced once in a single pass, so the ampersands of the
        // entities written here are not escaped again: "<a&b>" becomes "&lt;a&amp;b&gt;".
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

// Returns the first header of that name in any letter case. A missing header and one with an empty
// value both give empty text; hasHeader tells them apart.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (SameText(key, name))
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return SameText(h.first, name); });
}

// Everything the serving threads touch lives here, behind a pointer in Server, because the request
// handler and the dripping bodies capture this object's address. It has to outlive the serving
// thread, which ~Server ensures by stopping first.
struct Server::State {
    Options options;
    std::unique_ptr<httplib::Server> http;
    std::thread thread;
    int port = 0;

    // Guards everything below. Never held while waiting on the network or calling the
    // options' callbacks; the only lock of the stand-in.
    mutable std::mutex mu;
    std::condition_variable wake;  // stop() releases delayed and held requests
    bool stopping = false;
    // Codes and tokens draw from this generator and the faults from faultRandom, so a login in
    // between doesn't shift the seeded sequence of faults.
    std::mt19937_64 random{std::random_device{}()};
    std::map<std::string, std::string> codes;   // e-mail -> code last mailed
    std::map<std::string, std::string> tokens;  // token -> e-mail
    std::vector<RecordedRequest> requests;
    std::vector<StoredActivity> activities;
    // Counts accepted uploads, repeated ones included, so it can exceed the number of activities.
    std::size_t uploads = 0;
    int nextID = 1000;
    std::vector<Knob> knobs;
    int active = 0;  // requests being handled
    FaultPlan faults;
    std::mt19937_64 faultRandom{1};
    std::map<std::string, int> faultCounts;

    // The caller must hold mu, since the generator is shared. Each byte gives two digits, high
    // half first: 0x3F becomes "3f", and 32 bytes make a token of 64 characters.
    std::string randomHex(std::size_t bytes) {
        static constexpr char hex[] = "0123456789abcdef";
        std::string out;
        for (std::size_t i = 0; i < bytes; ++i) {
            auto b = static_cast<unsigned>(random() & 0xFF);
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
        return out;
    }

    // The account a request's bearer token belongs to, or empty text. Locks.
    std::string accountOf(const httplib::Request& req) const {
        std::string token = BearerToken(req);
        std::lock_guard lock(mu);
        auto it = tokens.find(token);
        return it == tokens.end() ? std::string() : it->second;
    }

    std::string listen(int port);
    void halt();
    void handle(const httplib::Request& req, httplib::Response& res);
    // Applies the knobs for `path`; returns true when a forced answer was given.
    bool applyKnobs(const std::string& path, httplib::Response& res);
    // The random fault this request meets ("" for none), counted. Locks.
    std::string pickFault(const std::string& method, const std::string& path);
    // Waits `how long` or until the stand-in stops. Locks.
    void pause(std::chrono::milliseconds howLong);
    // Keeps the answer back when a Lose knob matches `path`. Locks.
    void loseIfAsked(const std::string& path);
    void route(const httplib::Request& req, const std::string& body, httplib::Response& res);
    void emailLogin(const std::string& body, httplib::Response& res);
    void completeLogin(const std::string& body, httplib::Response& res);
    void upload(const httplib::Request& req, const std::string& contentType,
                const std::string& body, httplib::Response& res);
    void lookup(const httplib::Request& req, const std::string& segment, httplib::Response& res);
    void activityPage(const std::string& id, httplib::Response& res);
};

// Runs on a worker thread of the library for each request. A random gateway error or redirect
// replaces the processing altogether, so nothing is stored then; "slow", "lost" and "cut" let the
// request be processed and disturb its timing or its answer.
void Server::State::handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest record{req.method, req.target, {}, req.body, {}};
    std::string contentType;
    for (const auto& [key, value] : req.headers) {
        std::string original = value;
        if (SameText(key, "Content-Type")) {
            // The record and the handlers get the Content-Type as the client sent it; the mark set
            // before routing must not show in either.
            if (original.rfind(kRawMark, 0) == 0)
                original.erase(0, kRawMark.size());
            contentType = original;
        }
        // httplib adds these itself when they are missing; they were not sent.
        if (SameText(key, "REMOTE_ADDR") || SameText(key, "REMOTE_PORT") ||
            SameText(key, "LOCAL_ADDR") || SameText(key, "LOCAL_PORT")) {
            continue;
        }
        record.headers.emplace_back(key, original);
    }
    std::string path = PathOf(req.target);
    const std::string fault = pickFault(req.method, path);
    record.fault = fault;
    {
        // Recorded before any delay or hold, so a test can see a request that is still waiting for
        // its answer. From here until the end of the handler it also counts in activeRequests().
        std::lock_guard lock(mu);
        requests.push_back(record);
        ++active;
    }
    if (fault == "429" || fault == "502" || fault == "503" || fault == "504") {
        // A gateway's answer may have no body at all.
        Answer(res, std::stoi(fault), fault == "502" ? "" : "try again later", "text/plain");
    } else if (fault == "302") {
        // Activity IDs are numbers, so a client that follows this redirect with a GET ends at a
        // 404 from activityPage, and the upload it sent has not been stored.
        res.status = 302;
        res.set_header("Location", "/activities/welcome");
    } else {
        if (fault == "slow")
            pause(faults.slow);
        // The knobs come before routing: a forced answer means the endpoint never sees the
        // request, so a forced 201 stores no activity.
        if (!applyKnobs(path, res)) {
            route(req, contentType, res);
        }
        if (fault == "lost")
            pause(faults.lost);
        if (fault == "cut" && res.status == 201) {
            // The upload is stored; its answer breaks off inside the record.
            std::string sent = res.body.substr(0, 4);
            // The full body has to go before the provider is set, so that the provider supplies
            // the bytes. The answer announces 64 bytes and sends four, the start of the JSON
            // record, {"id, and the client can't tell the ID of the ride it has just stored.
            res.body.clear();
            res.set_content_provider(
                64, "application/json",
                [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset >= sent.size())
                        return false;  // drops the connection
                    sink.write(sent.data() + offset, sent.size() - offset);
                    return true;
                });
        }
        loseIfAsked(path);
    }
    {
        std::lock_guard lock(mu);
        --active;
    }
    if (options.log)
        options.log(req.method + " " + req.target + " -> " + std::to_string(res.status));
}

// Waits out delays and holds first, then looks for a forced answer, so a path can be both slow and
// forced. The waits release mu, and the forced answers are searched afterwards, so one added
// during the wait still applies.
bool Server::State::applyKnobs(const std::string& path, httplib::Response& res) {
    std::unique_lock lock(mu);
    std::optional<std::chrono::milliseconds> delay;
    bool hold = false;
    for (const auto& knob : knobs) {
        if (!Matches(knob.path, path))
            continue;
        if (knob.kind == Knob::Delay)
            delay = knob.delay;
        if (knob.kind == Knob::Hold)
            hold = true;
    }
    if (delay) {
        auto until = std::chrono::steady_clock::now() + *delay;
        // The predicate covers both a stop that came before the wait and wake-ups without a cause;
        // without it the delay could end early.
        wake.wait_until(lock, until, [&] { return stopping; });
    }
    if (hold) {
        wake.wait(lock, [&] { return stopping; });
    }
    // Also catches requests that arrive while the service is stopping, or whose "slow" pause was
    // cut off by the stop, so none of them reaches an endpoint.
    if (stopping) {
        Fail(res, 503, "the service is stopping");
        return true;
    }
    // Searched from the newest knob back, so a test can lay a special answer over a general one;
    // when its count runs out, the older one shows again.
    for (auto it = knobs.rbegin(); it != knobs.rend(); ++it) {
        if (it->kind != Knob::Force || !Matches(it->path, path))
            continue;
        if (it->declaredLength > it->body.size()) {
            res.status = it->status;
            res.set_content_provider(
                it->declaredLength, it->contentType,
                [sent = it->body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // The providers run after this method has returned, when the knob may already
                    // be erased, hence the copy of the body. Returning false once the sent part is
                    // out ends the connection before the declared length is reached.
                    if (offset >= sent.size())
                        return false;  // drops the connection
                    sink.write(sent.data() + offset, sent.size() - offset);
                    return true;
                });
        } else if (it->hugeLength > 0) {
            res.status = it->status;
            res.set_content_provider(
                it->hugeLength, it->contentType,
                [length = it->hugeLength](std::size_t offset, std::size_t,
                                          httplib::DataSink& sink) {
                    // One shared 64 KiB block is sent again and again, so a huge length costs no
                    // memory. For 100000 bytes the first call sends 65536 and the second the
                    // remaining 34464.
                    static const std::string filler(std::size_t{64} * 1024, 'x');
                    // Ends when the client stops reading.
                    return sink.write(filler.data(), std::min(filler.size(), length - offset));
                });
        } else if (it->drip.count() > 0) {
            res.status = it->status;
            res.set_content_provider(
                it->body.size(), it->contentType,
                [this, body = it->body, every = it->drip](std::size_t offset, std::size_t,
                                                          httplib::DataSink& sink) {
                    {
                        // The library calls this after the handler has let go of mu, so locking
                        // here can't deadlock. Waiting on wake instead of sleeping lets a stop end
                        // the drip at once, and mu is released again before the byte goes to the
                        // network.
                        std::unique_lock wait(mu);
                        if (wake.wait_for(wait, every, [&] { return stopping; }))
                            return false;
                    }
                    return sink.write(body.data() + offset, 1);
                });
        } else {
            Answer(res, it->status, it->body, it->contentType);
        }
        if (!it->location.empty())
            res.set_header("Location", it->location);
        if (!it->retryAfter.empty())
            res.set_header("Retry-After", it->retryAfter);
        // A count of 2 serves two requests: it drops to 1, then to 0, and the knob is removed. A
        // knob that starts at 0 never enters this branch and stays. The base() of the next reverse
        // iterator points at the same element as it; erasing comes last because location and
        // retryAfter are read from the knob above.
        if (it->remaining > 0 && --it->remaining == 0)
            knobs.erase(std::next(it).base());
        return true;
    }
    return false;
}

// Limited to the activities endpoints, so logins and the web page don't meet random faults and
// don't use up random numbers.
std::string Server::State::pickFault(const std::string& method, const std::string& path) {
    if (path != "/app/activities" && path.rfind("/app/activities/", 0) != 0)
        return {};
    std::lock_guard lock(mu);
    if (faults.rate <= 0)
        return {};
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // The draw lies in [0, 1), so a rate of 0.25 hits about a quarter of the requests and a rate
    // of 1 hits all of them.
    if (chance(faultRandom) >= faults.rate)
        return {};
    std::vector<std::string> kinds = {"429", "502", "503", "504", "slow", "lost"};
    // These two make sense for uploads alone: "cut" needs a 201 to break off. With redirects a
    // POST has eight kinds to draw from, so at a rate of 0.4 each comes to about 5 percent.
    if (method == "POST") {
        kinds.push_back("cut");
        if (faults.redirects)
            kinds.push_back("302");
    }
    std::string kind = kinds[faultRandom() % kinds.size()];
    // Counts what was drawn, not what the client noticed: a "cut" counts even when the upload was
    // refused and its answer went out whole.
    ++faultCounts[kind];
    return kind;
}

void Server::State::pause(std::chrono::milliseconds howLong) {
    std::unique_lock lock(mu);
    wake.wait_until(lock, std::chrono::steady_clock::now() + howLong, [&] { return stopping; });
}

// Called after the request has been processed: the effect, such as a stored ride, is there, while
// a client with a shorter timeout gives up without knowing it.
void Server::State::loseIfAsked(const std::string& path) {
    std::chrono::milliseconds hold{0};
    {
        std::lock_guard lock(mu);
        for (auto it = knobs.rbegin(); it != knobs.rend(); ++it) {
            if (it->kind != Knob::Lose || !Matches(it->path, path))
                continue;
            // The time is copied out because the knob may be erased next, and because pause locks
            // mu itself and so has to run after this block.
            hold = it->delay;
            if (it->remaining > 0 && --it->remaining == 0)
                knobs.erase(std::next(it).base());
            break;
        }
    }
    if (hold.count() > 0)
        pause(hold);
}

// Works on the raw target, not on a decoded path, so an external ID with a slash stays one
// segment: "a%2Fb" reaches lookup, while "a/b" does not and gets a 405.
void Server::State::route(const httplib::Request& req, const std::string& contentType,
                          httplib::Response& res) {
    std::string path = PathOf(req.target);
    const std::string activities = "/app/activities/";
    bool post = req.method == "POST";
    if (path == "/app/auth/email-login" && post) {
        // Parameters after the semicolon are ignored, so "application/json; charset=utf-8" passes.
        if (!SameText(contentType.substr(0, contentType.find(';')), "application/json")) {
            return Fail(res, 400, "malformed request: Content-Type must be application/json");
        }
        return emailLogin(req.body, res);
    }
    if (path == "/app/auth/email-login/complete" && post) {
        if (!SameText(contentType.substr(0, contentType.find(';')), "application/json")) {
            return Fail(res, 400, "malformed request: Content-Type must be application/json");
        }
        return completeLogin(req.body, res);
    }
    if (path == "/app/activities" && post)
        return upload(req, contentType, req.body, res);
    if (path.rfind(activities, 0) == 0 && req.method == "GET" &&
        path.find('/', activities.size()) == std::string::npos) {
        return lookup(req, path.substr(activities.size()), res);
    }
    // The web site's page of one activity, which the program opens in the browser.
    const std::string pages = "/activities/";
    if (path.rfind(pages, 0) == 0 && req.method == "GET")
        return activityPage(path.substr(pages.size()), res);
    // A known path with the wrong method gets 405, an unknown one 404, so a client's mistake in
    // the method can be told from one in the path.
    if (path == "/app/auth/email-login" || path == "/app/auth/email-login/complete" ||
        path == "/app/activities" || path.rfind(activities, 0) == 0) {
        return Fail(res, 405, "method not allowed");
    }
    Fail(res, 404, "no such endpoint");
}

void Server::State::emailLogin(const std::string& body, httplib::Response& res) {
    // With exceptions switched off, malformed JSON gives a discarded value instead of throwing out
    // of the handler.
    json request = json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        return Fail(res, 400, "malformed request: the body is not a JSON object");
    }
    auto email = request.find("email");
    if (email == request.end() || !email->is_string() ||
        email->get<std::string>().find('@') == std::string::npos) {
        return Fail(res, 400, "malformed request: \"email\" must be an e-mail address");
    }
    std::string address = email->get<std::string>();
    std::string code;
    {
        std::lock_guard lock(mu);
        // Adds a remainder of 0 to 899999, so a code has six digits and no leading zero: 23456
        // gives 123456. Asking again overwrites the code, and the one mailed before stops working.
        code = std::to_string(100000 + random() % 900000);
        codes[address] = code;
    }
    std::string line = "code for " + address + ": " + code;
    // The code is stored and mu released before the callback runs, so the callback may call
    // codeFor() or log in straight away.
    if (options.mail) {
        options.mail(line);
    } else {
        std::cout << line << std::endl;
    }
    Answer(res, 200, R"({"status":"sent"})", "application/json");
}

// Trades a mailed code for a token. The address must be spelled exactly as in the first step,
// letter case included. A wrong code leaves the stored one valid for another try, and tokens
// issued earlier to the same account keep working.
void Server::State::completeLogin(const std::string& body, httplib::Response& res) {
    json request = json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        return Fail(res, 400, "malformed request: the body is not a JSON object");
    }
    auto email = request.find("email");
    auto code = request.find("code");
    if (email == request.end() || !email->is_string() || code == request.end() ||
        !code->is_string()) {
        return Fail(res, 400, "malformed request: \"code\" and \"email\" must be texts");
    }
    std::string token;
    {
        std::lock_guard lock(mu);
        auto it = codes.find(email->get<std::string>());
        if (it == codes.end() || it->second != code->get<std::string>()) {
            token.clear();
        } else {
            codes.erase(it);  // a code works once
            token = randomHex(32);
            tokens[token] = email->get<std::string>();
        }
    }
    if (token.empty())
        return Fail(res, 401, "invalid or expired code");
    Answer(res, 200, json{{"token", token}}.dump(), "application/json");
}

// Checks the token first, then the form, then its fields, so a request with several mistakes gets
// the answer for the first of them. Nothing is stored before all checks have passed.
void Server::State::upload(const httplib::Request& req, const std::string& contentType,
                           const std::string& body, httplib::Response& res) {
    std::string email = accountOf(req);
    if (email.empty())
        return Fail(res, 401, "unauthorized: unknown or missing token");
    auto boundary = MultipartBoundary(contentType);
    if (!boundary) {
        return Fail(res, 400,
                    "malformed request: Content-Type must be multipart/form-data "
                    "with a boundary");
    }
    std::string error;
    auto parts = ReadMultipart(body, *boundary, error);
    if (!error.empty())
        return Fail(res, 400, "malformed request: " + error);
    const FormPart* file = nullptr;
    const FormPart* type = nullptr;
    const FormPart* external = nullptr;
    // Of several parts with one name the last counts. The pointers refer into parts, which
    // therefore must not change below.
    for (const auto& part : parts) {
        if (part.name == "file")
            file = &part;
        if (part.name == "type")
            type = &part;
        if (part.name == "external_activity_id")
            external = &part;
    }
    if (file == nullptr || !file->fileName) {
        return Fail(res, 400, "malformed request: no \"file\" part with a filename");
    }
    if (type == nullptr || type->content != "FIT") {
        return Fail(res, 400, "malformed request: \"type\" must be FIT");
    }
    if (external == nullptr || external->content.empty()) {
        return Fail(res, 400, "malformed request: \"external_activity_id\" is missing");
    }

    StoredActivity stored;
    {
        std::lock_guard lock(mu);
        // A ride is identified by account and external ID together. Uploading it again keeps the
        // ID and name, replaces the file and raises the counts, so a client that retries after a
        // lost answer creates no second activity; two riders may use the same external ID.
        auto it = std::find_if(activities.begin(), activities.end(), [&](const auto& a) {
            return a.email == email && a.externalID == external->content;
        });
        if (it == activities.end()) {
            activities.push_back({std::to_string(nextID++),
                                  "Virtual ride " + external->content,
                                  external->content,
                                  email,
                                  {},
                                  {}});
            it = std::prev(activities.end());
        }
        it->fileName = *file->fileName;
        it->content = file->content;
        ++it->uploads;
        ++uploads;
        // A copy, so that the file writing and the answer below run without the lock while other
        // uploads may change the list.
        stored = *it;
    }
    if (!options.dataDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.dataDir, ec);
        std::ofstream out(std::filesystem::path(options.dataDir) / (stored.id + ".fit"),
                          std::ios::binary | std::ios::trunc);
        out.write(stored.content.data(), static_cast<std::streamsize>(stored.content.size()));
        json meta{{"id", stored.id},
                  {"name", stored.name},
                  {"email", stored.email},
                  {"external_id", stored.externalID},
                  {"file_name", stored.fileName}};
        // The names come from uploaded bytes that need not be valid UTF-8. By default dump throws
        // on those; the replace handler writes a replacement character instead, here and in the
        // answers.
        std::ofstream(std::filesystem::path(options.dataDir) / (stored.id + ".json"))
            << meta.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
        if (!out)
            return Fail(res, 500, "could not store the upload");
    }
    Answer(res, 201,
           json{{"id", stored.id}, {"name", stored.name}}.dump(-1, ' ', false,
                                                               json::error_handler_t::replace),
           "application/json");
}

// Tells a client whether a ride of its own account is already stored. Another rider's ride gives
// the same 404 as an unknown one.
void Server::State::lookup(const httplib::Request& req, const std::string& segment,
                           httplib::Response& res) {
    std::string email = accountOf(req);
    if (email.empty())
        return Fail(res, 401, "unauthorized: unknown or missing token");
    auto externalID = DecodeSegment(segment);
    if (!externalID || externalID->empty()) {
        return Fail(res, 400, "malformed request: bad external ID in the path");
    }
    // Taken after accountOf, which locks the same mutex; std::mutex can't be locked twice by one
    // thread.
    std::lock_guard lock(mu);
    for (const auto& a : activities) {
        if (a.email == email && a.externalID == *externalID) {
            return Answer(res, 200,
                          json{{"id", a.id}, {"name", a.name}}.dump(-1, ' ', false,
                                                                    json::error_handler_t::replace),
                          "application/json");
        }
    }
    Fail(res, 404, "not found");
}

// Needs no token, as a browser opens it without one. The activity is copied under the lock and the
// page built from the copy.
void Server::State::activityPage(const std::string& id, httplib::Response& res) {
    StoredActivity shown;
    {
        std::lock_guard lock(mu);
        auto it = std::find_if(activities.begin(), activities.end(),
                               [&](const auto& a) { return a.id == id; });
        if (it == activities.end())
            return Fail(res, 404, "no activity " + id);
        shown = *it;
    }
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                       EscapeHTML(shown.name) + "</title></head><body>\n<h1>" +
                       EscapeHTML(shown.name) + "</h1>\n<p>Activity " + EscapeHTML(shown.id) +
                       " of " + EscapeHTML(shown.email) + ", uploaded as " +
                       EscapeHTML(shown.externalID) + " from " + EscapeHTML(shown.fileName) + " (" +
                       std::to_string(shown.content.size()) + " bytes).</p>\n</body></html>\n";
    Answer(res, 200, page, "text/html; charset=utf-8");
}

Server::Server(Options options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
}

Server::~Server() {
    stop();
}

// The server object stays in place after a stop, so another start() is refused even then; resume()
// brings the service back.
std::string Server::start() {
    auto& s = *state_;
    if (s.http)
        return "already started";
    return s.listen(s.options.port);
}

// Serves on `port` (0: any free one) with a new server object: start() once, and resume()
// after a pause() on the port the first start took.
std::string Server::State::listen(int wanted) {
    // One of the two files is enough to choose TLS, so half a setting ends in an error rather than
    // in plain HTTP. origin() uses the same test for its scheme.
    bool tls = !options.certFile.empty() || !options.keyFile.empty();
    if (tls) {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        auto server =
            std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
        if (!server->is_valid()) {
            return "cannot load the certificate " + options.certFile + " and key " +
                   options.keyFile;
        }
        http = std::move(server);
#else
        return "this build of the stand-in serves plain HTTP only";
#endif
    } else {
        http = std::make_unique<httplib::Server>();
    }
    auto& server = *http;
    // One request per connection, so no worker sits waiting for a second request on an idle
    // connection.
    server.set_keep_alive_max_count(1);
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        // See kRawMark. The request object is the server's own, not a constant.
        auto& headers = const_cast<httplib::Request&>(req).headers;
        for (auto& [key, value] : headers) {
            if (SameText(key, "Content-Type") && value.rfind("multipart/", 0) == 0) {
                value.insert(0, kRawMark);
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        handle(req, res);
    };
    // The library's own routing is bypassed: any path goes to handle. PUT, PATCH and DELETE are
    // registered as well so that they are recorded and get their 405 or 404 from route.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);

    // Binding happens on the calling thread, so a port in use is reported as the return value, and
    // clients can connect as soon as this method returns. The port is kept for origin() and for
    // resume().
    if (wanted == 0) {
        port = server.bind_to_any_port("127.0.0.1");
        if (port < 0)
            return "cannot listen on 127.0.0.1";
    } else if (server.bind_to_port("127.0.0.1", wanted)) {
        port = wanted;
    } else {
        return "cannot listen on 127.0.0.1:" + std::to_string(wanted);
    }
    thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() only works once the loop runs.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return {};
}

void Server::pause() {
    auto& s = *state_;
    s.halt();
}

std::string Server::resume() {
    auto& s = *state_;
    // A joinable thread means the service has not been halted since it was last started, and
    // assigning a new thread over it would end the program.
    if (s.thread.joinable())
        return "not paused";
    {
        std::lock_guard lock(s.mu);
        // Cleared before listening begins; otherwise applyKnobs would answer the first requests
        // with 503.
        s.stopping = false;
    }
    return s.listen(s.port);
}

// Stops listening and lets every held or delayed request go (answered 503).
void Server::State::halt() {
    {
        std::lock_guard lock(mu);
        // Set under the lock, so a request that has just checked the flag and is about to wait
        // can't miss the wake-up. The waiting requests must be let go before the join, because the
        // serving thread ends after its workers have finished.
        stopping = true;
    }
    wake.notify_all();
    if (http)
        http->stop();
    // A second halt finds no thread to join, so stop() after pause(), or the destructor after
    // stop(), does no harm.
    if (thread.joinable())
        thread.join();
}

void Server::stop() {
    state_->halt();
}

std::string Server::origin() const {
    bool tls = !state_->options.certFile.empty() || !state_->options.keyFile.empty();
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(state_->port);
}

int Server::port() const {
    return state_->port;
}

// Empty when no code was mailed to the address or when the last one has already been used.
std::string Server::codeFor(const std::string& email) const {
    std::lock_guard lock(state_->mu);
    auto it = state_->codes.find(email);
    return it == state_->codes.end() ? std::string() : it->second;
}

// Signs an account in without the mail step. Earlier tokens of the account stay valid.
std::string Server::issueToken(const std::string& email) {
    std::lock_guard lock(state_->mu);
    std::string token = state_->randomHex(32);
    state_->tokens[token] = email;
    return token;
}

void Server::revokeToken(const std::string& token) {
    std::lock_guard lock(state_->mu);
    state_->tokens.erase(token);
}

void Server::revokeAllTokens(const std::string& email) {
    std::lock_guard lock(state_->mu);
    std::erase_if(state_->tokens, [&](const auto& t) { return t.second == email; });
}

std::vector<RecordedRequest> Server::requests() const {
    std::lock_guard lock(state_->mu);
    return state_->requests;
}

// Compares the path exactly, without the query and without the star that knobs understand.
std::vector<RecordedRequest> Server::requestsTo(const std::string& path) const {
    std::lock_guard lock(state_->mu);
    std::vector<RecordedRequest> out;
    for (const auto& r : state_->requests) {
        if (PathOf(r.target) == path)
            out.push_back(r);
    }
    return out;
}

// Forgets the recorded requests alone; activities, tokens and uploadCount() stay as they are.
void Server::clearRequests() {
    std::lock_guard lock(state_->mu);
    state_->requests.clear();
}

// Includes requests that are delayed or held. One whose body is still being dripped no longer
// counts, as its handler has returned.
int Server::activeRequests() const {
    std::lock_guard lock(state_->mu);
    return state_->active;
}

std::size_t Server::uploadCount() const {
    std::lock_guard lock(state_->mu);
    return state_->uploads;
}

std::vector<StoredActivity> Server::activities() const {
    std::lock_guard lock(state_->mu);
    return state_->activities;
}

// Spans all accounts, so an ID that two riders both uploaded appears once.
std::set<std::string> Server::externalIDs() const {
    std::lock_guard lock(state_->mu);
    std::set<std::string> ids;
    for (const auto& a : state_->activities)
        ids.insert(a.externalID);
    return ids;
}

// Puts a ride in place as if it had been uploaded earlier, with an empty file and without raising
// uploadCount(). It doesn't look for an existing ride with the same ID; lookup and upload use the
// first one they find.
StoredActivity Server::addActivity(const std::string& email, const std::string& externalID) {
    std::lock_guard lock(state_->mu);
    StoredActivity a{std::to_string(state_->nextID++),
                     "Virtual ride " + externalID,
                     externalID,
                     email,
                     externalID + ".fit",
                     {}};
    state_->activities.push_back(a);
    return a;
}

void Server::setDelay(const std::string& path, std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mu);
    state_->knobs.push_back({Knob::Delay, path, delay, 0, {}, {}, 0});
}

// After `times` answers the knob goes away; 0 keeps it until clearKnobs().
void Server::forceAnswer(const std::string& path, int status, std::string body,
                         std::string contentType, int times) {
    std::lock_guard lock(state_->mu);
    state_->knobs.push_back(
        {Knob::Force, path, {}, status, std::move(body), std::move(contentType), times});
}

void Server::forceTryLater(const std::string& path, int status, std::string retryAfter, int times) {
    std::lock_guard lock(state_->mu);
    Knob knob{Knob::Force, path, {}, status, "try later", "text/plain", times};
    knob.retryAfter = std::move(retryAfter);
    state_->knobs.push_back(std::move(knob));
}

void Server::forceRedirect(const std::string& path, int status, std::string location, int times) {
    std::lock_guard lock(state_->mu);
    Knob knob{Knob::Force, path, {}, status, {}, {}, times};
    knob.location = std::move(location);
    state_->knobs.push_back(std::move(knob));
}

// The length has to exceed the size of `sent`, or the text is answered whole. With "abc" and 10
// the client is promised ten bytes, gets three and loses the connection.
void Server::forceCutShort(const std::string& path, int status, std::string sent,
                           std::size_t declaredLength) {
    std::lock_guard lock(state_->mu);
    Knob knob{Knob::Force, path, {}, status, std::move(sent), "text/plain", 0};
    knob.declaredLength = declaredLength;
    state_->knobs.push_back(std::move(knob));
}

void Server::forceHuge(const std::string& path, int status, std::size_t length) {
    std::lock_guard lock(state_->mu);
    Knob knob{Knob::Force, path, {}, status, {}, "text/plain", 0};
    knob.hugeLength = length;
    state_->knobs.push_back(std::move(knob));
}

// The wait comes before each byte, the first included: 20 bytes at 100 ms take about two seconds.
// A client's timeout between reads doesn't trip if it is longer than `every`, but a limit on the
// whole request can.
void Server::forceSlowDrip(const std::string& path, int status, std::string body,
                           std::chrono::milliseconds every) {
    std::lock_guard lock(state_->mu);
    Knob knob{Knob::Force, path, {}, status, std::move(body), "application/json", 0};
    knob.drip = every;
    state_->knobs.push_back(std::move(knob));
}

// Held requests end with a 503 at pause() or stop(). clearKnobs() spares later requests but
// doesn't release those already waiting.
void Server::holdForever(const std::string& path) {
    std::lock_guard lock(state_->mu);
    state_->knobs.push_back({Knob::Hold, path, {}, 0, {}, {}, 0});
}

// The answer is late rather than dropped: it goes out after `hold`, so that time should be longer
// than the client's timeout.
void Server::loseAnswer(const std::string& path, std::chrono::milliseconds hold, int times) {
    std::lock_guard lock(state_->mu);
    state_->knobs.push_back({Knob::Lose, path, hold, 0, {}, {}, times});
}

void Server::injectFaults(FaultPlan plan) {
    std::lock_guard lock(state_->mu);
    state_->faults = plan;
    // Reseeding makes the draws repeat for the same seed, as long as the requests arrive in the
    // same order. The counts of earlier faults are kept.
    state_->faultRandom.seed(plan.seed);
}

std::map<std::string, int> Server::faultCounts() const {
    std::lock_guard lock(state_->mu);
    return state_->faultCounts;
}

// Removes delays, holds and forced or lost answers; the random faults go on until injectFaults()
// gets a plan with rate 0.
void Server::clearKnobs() {
    std::lock_guard lock(state_->mu);
    state_->knobs.clear();
}

}  // namespace zorvelin::stub
