#pragma once
// Listing one folder for the scan and the user discovery.
#include <string>
#include <vector>

namespace zorvelin::fit {

struct folderEntry {
    std::string name;
    // A real folder: not a link or junction to one, so walks never leave the tree.
    bool plainFolder = false;
};

// The entries of `folder`, sorted by name byte-wise; what cannot be listed is left out.
std::vector<folderEntry> listFolder(const std::string& folder);

}  // namespace zorvelin::fit
