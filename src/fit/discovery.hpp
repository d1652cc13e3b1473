#pragma once
// User discovery's folder part.
#include <string>
#include <vector>

#include "fit/fit.hpp"

namespace zorvelin::fit {

// The users found as folders of `dataDir` (real folders, not links, holding a FITFiles
// folder), sorted by ID. Such a folder whose name cannot be a user ID is left out (and added
// to `ignored` when given).
std::vector<User> discoverDirectoryUsers(const std::string& dataDir,
                                         std::vector<IgnoredUser>* ignored = nullptr);

}  // namespace zorvelin::fit
