#pragma once
// The system's text for an errno value. Unlike strerror, safe on any thread: the engine, the
// shell's workers and the interface thread all report file errors at once.
#include <string>
#include <system_error>

namespace zorvelin::platform {

inline std::string ErrnoText(int err) {
    return std::generic_category().message(err);
}

}  // namespace zorvelin::platform
