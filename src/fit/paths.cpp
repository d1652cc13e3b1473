/*
 * Works on path texts and checks user IDs; only isFolder asks the file system. joinPath hands its
 * text to cleanPath, which sets the volume prefix apart and rebuilds the rest element by element.
 * What differs between platforms lies in isSeparator, volumeNameLength and kSeparator, so the
 * cleaning loop is the same for both.
 */
#include "fit/paths.hpp"

#include <filesystem>
#include <system_error>

#include "platform/paths.hpp"
#include "state/json_reader.hpp"

#ifdef _WIN32
#include <cwchar>
#endif

namespace zorvelin::fit {

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

std::size_t volumeNameLength(std::string_view path) {
#ifdef _WIN32
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (path.size() >= 2 && path[1] == ':' && isLetter(path[0]))
        return 2;
    // UNC: \\host\share, with either slash.
    if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2]) &&
        path[2] != '.') {
        std::size_t i = 2;
        while (i < path.size() && !isSeparator(path[i]))
            ++i;  // host
        // A host without a share is no volume; its leading slashes are then collapsed like any
        // others.
        if (i + 1 >= path.size() || isSeparator(path[i + 1]))
            return 0;
        ++i;
        while (i < path.size() && !isSeparator(path[i]))
            ++i;  // share
        return i;
    }
    return 0;
#else
    (void)path;
    return 0;
#endif
}

std::string cleanPath(std::string_view original) {
    const std::size_t volLen = volumeNameLength(original);
    std::string volume(original.substr(0, volLen));
    for (char& c : volume) {
        if (isSeparator(c))
            c = kSeparator;
    }
    std::string_view path = original.substr(volLen);
    if (path.empty()) {
        // A bare UNC volume stays as it is; a bare drive means its working folder.
        if (volLen > 1 && isSeparator(original[0]) && isSeparator(original[1]))
            return volume;
        return volume + ".";
    }

    const bool rooted = isSeparator(path[0]);
    std::string out;
    std::size_t r = 0;
    std::size_t dotdot = 0;  // out[0, dotdot) cannot be backtracked over
    if (rooted) {
        out += kSeparator;
        // The root separator counts as protected, so ".." cannot climb above it: "/../a" becomes
        // "/a".
        r = dotdot = 1;
    }
    const std::size_t n = path.size();
    auto endsElement = [&](std::size_t i) { return i == n || isSeparator(path[i]); };
    while (r < n) {
        if (isSeparator(path[r]) || (path[r] == '.' && endsElement(r + 1))) {
            ++r;  // a separator, or a "." element: nothing to keep
        } else if (path[r] == '.' && path[r + 1] == '.' && endsElement(r + 2)) {
            // Reading path[r + 1] in the test was in range, because a "." at the very end is taken
            // by the branch before.
            r += 2;
            if (out.size() > dotdot) {
                // Drop the last element.
                std::size_t w = out.size() - 1;
                // The separator before the element goes too: "a/b" shrinks to "a", while "/a"
                // stops at the protected root and leaves "/".
                while (w > dotdot && out[w] != kSeparator)
                    --w;
                out.resize(w);
            } else if (!rooted) {
                if (!out.empty())
                    out += kSeparator;
                // Nothing is left to drop, so a relative path keeps the ".." and protects it from
                // the next one: "a/../../b" empties the output, then gives ".." and at last
                // "../b".
                out += "..";
                dotdot = out.size();
            }
        } else {
            if ((rooted && out.size() != 1) || (!rooted && !out.empty()))
                out += kSeparator;
            while (r < n && !isSeparator(path[r]))
                out += path[r++];
        }
    }
    if (out.empty())
        out.push_back('.');
    return volume + out;
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
    std::string joined;
    bool any = false;
    for (std::string_view e : elements) {
        if (e.empty())
            continue;
        if (any)
            joined += kSeparator;
        joined += e;
        any = true;
    }
    // cleanPath would turn empty text into ".", the working folder, so the case of no elements is
    // answered here.
    return any ? cleanPath(joined) : std::string();
}

std::string_view extension(std::string_view path) {
    // Stopping at a separator keeps a folder's dot out: "a.b/c" has no extension.
    for (std::size_t i = path.size(); i > 0; --i) {
        char c = path[i - 1];
        if (isSeparator(c))
            break;
        if (c == '.')
            return path.substr(i - 1);
    }
    return {};
}

bool isFolder(const std::string& path) {
    std::error_code ec;
    // With the error code argument a failed query gives false instead of throwing.
    return !path.empty() && std::filesystem::is_directory(platform::FsPath(path), ec);
}

std::string_view userIDFault(std::string_view id) {
    // Both slashes are refused on every platform, unlike in isSeparator. The explicit length 3
    // keeps the NUL in the set, where a plain literal would end before it.
    if (id.empty() || id == "." || id == ".." ||
        id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
        return "not one plain folder name";
    for (std::size_t i = 0; i < id.size();) {
        const std::size_t n = state::ValidUTF8Length(id, i);
        if (n == 0)
            return "not UTF-8";
        i += n;
    }
    return {};
}

}  // namespace zorvelin::fit
