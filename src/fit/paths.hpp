#pragma once
// Path texts in the platform's normalised form.
#include <initializer_list>
#include <string>
#include <string_view>

namespace zorvelin::fit {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// True for a path separator of this platform (on Windows both slashes).
bool isSeparator(char c);
// Length of the leading drive or volume prefix ("C:", "\\host\share"); 0 outside Windows.
std::size_t volumeNameLength(std::string_view path);
// The shortest path text naming the same file by lexical processing alone: separators
// collapsed (and on Windows made backslashes), "." elements dropped, ".." elements resolved,
// no trailing separator; "." for an empty result.
std::string cleanPath(std::string_view path);
// The non-empty elements joined with the separator, then cleaned; empty when all are empty.
std::string joinPath(std::initializer_list<std::string_view> elements);
// The last element's extension: from its last dot to the end, or empty.
std::string_view extension(std::string_view path);

// Why `id` cannot be a user ID, or empty text when it can. A user ID becomes a folder name
// under the data folder and is kept in the state file. "not one plain folder name": empty,
// "." or "..", or holding a slash, backslash or NUL, it would reach outside the data folder or
// name another file. "not UTF-8": the state file keeps only UTF-8 text, so after a restart the
// stored ID would name no folder.
std::string_view userIDFault(std::string_view id);

// True when `path` exists and is a folder, following links.
bool isFolder(const std::string& path);

}  // namespace zorvelin::fit
