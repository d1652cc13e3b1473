#pragma once
// The entry point's pure parts: the command line, where the state file lives, and the
// seeding of the data folder and user at start-up.
#include <cstdint>
#include <string>
#include <vector>

namespace zorvelin::state {
class Store;
}

namespace zorvelin::startup {

struct CommandLine {
    bool minimized = false;
    // The hidden flag -quit: ask the copy of the program that runs from this same file to
    // quit, then end without starting anything. The setup program uses it before it replaces
    // or removes the program's files; the usage does not list it.
    bool quit = false;
    // When set, the program ends at once with this status after printing `output`
    // (the usage) to `toStderr ? stderr : stdout`.
    int exitStatus = -1;
    std::string output;
    bool toStderr = false;
    bool exitNow() const { return exitStatus >= 0; }
};

// Parses the arguments that follow the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Full path of the state file config.json in the folder "zorvelin" under the per-user
// configuration folder, else the home folder, else relative to the working folder.
std::string configPath();

// Fills TPVirtualDir and TPUserID when they are empty and discovery is unambiguous, in one
// change that readers see at once. Returns the change's number: its save (every start writes
// the state file) is the caller's, with Store::Persist, off the interface thread once the
// window shows.
std::uint64_t seedDefaults(state::Store& store);

}  // namespace zorvelin::startup
