#pragma once
// Sets a file's modification time to the nanosecond the file system keeps (on Windows 100 ns;
// the standard library there sets whole seconds only).
#include <chrono>
#include <filesystem>

namespace zorvelin::testing {

// Returns whether it was set.
bool SetModificationTime(const std::filesystem::path& path,
                         std::chrono::sys_time<std::chrono::nanoseconds> time);

}  // namespace zorvelin::testing
