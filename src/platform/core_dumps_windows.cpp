#include "platform/core_dumps.hpp"

namespace zorvelin::platform {

// Windows writes no core files of its own; crash reports stay as the system's settings have
// them.
std::string DisableCoreDumps() {
    return {};
}

}  // namespace zorvelin::platform
