#include "sync/file_look.hpp"

#include <cstdio>
#include <memory>
#include <system_error>

#include "platform/paths.hpp"

namespace zorvelin::sync {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::optional<FileLook> LookAtFile(const std::string& path) {
    const auto fsPath = platform::FsPath(path);
    std::error_code ec;
    // Only a regular file is opened: a pipe would block the read below for ever.
    if (!std::filesystem::is_regular_file(fsPath, ec) || ec)
        return {};
    FileLook look;
    look.size = std::filesystem::file_size(fsPath, ec);
    if (ec)
        return {};
    look.modified = std::filesystem::last_write_time(fsPath, ec);
    if (ec)
        return {};
    std::unique_ptr<std::FILE, FileCloser> file(platform::OpenForReading(path));
    if (!file)
        return {};
    char first[14];
    std::size_t n = std::fread(first, 1, sizeof first, file.get());
    look.header = JudgeHeader(std::string_view(first, n), look.size);
    return look;
}

}  // namespace zorvelin::sync
