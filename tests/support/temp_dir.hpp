#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes out of scope.
#include <filesystem>
#include <string>
#include <string_view>

namespace zorvelin::testing {

class TempDir {
  public:
    TempDir();
    // Under `base` instead of the system's temporary folder (which must exist).
    explicit TempDir(const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // Path of `relative` inside the folder (not created).
    std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

  private:
    std::filesystem::path path_;
};

// Writes `content` to `path`, creating missing parent folders.
void WriteFile(const std::filesystem::path& path, std::string_view content);
// The whole file, or empty text when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace zorvelin::testing
