/*
 * Makes a Wine prefix under a root folder, runs Windows programs in it as child processes, and
 * reads back what they leave: exit statuses, log text, folders, registry values and window pixels.
 * The constructor has to start the wine server before wineboot, and what goes wrong in those two
 * steps lands in error(), so a test checks that first. start, startWaited and run share env() for
 * their environment and log under the root. The window functions at the end do not use the prefix:
 * they ask the X server through xwininfo and xwd.
 */
#include "wine_world.hpp"

#include <QImage>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "temp_dir.hpp"
#include "wait.hpp"

namespace zorvelin::wine {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Prefix::Prefix(const fs::path& root, const std::string& display) : root_(root), display_(display) {
    fs::create_directories(root_ / "prefix");
    fs::create_directories(root_ / "home");
    // A wine server that outlives each program, ended by the destructor; without it every
    // program's end waits for Wine's helper processes.
    Process server({"wineserver", "-p"}, env(), (root_ / "wineserver.log").string());
    // The server puts itself in the background, so this process should end soon; running out of
    // the 60 seconds is what counts as failure here.
    if (!server.wait(60s)) {
        error_ = "wineserver -p did not return";
        return;
    }
    std::string output;
    // run() gives -1 for a wineboot that does not end in time, so a timeout is reported as status
    // -1 with the output so far.
    if (int status = run({"wineboot", "--init"}, &output); status != 0)
        error_ = "wineboot --init ended with " + std::to_string(status) + ": " + output;
    else if (!fs::is_directory(userProfile()))
        error_ = "wineboot made no user profile under " + (root_ / "prefix/drive_c/users").string();
}

Prefix::~Prefix() {
    // Takes the same environment as the start, because WINEPREFIX tells wineserver which server to
    // end.
    Process stop({"wineserver", "-k"}, env(), (root_ / "wineserver.log").string());
    stop.wait(60s);
}

Env Prefix::env(const Env& extra) const {
    // The XDG folders are named besides HOME, because values inherited from the test's own
    // environment would win over the defaults under HOME.
    Env env = {
        {"WINEPREFIX", (root_ / "prefix").string()},
        {"HOME", (root_ / "home").string()},
        {"XDG_CONFIG_HOME", (root_ / "home/.config").string()},
        {"XDG_DATA_HOME", (root_ / "home/.local/share").string()},
        {"XDG_CACHE_HOME", (root_ / "home/.cache").string()},
        {"WINEDEBUG", "-all"},
        // No prompts to install Wine's .NET and browser engine.
        {"WINEDLLOVERRIDES", "mscoree,mshtml="},
        {"DISPLAY", display_},
    };
    // Written last, so a caller's entry replaces a default of the same name, such as WINEDEBUG.
    for (const auto& [k, v] : extra)
        env[k] = v;
    return env;
}

Process Prefix::start(const fs::path& program, const std::vector<std::string>& args,
                      const Env& extra, const std::string& logName) const {
    std::vector<std::string> argv = {"wine", program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Process(argv, env(extra), (root_ / logName).string());
}

Process Prefix::startWaited(const std::string& program, const Env& extra,
                            const std::string& logName, const Env& windowsEnv) const {
    std::vector<std::string> argv = {"wine", "start", "/wait"};
    // start takes a Linux path after /unix: "/tmp/a.exe" gives "wine start /wait /unix
    // /tmp/a.exe", while "C:\a.exe" follows /wait directly.
    if (program.starts_with('/'))
        argv.push_back("/unix");
    argv.push_back(program);
    if (!windowsEnv.empty()) {
        // cmd ends with the status of its last command, start's.
        std::string command;
        // No space before "&&", as cmd would make it part of the value.
        for (const auto& [name, value] : windowsEnv)
            command += "set " + name + "=" + value + "&& ";
        // Begins at 1 to leave out "wine", since cmd already runs inside it. APPDATA=C:\x with
        // C:\a.exe gives "set APPDATA=C:\x&& start /wait C:\a.exe".
        for (std::size_t i = 1; i < argv.size(); ++i)
            command += argv[i] + (i + 1 < argv.size() ? " " : "");
        argv = {"wine", "cmd", "/c", command};
    }
    return Process(argv, env(extra), (root_ / logName).string());
}

int Prefix::run(const std::vector<std::string>& args, std::string* output, const Env& extra) const {
    // Counted over all prefixes of the test process, so run-1.log, run-2.log and so on hold the
    // output of one call each.
    static int runs = 0;
    const fs::path log = root_ / ("run-" + std::to_string(++runs) + ".log");
    std::vector<std::string> argv = args;
    // These two are Linux commands of their own; others, such as reg, need wine in front. `args`
    // must not be empty, since front() is read.
    if (argv.front() != "wineboot" && argv.front() != "wineserver")
        argv.insert(argv.begin(), "wine");
    Process p(argv, env(extra), log.string());
    auto status = p.wait(120s);
    if (output)
        *output = testing::ReadFile(log);
    return status ? *status : -1;
}

fs::path Prefix::userProfile() const {
    std::error_code ec;
    // On a missing folder the iterator starts at its end, so the result is an empty path, which
    // the constructor takes as a failed wineboot.
    for (const auto& entry : fs::directory_iterator(root_ / "prefix/drive_c/users", ec)) {
        if (entry.path().filename() != "Public")
            return entry.path();
    }
    return {};
}

std::string Prefix::windowsUserProfile() const {
    return "C:\\users\\" + userProfile().filename().string();
}

fs::path Prefix::roamingAppData() const {
    return userProfile() / "AppData" / "Roaming";
}

fs::path Prefix::localAppData() const {
    return userProfile() / "AppData" / "Local";
}

fs::path Prefix::documents() const {
    std::error_code ec;
    fs::path documents = userProfile() / "Documents";
    fs::path resolved = fs::canonical(documents, ec);
    // canonical() fails when the folder does not exist; the unresolved path is then the answer.
    return ec ? documents : resolved;
}

std::string Prefix::windowsPath(const fs::path& unixPath) {
    // "/tmp/a/../b.fit" becomes "Z:\tmp\b.fit". lexically_normal works on the text alone, so links
    // are not followed.
    std::string text = "Z:" + fs::absolute(unixPath).lexically_normal().string();
    for (char& c : text) {
        if (c == '/')
            c = '\\';
    }
    return text;
}

std::optional<std::string> Prefix::userRegistryValue(const std::string& key,
                                                     const std::string& name) const {
    std::string output;
    if (run({"reg", "query", "HKCU\\" + key, "/v", name}, &output) != 0)
        return std::nullopt;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // reg ends its lines with CR LF and getline takes off just the LF.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string type = "    REG_SZ    ";
        auto at = line.find(type);
        // The name has to stand before the type, so a line that holds it merely in its data does
        // not match.
        if (at != std::string::npos && line.find(name) < at)
            return line.substr(at + type.size());
    }
    return std::nullopt;
}

namespace {

// The exit status is dropped and a failed popen gives empty text, so callers judge by the text
// alone.
std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        ::pclose(p);
    }
    return out;
}

int intAfter(const std::string& text, const std::string& label) {
    auto at = text.find(label);
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + label.size());
}

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    auto b = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Mask 0x00ff0000 gives 16. The zero test keeps an empty mask from looping for ever.
int shiftOf(std::uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

std::optional<WindowInfo> FindWindow(const std::string& display, const std::string& title) {
    const std::string out =
        commandOutput("xwininfo -display " + display + " -name '" + title + "' 2>/dev/null");
    if (out.find("Map State: ") == std::string::npos)
        return std::nullopt;
    WindowInfo info;
    info.viewable = out.find("Map State: IsViewable") != std::string::npos;
    info.width = intAfter(out, "Width: ");
    info.height = intAfter(out, "Height: ");
    return info;
}

std::string SaveWindowPng(const std::string& display, const std::string& title,
                          const fs::path& png) {
    // xwd writes the window as an X window dump: a header of big-endian 32-bit fields, the
    // colour map, then the pixels (32 bits each here, in the byte order the header names).
    const fs::path dump = png.string() + ".xwd";
    const std::string command = "xwd -silent -display " + display + " -name '" + title +
                                "' -out '" + dump.string() + "' 2>&1";
    // The picture goes to the file and errors come through the pipe, so any text here means
    // failure.
    if (std::string out = commandOutput(command); !out.empty())
        return "xwd: " + out;
    const std::string bytes = testing::ReadFile(dump);
    fs::remove(dump);
    if (bytes.size() < 100)
        return "xwd wrote no picture";
    // Field n starts at byte n * 4. The header size also covers the window name after the fields,
    // so it varies.
    const std::uint32_t headerSize = bigEndian32(bytes, 0);
    const int width = static_cast<int>(bigEndian32(bytes, 4 * 4));
    const int height = static_cast<int>(bigEndian32(bytes, 5 * 4));
    const std::uint32_t byteOrder = bigEndian32(bytes, 7 * 4);
    const std::uint32_t bitsPerPixel = bigEndian32(bytes, 11 * 4);
    const std::uint32_t bytesPerLine = bigEndian32(bytes, 12 * 4);
    const std::uint32_t masks[3] = {bigEndian32(bytes, 14 * 4), bigEndian32(bytes, 15 * 4),
                                    bigEndian32(bytes, 16 * 4)};
    const std::uint32_t colours = bigEndian32(bytes, 19 * 4);
    // A colour map entry takes 12 bytes: a header of 160 bytes and 256 colours put the pixels at
    // 160 + 3072 = 3232.
    const std::size_t pixels = headerSize + colours * 12;
    if (bitsPerPixel != 32 || bytes.size() < pixels + std::size_t(bytesPerLine) * height)
        return "unexpected window dump (" + std::to_string(bitsPerPixel) + " bits per pixel)";
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = pixels + std::size_t(y) * bytesPerLine + std::size_t(x) * 4;
            std::uint32_t v = 0;
            for (int i = 0; i < 4; ++i) {
                const auto byte =
                    static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
                // Bytes 10 20 30 00 (hex) give 0x00302010 in order 0, least significant first, and
                // 0x10203000 otherwise.
                v |= byteOrder == 0 ? byte << (8 * i) : byte << (8 * (3 - i));
            }
            int rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = static_cast<int>((v & masks[c]) >> shiftOf(masks[c]));
            image.setPixel(x, y, qRgb(rgb[0], rgb[1], rgb[2]));
        }
    }
    return image.save(QString::fromStdString(png.string()), "PNG") ? std::string()
                                                                   : "cannot write " + png.string();
}

}  // namespace zorvelin::wine
