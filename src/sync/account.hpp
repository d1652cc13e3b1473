#pragma once
// The rider's Ardvik account: a one-time code mailed on request, and the sign-in that trades
// it for the token the engine uploads with. Blocking calls, for a worker thread.
#include <memory>
#include <string>

namespace zorvelin::state {
class Store;
}
namespace zorvelin::ardvik {
class Client;
}

namespace zorvelin::sync {

class Account {
  public:
    Account(std::shared_ptr<state::Store> store, std::shared_ptr<const ardvik::Client> client);

    // Asks the service to mail a code to `email`. Returns the error text, empty on success.
    std::string RequestCode(const std::string& email) const;
    // Trades `code` for a token and stores it with `email` (in memory at once; a save that
    // fails is the engine's to retry). Returns the error text, empty once signed in.
    std::string SignIn(const std::string& email, const std::string& code) const;

  private:
    const std::shared_ptr<state::Store> store_;
    const std::shared_ptr<const ardvik::Client> client_;
};

}  // namespace zorvelin::sync
