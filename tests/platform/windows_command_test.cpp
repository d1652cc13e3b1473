// The Windows command line and tool search, as plain text functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "platform/windows_command.hpp"

namespace zorvelin::platform {
namespace {

// The documented CommandLineToArgvW splitting (2008 rules), to check that every quoted
// argument comes back as it was.
std::vector<std::string> splitLikeWindows(const std::string& line) {
    std::vector<std::string> args;
    size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        // Blanks at the end of the line lead here and add no empty argument; one written as two
        // quotes still does, since its first quote gets past this check.
        if (i >= line.size())
            break;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            size_t slashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++slashes;
                ++i;
            }
            // Backslashes count in pairs only before a quote: an even run gives half as many and
            // the quote opens or closes, an odd run gives half, rounded down, and a literal quote.
            // Five backslashes and a quote thus read as two backslashes and a quote, as in one of
            // the quoting cases below.
            if (i < line.size() && line[i] == '"') {
                arg.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    arg += '"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(slashes, '\\');
                // The run of backslashes may have ended at a blank or at the end of the line, so
                // the test is repeated; without it an unquoted blank would be taken into the
                // argument.
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
                    arg += line[i++];
                }
            }
        }
        args.push_back(arg);
    }
    return args;
}

TEST(WindowsQuoting, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::string arg, quoted;
    } cases[] = {
        {"add", "add"},
        {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run",
         "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"},
        {"url.dll,FileProtocolHandler", "url.dll,FileProtocolHandler"},
        {"", "\"\""},
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"\"C:\\Program Files\\Zorvelin\\zorvelin.exe\" --minimized",
         "\"\\\"C:\\Program Files\\Zorvelin\\zorvelin.exe\\\" --minimized\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"https://ardvik.com/activities/a%20b?x=1&y=2",
         "https://ardvik.com/activities/a%20b?x=1&y=2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteWindowsArg(c.arg), c.quoted) << c.arg;
    }
}

TEST(WindowsQuoting, EveryArgumentSurvivesTheSplit) {
    // The first entry is a plain path because the splitter above reads it like the others, while
    // Windows parses the program name by simpler rules in which backslashes escape nothing.
    const std::vector<std::string> args = {
        "C:\\Windows\\System32\\reg.exe",
        "add",
        "/d",
        "\"C:\\Users\\Ann Lee\\AppData\\Local\\zorvelin.exe\" --minimized",
        "",
        "\\",
        "\\\\\"",
        "\"",
        "end\\\\",
        "tab\tand space \\\" mix\\",
        "trailing\\\\ \\\\"};
    EXPECT_EQ(splitLikeWindows(WindowsCommandLine(args)), args);
}

// A file system described by a set of file paths (compared without letter case, as Windows
// does) and a list of paths that are links to the same file.
struct FakeFiles {
    // Entries must be in lower case, here and in the list of pairs, as only the path asked about
    // is lowered before the lookup; one with a capital would never match.
    std::set<std::string> files;
    std::vector<std::pair<std::string, std::string>> same;

    static std::string lower(std::string s) {
        // The character goes through unsigned char since std::tolower is undefined for negative
        // values other than EOF, which a plain char may hold.
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    }
    WindowsFiles view() const {
        // The callbacks keep a pointer to this object, so it has to outlive the view.
        return WindowsFiles{
            [this](const std::string& p) { return files.count(lower(p)) > 0; },
            [this](const std::string& a, const std::string& b) {
                if (lower(a) == lower(b))
                    return true;
                for (const auto& [x, y] : same) {
                    if ((lower(a) == x && lower(b) == y) || (lower(a) == y && lower(b) == x)) {
                        return true;
                    }
                }
                return false;
            }};
    }
};

TEST(WindowsSearch, FindsToolsAlongPathOnlyAndRefusesPlantedCopies) {
    // Lower case to match the FakeFiles entries, while the PATH text keeps its capitals. Expected
    // results take the folder's spelling from PATH and a lower-case extension, so .EXE gives
    // reg.exe.
    const std::string sys = "c:\\windows\\system32";
    const std::string path = "C:\\Windows\\System32;C:\\Windows";
    struct Case {
        const char* name;
        std::string tool, pathList, pathExt;
        std::set<std::string> files;
        std::vector<std::pair<std::string, std::string>> same;
        std::string found;  // empty: an error is expected
        std::string error;
    } cases[] = {
        {"found with PATHEXT",
         "reg",
         path,
         ".COM;.EXE;.BAT",
         {sys + "\\reg.exe"},
         {},
         "C:\\Windows\\System32\\reg.exe",
         ""},
        {"default extensions",
         "rundll32",
         path,
         "",
         {sys + "\\rundll32.exe"},
         {},
         "C:\\Windows\\System32\\rundll32.exe",
         ""},
        {"first folder wins, quoted folder",
         "reg",
         "\"C:\\Tools\";C:\\Windows\\System32",
         ".EXE",
         {"c:\\tools\\reg.exe", sys + "\\reg.exe"},
         {},
         "C:\\Tools\\reg.exe",
         ""},
        {"extension order of PATHEXT",
         "reg",
         path,
         ".BAT;.EXE",
         {sys + "\\reg.exe", sys + "\\reg.bat"},
         {},
         "C:\\Windows\\System32\\reg.bat",
         ""},
        {"not anywhere",
         "reg",
         path,
         ".EXE",
         {},
         {},
         "",
         "exec: \"reg\": executable file not found in %PATH%"},
        {"planted in the working folder",
         "reg",
         path,
         ".EXE",
         {"c:\\users\\ann\\downloads\\reg.exe", sys + "\\reg.exe"},
         {},
         "",
         "exec: \"reg\": cannot run executable found relative to current directory"},
        {"planted as .bat",
         "reg",
         path,
         ".BAT;.EXE",
         {"c:\\users\\ann\\downloads\\reg.bat", sys + "\\reg.exe"},
         {},
         "",
         "exec: \"reg\": cannot run executable found relative to current directory"},
        {"only in the working folder",
         "reg",
         path,
         ".EXE",
         {"c:\\users\\ann\\downloads\\reg.exe"},
         {},
         "",
         "exec: \"reg\": cannot run executable found relative to current directory"},
        {"working folder is the PATH folder",
         "reg",
         path,
         ".EXE",
         {sys + "\\reg.exe"},
         {},
         "C:\\Windows\\System32\\reg.exe",
         ""},
        {"relative PATH entry",
         "reg",
         ".;C:\\Windows\\System32",
         ".EXE",
         {"reg.exe", sys + "\\reg.exe"},
         {},
         "",
         "exec: \"reg\": cannot run executable found relative to current directory"},
        {"empty PATH entries skipped",
         "reg",
         ";;C:\\Windows\\System32;",
         ".EXE",
         {sys + "\\reg.exe"},
         {},
         "C:\\Windows\\System32\\reg.exe",
         ""},
    };
    for (const auto& c : cases) {
        FakeFiles fs{c.files, c.same};
        std::string workingDir = "C:\\Users\\Ann\\Downloads";
        // This case is picked by its name, so the two strings must change together. Its working
        // folder and PATH folder hold one and the same file, which is accepted; a separate copy in
        // Downloads makes the search fail even when System32 has the tool.
        if (std::string(c.name) == "working folder is the PATH folder") {
            workingDir = "C:\\Windows\\System32";
        }
        auto r = FindWindowsProgram(c.tool, c.pathList, c.pathExt, workingDir, fs.view());
        EXPECT_EQ(r.value, c.found) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
    }
}

}  // namespace
}  // namespace zorvelin::platform
