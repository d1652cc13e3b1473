#pragma once
// A local stand-in for the Ardvik service, for tests and demonstrations. It serves the four
// endpoints the program uses on 127.0.0.1 only, over HTTP or (given a certificate) HTTPS:
//
//   POST /app/auth/email-login           {"email"}          "mails" a six-digit code
//   POST /app/auth/email-login/complete  {"code","email"}   trades the code for a token
//   POST /app/activities                 multipart upload    stores the file, answers 201
//   GET  /app/activities/<external ID>                       the stored record, or 404
//
// Every request is recorded with its exact body so tests can check what a client sent, and
// knobs make the service answer slowly, with a chosen status and body, or not at all.
// All member functions may be called from any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zorvelin::stub {

struct Options {
    int port = 0;         // 0 = any free port (see Server::origin)
    std::string dataDir;  // where uploaded files are stored; empty = kept in memory only
    // HTTPS when both are given: PEM files of the certificate and its private key.
    std::string certFile;
    std::string keyFile;
    // Receives each "mailed" line ("code for rider@example.com: 123456"). Unset: the line
    // is printed to standard output.
    std::function<void(const std::string&)> mail;
    // Receives one line per answered request ("POST /app/activities -> 201"). Unset: quiet.
    std::function<void(const std::string&)> log;
};

// One request as the stand-in received it.
struct RecordedRequest {
    std::string method;
    std::string target;  // path and query exactly as sent, still percent-encoded
    // Header names as sent, ordered by name without regard to case (the HTTP library keeps
    // them that way); repeated headers appear once per line.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;   // the exact bytes
    std::string fault;  // the fault it met (see injectFaults), or empty text

    // The value of the first header called `name` (any case), or empty text.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

// An activity the stand-in holds for an account.
struct StoredActivity {
    std::string id;          // the remote ID it assigned
    std::string name;        // e.g. "Virtual ride 2026-12-15-07-00-00"
    std::string externalID;  // as the upload named it
    std::string email;       // the account
    std::string fileName;    // the filename parameter of the upload's file part
    std::string content;     // the file's bytes
    int uploads = 0;         // uploads accepted for it: more than one is a duplicate
};

// Faults the stand-in meets requests to the activity endpoints with, at random, for soak
// tests. Each request meets at most one fault.
struct FaultPlan {
    double rate = 0;  // share of requests that meet a fault; 0 = none
    std::uint64_t seed = 1;
    std::chrono::milliseconds slow{1500};  // how long a slow answer takes
    std::chrono::milliseconds lost{4000};  // how long a lost answer is kept back
    bool redirects = true;                 // include 302 answers to uploads
};

class Server {
  public:
    explicit Server(Options options = {});
    ~Server();  // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1 and starts serving on a thread of its own. Returns the error text,
    // empty on success.
    std::string start();
    // Releases held requests and stops serving. Safe to call twice.
    void stop();
    // The service goes away for a while: connections are refused (held requests end) until
    // resume() serves again on the same port, with everything it held before.
    void pause();
    std::string resume();
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT" once started.
    std::string origin() const;
    int port() const;

    // --- accounts
    // The code last mailed to `email`, or empty text.
    std::string codeFor(const std::string& email) const;
    // A fresh token for `email`, as if the rider had signed in.
    std::string issueToken(const std::string& email);
    // Forgets a token: later requests carrying it get 401.
    void revokeToken(const std::string& token);
    // Forgets every token of `email`, as a service does when it ends the account's sessions.
    void revokeAllTokens(const std::string& email);

    // --- what happened
    std::vector<RecordedRequest> requests() const;
    // The recorded requests whose target path (without the query) equals `path`.
    std::vector<RecordedRequest> requestsTo(const std::string& path) const;
    void clearRequests();
    // Uploads accepted so far (a re-upload of the same external ID counts again).
    std::size_t uploadCount() const;
    // Requests being handled right now (held, slow or delayed ones included).
    int activeRequests() const;
    // The activities held now, in upload order (a re-upload replaces the file, keeps the ID).
    std::vector<StoredActivity> activities() const;
    // The external IDs of the activities held now (cheaper than activities() to poll).
    std::set<std::string> externalIDs() const;
    // Adds an activity for `email` without an upload (e.g. one uploaded from elsewhere).
    StoredActivity addActivity(const std::string& email, const std::string& externalID);

    // --- knobs; `path` is a request path without the query, exact, or ending in '*' to match
    // every path that starts with the text before it. The newest matching knob wins.
    // Waits `delay` before handling requests to `path`.
    void setDelay(const std::string& path, std::chrono::milliseconds delay);
    // Answers requests to `path` with `status` and `body` instead of the normal behaviour
    // (the request is still recorded). `times` = 0: every time; else only the next `times`.
    void forceAnswer(const std::string& path, int status, std::string body,
                     std::string contentType = "application/json", int times = 0);
    // Answers requests to `path` with `status` and the body "try later", with the header
    // Retry-After set to `retryAfter` (seconds or a date).
    void forceTryLater(const std::string& path, int status, std::string retryAfter, int times = 0);
    // Redirects requests to `path` to `location` with `status` (301, 302, 303, 307, 308).
    void forceRedirect(const std::string& path, int status, std::string location, int times = 0);
    // Answers with `status`, announces `declaredLength` body bytes but sends only `sent`,
    // then drops the connection: an answer cut short while the client reads it.
    void forceCutShort(const std::string& path, int status, std::string sent,
                       std::size_t declaredLength);
    // Answers requests to `path` with `status` and a body of `length` filler bytes, streamed:
    // far more than any answer of the service holds.
    void forceHuge(const std::string& path, int status, std::size_t length);
    // Answers requests to `path` with `status` and `body`, one byte every `every`: an answer
    // that trickles in for longer than the client waits.
    void forceSlowDrip(const std::string& path, int status, std::string body,
                       std::chrono::milliseconds every);
    // Never answers requests to `path`: holds the connection open until stop().
    void holdForever(const std::string& path);
    // Handles requests to `path` as usual (an upload is stored) but keeps the answer back for
    // `hold`, longer than the client waits: the service has the ride, the client never learns.
    void loseAnswer(const std::string& path, std::chrono::milliseconds hold, int times = 0);
    // Meets requests to the activity endpoints with random faults (see FaultPlan): "try later"
    // answers (429, 502, 503, 504), slow answers, lost answers after storing an upload, answers
    // cut short after storing it, and 302 redirects of uploads. Rate 0 turns them off.
    void injectFaults(FaultPlan plan);
    // Faults met so far, by kind ("503", "slow", "lost", "cut", "302", ...).
    std::map<std::string, int> faultCounts() const;
    // Removes every delay, forced answer and hold.
    void clearKnobs();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zorvelin::stub
