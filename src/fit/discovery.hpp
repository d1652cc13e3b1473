#pragma once
// User discovery's folder part.
#include <string>
#include <vector>

#include "fit/fit.hpp"

namespace zorvelin::fit {

// The users found as folders of `dataDir` (real folders, not links, holding a FITFiles
// folder), sorted by ID.
std::vector<User> discoverDirectoryUsers(const std::string& dataDir);

}  // namespace zorvelin::fit
