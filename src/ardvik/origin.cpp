/*
 * Hands out the two service origins the build defines as macros.
 */
#include "ardvik/origin.hpp"

namespace zorvelin::ardvik {

std::string DefaultAPIOrigin() {
    return ZORVELIN_API_ORIGIN;
}
std::string DefaultWebOrigin() {
    return ZORVELIN_WEB_ORIGIN;
}

}  // namespace zorvelin::ardvik
