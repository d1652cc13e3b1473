/*
 * Finds the program file for a tool name and joins arguments into one command line that splits
 * back into the same arguments. The search turns the extension list into lower-case suffixes,
 * tries them in each PATH folder in turn, and lets the first hit decide between success and
 * refusal. A match in the working folder is looked up beforehand and held against that hit. Disk
 * checks go through the callbacks in WindowsFiles, so the logic here makes no system calls and
 * keeps no state.
 */
#include "platform/windows_command.hpp"

#include <algorithm>
#include <cctype>

namespace zorvelin::platform {

// Backslashes alone need no quoting, since they are special only in front of a quote. An empty
// argument becomes a pair of quotes, otherwise it would vanish from the line.
std::string QuoteWindowsArg(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    // Length of the current run of backslashes, held back until the next character shows whether
    // they must be doubled. For a\"b the run is 1, so three backslashes precede the quote:
    // "a\\\"b".
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // The backslashes before a quote are doubled, and the quote itself escaped.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote are doubled too, or they would escape it.
    out.append(backslashes * 2, '\\');
    // An argument ending in a backslash, such as a b\, comes out as "a b\\".
    out += '"';
    return out;
}

std::string WindowsCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& arg : args) {
        // Even an empty first argument adds two quotes, so the line is empty only before the first
        // one.
        if (!line.empty())
            line += ' ';
        line += QuoteWindowsArg(arg);
    }
    return line;
}

namespace {

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    // With <= a trailing separator yields a last empty part: "a;" gives "a" and "". Callers skip
    // empty parts.
    while (start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// C:tool and \tool do not count, because they still depend on the current folder or drive.
bool isAbsolute(const std::string& p) {
    if (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
        isSeparator(p[2])) {
        return true;
    }
    return p.size() >= 2 && isSeparator(p[0]) && isSeparator(p[1]);  // \\server\share
}

std::string join(const std::string& dir, const std::string& name) {
    // The bare name stays relative, so a hit through a "." entry in PATH is later refused.
    if (dir.empty() || dir == ".")
        return name;
    if (isSeparator(dir.back()))
        return dir + name;
    return dir + "\\" + name;
}

bool hasExtension(const std::string& path) {
    auto slash = path.find_last_of("\\/:");
    auto dot = path.rfind('.');
    // The dot must follow the last separator: dir.d\tool has no extension.
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// The file that `base` names, trying the extensions; empty when there is none.
std::string findWithExtensions(const std::string& base, const std::vector<std::string>& exts,
                               const WindowsFiles& files) {
    // A name without an extension is never matched as it stands, only with a suffix added. One
    // such as tool.v2 is tried unchanged first, then as tool.v2.exe and so on.
    if (hasExtension(base) && files.isFile(base))
        return base;
    for (const auto& ext : exts) {
        if (files.isFile(base + ext))
            return base + ext;
    }
    return {};
}

// List order is kept and sets the priority; "EXE;;.Bat" becomes .exe, .bat.
std::vector<std::string> extensions(const std::string& pathExt) {
    std::vector<std::string> exts;
    for (auto& e : split(lower(pathExt), ';')) {
        if (e.empty())
            continue;
        if (e[0] != '.')
            e.insert(e.begin(), '.');
        exts.push_back(e);
    }
    if (exts.empty())
        exts = {".com", ".exe", ".bat", ".cmd"};
    return exts;
}

}  // namespace

Result<std::string> FindWindowsProgram(const std::string& name, const std::string& pathList,
                                       const std::string& pathExt, const std::string& workingDir,
                                       const WindowsFiles& files) {
    using R = Result<std::string>;
    const auto exts = extensions(pathExt);
    const std::string quoted = "exec: \"" + name + "\": ";

    if (name.find_first_of("\\/:") != std::string::npos) {
        // A path is taken as it is; only the extensions are tried.
        auto found = findWithExtensions(name, exts, files);
        if (found.empty())
            return R::failure(quoted + "file does not exist");
        return R::success(found);
    }

    // What Windows itself would run from the working folder; refused below unless PATH
    // leads to the same file.
    const std::string inWorkingDir = findWithExtensions(join(workingDir, name), exts, files);
    const std::string dotError =
        quoted + "cannot run executable found relative to current directory";

    for (auto dir : split(pathList, ';')) {
        if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') {
            dir = dir.substr(1, dir.size() - 2);
        }
        // An empty entry must not stand for the current folder.
        if (dir.empty())
            continue;
        auto found = findWithExtensions(join(dir, name), exts, files);
        if (found.empty())
            continue;
        // With tool.exe in the working folder and a different one found first in PATH, the search
        // ends in refusal; later entries are not tried.
        if (!inWorkingDir.empty() && !files.sameFile(inWorkingDir, found)) {
            return R::failure(dotError);
        }
        // A relative entry such as bin gives bin\tool.exe, whose meaning would change with the
        // working folder.
        if (!isAbsolute(found))
            return R::failure(dotError);
        return R::success(found);
    }
    // Tells a tool present only in the working folder apart from one found nowhere.
    if (!inWorkingDir.empty())
        return R::failure(dotError);
    return R::failure(quoted + "executable file not found in %PATH%");
}

}  // namespace zorvelin::platform
