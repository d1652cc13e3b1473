#pragma once
// How the program starts Windows tools (`reg`, `rundll32`): the tool is looked up along PATH
// with PATHEXT, never in the working folder, and its arguments are quoted so that the
// CommandLineToArgvW rules give them back unchanged. The quoting and the search are plain
// text functions, built and tested on every system; only running the tool is Windows code.
#include <functional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace zorvelin::platform {

// One argument quoted by the CommandLineToArgvW rules: unchanged when it holds no space, tab
// or double quote (and is not empty); otherwise enclosed in double quotes, each inner double
// quote preceded by a backslash and each run of backslashes that ends at a double quote
// doubled.
std::string QuoteWindowsArg(const std::string& arg);

// The whole command line: every argument quoted, joined by single spaces.
std::string WindowsCommandLine(const std::vector<std::string>& args);

// What the search asks of the file system, so that tests can describe one in a table.
struct WindowsFiles {
    std::function<bool(const std::string& path)> isFile;
    // Whether two paths name the very same file.
    std::function<bool(const std::string& a, const std::string& b)> sameFile;
};

// Finds the program `name` along `pathList` (the PATH value, folders separated by ';',
// optionally in double quotes), trying each extension of `pathExt` (the PATHEXT value;
// ".com;.exe;.bat;.cmd" when empty) unless `name` already has an extension that exists.
// The working folder `workingDir` is not searched: when it holds a program of that name, the
// search fails unless the program that PATH finds is that very file. A folder of PATH that
// is not absolute is refused the same way.
Result<std::string> FindWindowsProgram(const std::string& name, const std::string& pathList,
                                       const std::string& pathExt, const std::string& workingDir,
                                       const WindowsFiles& files);

#ifdef _WIN32
// Starts the tool `name` (found as above) with `args`, its standard streams on the null
// device. With `wait`, waits for it and turns a non-zero exit into "exit status N".
// Returns the error text, empty on success.
std::string RunWindowsTool(const std::string& name, const std::vector<std::string>& args,
                           bool wait);
#endif

}  // namespace zorvelin::platform
