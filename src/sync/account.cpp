/*
 * Signs the rider in over two separate calls, keeping nothing in the object between them: the
 * caller passes the email again with the code, and only a non-empty token reaches the store.
 */
#include "sync/account.hpp"

#include <utility>

#include "ardvik/client.hpp"
#include "state/store.hpp"
#include "sync/exit_guard.hpp"

namespace zorvelin::sync {

Account::Account(std::shared_ptr<state::Store> store, std::shared_ptr<const ardvik::Client> client)
    : store_(std::move(store)), client_(std::move(client)) {}

std::string Account::RequestCode(const std::string& email) const {
    detail::SetUpCurl();
    return client_->RequestEmailOTP(email);
}

std::string Account::SignIn(const std::string& email, const std::string& code) const {
    detail::SetUpCurl();
    auto token = client_->CompleteEmailLogin(email, code);
    // Returning before the store is touched leaves any earlier sign-in as it was.
    if (!token.ok())
        return token.error;
    // An empty token would only bring the sign-in back without a word.
    if (token.value.empty())
        return "sign-in failed: the service sent no token";
    // One mutation sets both, so no reader sees the new token beside the old email.
    store_->Update([&](state::Config& cfg) {
        cfg.Email = email;
        cfg.Token = token.value;
    });
    return {};
}

}  // namespace zorvelin::sync
