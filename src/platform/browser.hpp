#pragma once
#include <string>

namespace zorvelin::platform {

// Hands `url` to the user's default browser without waiting for it. Returns only the error
// of starting the hand-off tool, empty on success.
std::string OpenBrowser(const std::string& url);

}  // namespace zorvelin::platform
