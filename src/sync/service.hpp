#pragma once
// The two exchanges the engine has with the Ardvik service. The client serves the program; a
// test puts a scripted service in its place to drive the engine step by step.
#include <chrono>
#include <memory>
#include <string>

#include "ardvik/client.hpp"

namespace zorvelin::sync {

class Service {
  public:
    virtual ~Service() = default;
    virtual ardvik::Outcome<ardvik::Activity> Upload(const std::string& token,
                                                     const std::string& path,
                                                     const std::string& externalID) const = 0;
    virtual ardvik::Outcome<ardvik::Activity> LookUp(const std::string& token,
                                                     const std::string& externalID) const = 0;
    // The longest an upload's request may take: until then one that got no answer may
    // still be landing.
    virtual std::chrono::milliseconds UploadTimeLimit() const { return std::chrono::seconds(90); }
};

// The client's exchanges; its look-ups within `lookUpLimit` when that is shorter than the
// client's own limit.
std::shared_ptr<const Service> ClientService(std::shared_ptr<const ardvik::Client> client,
                                             std::chrono::milliseconds lookUpLimit);

}  // namespace zorvelin::sync
