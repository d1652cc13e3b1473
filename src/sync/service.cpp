/*
 * Puts the client behind the Service interface: ClientService wraps it in an OverClient, whose two
 * exchanges call SetUpCurl before they forward to the client and hand back its outcome.
 */
#include "sync/service.hpp"

#include <utility>

#include "sync/exit_guard.hpp"

namespace zorvelin::sync {
namespace {

class OverClient final : public Service {
  public:
    OverClient(std::shared_ptr<const ardvik::Client> client, std::chrono::milliseconds lookUpLimit)
        : client_(std::move(client)), lookUpLimit_(lookUpLimit) {}

    ardvik::Outcome<ardvik::Activity> Upload(const std::string& token, const std::string& path,
                                             const std::string& externalID) const override {
        detail::SetUpCurl();
        return client_->UploadActivity(token, path, externalID);
    }
    ardvik::Outcome<ardvik::Activity> LookUp(const std::string& token,
                                             const std::string& externalID) const override {
        detail::SetUpCurl();
        return client_->GetActivity(token, externalID, lookUpLimit_);
    }
    // Overrides the base class's 90 seconds with the client's own timeout, so the limit reported
    // follows its settings.
    std::chrono::milliseconds UploadTimeLimit() const override {
        return client_->Settings().timeout;
    }

  private:
    // Shared ownership keeps the client alive for as long as this object.
    const std::shared_ptr<const ardvik::Client> client_;
    const std::chrono::milliseconds lookUpLimit_;
};

}  // namespace

// The client must not be null, since the methods dereference it without a check.
std::shared_ptr<const Service> ClientService(std::shared_ptr<const ardvik::Client> client,
                                             std::chrono::milliseconds lookUpLimit) {
    return std::make_shared<const OverClient>(std::move(client), lookUpLimit);
}

}  // namespace zorvelin::sync
