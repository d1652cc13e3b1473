#pragma once
// The service origins fixed when the program is built (CMake cache variables
// ZORVELIN_API_ORIGIN and ZORVELIN_WEB_ORIGIN); nothing reads them at run time.
#include <string>

namespace zorvelin::ardvik {

// Scheme and host of the service API, no trailing slash: the client's base URL.
std::string DefaultAPIOrigin();
// Scheme and host of the service's web site (activity pages), no trailing slash.
std::string DefaultWebOrigin();

}  // namespace zorvelin::ardvik
