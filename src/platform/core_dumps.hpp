#pragma once
// Keeping the token out of crash dumps.
#include <string>

namespace zorvelin::platform {

// Turns core dumps off for this process, as password managers do: a dump of its memory would
// hold the bearer token in the clear. On Linux the process is also made non-dumpable, which
// keeps other programs of the same user from reading its memory through ptrace. Windows
// error reporting is left as the system has it. Returns the error text, empty on success.
std::string DisableCoreDumps();

}  // namespace zorvelin::platform
