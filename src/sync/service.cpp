/*
 * Adapts the client to the engine's Service interface: each call is forwarded with its arguments
 * unchanged and the client's Outcome is returned as it came, so judging failures and trying again
 * stay with the caller.
 */
#include "sync/service.hpp"

#include <utility>

namespace zorvelin::sync {
namespace {

class OverClient final : public Service {
  public:
    explicit OverClient(std::shared_ptr<const ardvik::Client> client)
        : client_(std::move(client)) {}

    ardvik::Outcome<ardvik::Activity> Upload(const std::string& token, const std::string& path,
                                             const std::string& externalID) const override {
        return client_->UploadActivity(token, path, externalID);
    }
    ardvik::Outcome<ardvik::Activity> LookUp(const std::string& token,
                                             const std::string& externalID) const override {
        return client_->GetActivity(token, externalID);
    }

  private:
    const std::shared_ptr<const ardvik::Client> client_;
};

}  // namespace

// `client` must not be null: it is first dereferenced in an upload or look-up, not here.
std::shared_ptr<const Service> ClientService(std::shared_ptr<const ardvik::Client> client) {
    return std::make_shared<const OverClient>(std::move(client));
}

}  // namespace zorvelin::sync
