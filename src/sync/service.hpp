#pragma once
// The two exchanges the engine has with the Ardvik service. The client serves the program; a
// test puts a scripted service in its place to drive the engine step by step.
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
};

std::shared_ptr<const Service> ClientService(std::shared_ptr<const ardvik::Client> client);

}  // namespace zorvelin::sync
