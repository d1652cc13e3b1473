#include "sync/file_look.hpp"

#include <cstdio>

#include "platform/paths.hpp"

namespace zorvelin::sync {

std::optional<FileLook> LookAtFile(const std::string& path) {
    // Size and time come from the file that was opened: a look at the name first and an open
    // after it could meet two different files, and the second one a pipe that never answers.
    platform::OpenedFile opened = platform::OpenRegularFile(path);
    if (!opened.file)
        return {};
    FileLook look;
    look.size = opened.size;
    look.modified = opened.modified;
    char first[14];
    const std::size_t n = std::fread(first, 1, sizeof first, opened.file.get());
    look.header = JudgeHeader(std::string_view(first, n), look.size);
    return look;
}

}  // namespace zorvelin::sync
