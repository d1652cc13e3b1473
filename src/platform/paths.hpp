#pragma once
// Paths are UTF-8 text everywhere in the program. These convert at the file-system boundary:
// on Windows a std::filesystem::path built from a plain std::string reads it in the ANSI
// code page, so a folder such as C:\Users\Jürgen would name another file or none.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace zorvelin::platform {

// The file-system path for UTF-8 path text. Never throws: text that is not valid UTF-8 (a
// user ID read from a log, say) has no Windows name and gives the empty path, which names no
// file. Elsewhere the bytes are kept as they are.
std::filesystem::path FsPath(const std::string& utf8);

// The UTF-8 text of a file-system path; nothing for a Windows name with an unpaired
// surrogate, which has no UTF-8 form. Never throws.
std::optional<std::string> PathText(const std::filesystem::path& path);

// Opens a file for binary reading; null with errno set on failure.
std::FILE* OpenForReading(const std::string& path);

}  // namespace zorvelin::platform
