// Start at login and the browser hand-off on Linux, in a temporary home.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "odd_files.hpp"
#include "platform/autostart.hpp"
#include "platform/browser.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "wait.hpp"

namespace zorvelin::testing {
namespace {

std::string entryIn(const TempDir& home, const char* configDir) {
    return (home / configDir / "autostart" / "com.ardvik.zorvelin.desktop").string();
}

std::string execLine(const std::string& entry) {
    std::string text = ReadFile(entry);
    auto at = text.find("\nExec=");
    if (at == std::string::npos)
        return {};
    auto end = text.find('\n', at + 1);
    return text.substr(at + 1, end - at - 1);
}

TEST(LinuxAutostart, WritesTheEntryUnderXdgConfigHomeWithTheQuotedPath) {
    TempDir home;
    ScopedEnv envHome("HOME", home.str());
    ScopedEnv envConfig("XDG_CONFIG_HOME", (home / "cfg").string());
    struct Case {
        std::string exe, exec;
    } cases[] = {
        {"/opt/zorvelin/zorvelin", "Exec=\"/opt/zorvelin/zorvelin\" --minimized"},
        {"/home/ann/My Apps/zorvelin", "Exec=\"/home/ann/My Apps/zorvelin\" --minimized"},
        // Inside the quotes ", `, $ and \ are escaped, and the escaping backslashes are
        // doubled again as the value is itself an escaped string; a tab is written \t.
        {"/tmp/a\"b`c$d\\e", R"(Exec="/tmp/a\\"b\\`c\\$d\\\\e" --minimized)"},
        {"/tmp/tab\there", R"(Exec="/tmp/tab\there" --minimized)"},
        // A % is doubled, and the path goes to /bin/sh as an argument, as GLib would look for
        // a program of the path with %% in it.
        {"/tmp/a\"b`c$d\\e%f",
         R"(Exec=/bin/sh -c "exec \\"\\$0\\" --minimized" "/tmp/a\\"b\\`c\\$d\\\\e%%f")"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(platform::EnableAutostart(c.exe), "") << c.exe;
        // Twice in a row succeeds and leaves one entry with the same content.
        ASSERT_EQ(platform::EnableAutostart(c.exe), "") << c.exe;
        EXPECT_EQ(execLine(entryIn(home, "cfg")), c.exec);
    }
    std::string text = ReadFile(entryIn(home, "cfg"));
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    // Written through a temporary file that does not stay behind.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(home / "cfg" / "autostart")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);
    EXPECT_FALSE(std::filesystem::exists(home / ".config"));

    EXPECT_EQ(platform::DisableAutostart(), "");
    EXPECT_FALSE(std::filesystem::exists(entryIn(home, "cfg")));
    EXPECT_NE(platform::DisableAutostart(), "");  // nothing to remove is an error
}

TEST(LinuxAutostart, FallsBackToDotConfigAndRefusesUnusablePaths) {
    TempDir home;
    ScopedEnv envHome("HOME", home.str());
    ScopedEnv envConfig("XDG_CONFIG_HOME", std::string("relative/config"));
    ASSERT_EQ(platform::EnableAutostart("/usr/bin/zorvelin"), "");
    EXPECT_EQ(execLine(entryIn(home, ".config")), "Exec=\"/usr/bin/zorvelin\" --minimized");

    EXPECT_NE(platform::EnableAutostart(""), "");
    EXPECT_NE(platform::EnableAutostart("/tmp/two\nlines"), "");
    EXPECT_EQ(platform::EnableAutostart("/tmp/bell\a"),
              "the program's path holds a control character");
    EXPECT_EQ(execLine(entryIn(home, ".config")), "Exec=\"/usr/bin/zorvelin\" --minimized");
}

// The entry as a desktop reads it: GLib, which GNOME's session uses, loads it, and starting it
// runs the program at its path with --minimized, whatever characters the path holds.
TEST(LinuxAutostart, TheDesktopStartsTheProgramWhateverItsPathHolds) {
    TempDir home;
    ScopedEnv envHome("HOME", home.str());
    ScopedEnv envConfig("XDG_CONFIG_HOME", (home / "cfg").string());
    const std::filesystem::path record = home / "args";
    const std::string program =
        "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() +
        ".tmp' && mv '" + record.string() + ".tmp' '" + record.string() + "'\n";
    for (const char* folder : {"plain", "My Apps", "50%", "%u %f %%", "a\"b`c$d\\e", "~#;&|<>*?()'",
                               "tab\there", "J\xC3\xBCrgen", "=x", "-x"}) {
        const std::filesystem::path exe = home / "apps" / folder / "zorvelin";
        WriteFile(exe, program);
        ::chmod(exe.c_str(), 0755);
        ASSERT_EQ(platform::EnableAutostart(exe.string()), "") << folder;

        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entryIn(home, "cfg").c_str());
        ASSERT_NE(info, nullptr) << "the desktop refuses the entry for " << folder << ":\n"
                                 << execLine(entryIn(home, "cfg"));
        GError* error = nullptr;
        const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        g_object_unref(info);
        ASSERT_TRUE(launched) << folder << ": " << (error ? error->message : "");
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(record); })) << folder;
        EXPECT_EQ(ReadFile(record), exe.string() + "\n--minimized\n") << folder;
        std::filesystem::remove(record);
    }
}

// A link, a link to nothing yet, or a named pipe planted at the entry's temporary name is
// replaced, never written through: what a link points to stays as it was, no file appears
// where it points, and nothing waits on the pipe.
TEST(LinuxAutostart, WhatIsPlantedAtTheTemporaryNameIsNeverWrittenThrough) {
    TempDir home, elsewhere;
    ScopedEnv envHome("HOME", home.str());
    ScopedEnv envConfig("XDG_CONFIG_HOME", (home / "cfg").string());
    const std::filesystem::path folder = home / "cfg" / "autostart";
    const std::filesystem::path tmp = folder / "com.ardvik.zorvelin.desktop.tmp";
    std::filesystem::create_directories(folder);
    WriteFile(elsewhere / "kept", "precious");

    const std::function<void()> plants[] = {
        [&] { std::filesystem::create_symlink(elsewhere / "kept", tmp); },
        [&] { std::filesystem::create_symlink(elsewhere / "made", tmp); },
        [&] { MakeFifo(tmp); },
    };
    for (const auto& plant : plants) {
        plant();
        std::string error = "not called";
        auto done = std::async(std::launch::async,
                               [&] { error = platform::EnableAutostart("/usr/bin/zorvelin"); });
        if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // It opened the pipe for writing and waits for a reader: give it one.
            const int reader = ::open(tmp.c_str(), O_RDONLY | O_NONBLOCK);
            done.wait();
            ::close(reader);
            ADD_FAILURE() << "the entry was written into a named pipe";
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(ReadFile(elsewhere / "kept"), "precious");
        EXPECT_FALSE(std::filesystem::exists(elsewhere / "made"));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tmp)));
        EXPECT_TRUE(std::filesystem::is_regular_file(
            std::filesystem::symlink_status(entryIn(home, "cfg"))));
        EXPECT_EQ(execLine(entryIn(home, "cfg")), "Exec=\"/usr/bin/zorvelin\" --minimized");
        std::filesystem::remove(tmp);
    }
}

TEST(LinuxAutostart, ReportsAFolderItCannotWrite) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    TempDir home;
    ScopedEnv envHome("HOME", home.str());
    ScopedEnv envConfig("XDG_CONFIG_HOME", (home / "cfg").string());
    std::filesystem::create_directories(home / "cfg" / "autostart");
    ::chmod((home / "cfg" / "autostart").c_str(), 0500);
    EXPECT_NE(platform::EnableAutostart("/usr/bin/zorvelin"), "");
}

int zombieChildren() {
    int count = 0;
    auto pid = std::to_string(::getpid());
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Any process may end while it is read (the read then fails): it is no child of ours.
        std::ifstream in(e.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat))
            continue;
        auto close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size())
            continue;
        // "pid (name) S ppid ..."
        char state = stat[close + 2];
        std::string rest = stat.substr(close + 4);
        std::string ppid = rest.substr(0, rest.find(' '));
        if (state == 'Z' && ppid == pid)
            ++count;
    }
    return count;
}

TEST(LinuxBrowser, HandsTheUrlToXdgOpenAsOneArgumentAndLeavesNoZombie) {
    TempDir dir;
    auto bin = dir / "bin";
    auto record = dir / "args";
    WriteFile(bin / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                    record.string() + ".tmp\"\nmv \"" + record.string() +
                                    ".tmp\" \"" + record.string() + "\"\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const char* oldPath = std::getenv("PATH");
    ScopedEnv envPath("PATH", bin.string() + ":" + (oldPath ? oldPath : "/usr/bin:/bin"));

    const std::string url = "https://ardvik.com/activities/a b;$(touch x)&c=1";
    EXPECT_EQ(platform::OpenBrowser(url), "");
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(record); }));
    EXPECT_EQ(ReadFile(record), url + "\n");
    EXPECT_TRUE(WaitFor([] { return zombieChildren() == 0; }));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "x"));
}

TEST(LinuxBrowser, ReportsAMissingToolAndRefusesWhatIsNotAWebPage) {
    TempDir dir;
    ScopedEnv envPath("PATH", dir.str());
    EXPECT_NE(platform::OpenBrowser("https://ardvik.com/activities/1"), "");
    EXPECT_EQ(platform::OpenBrowser("/etc/passwd"), "not a web address: /etc/passwd");
    EXPECT_EQ(platform::OpenBrowser("file:///tmp/run.desktop"),
              "not a web address: file:///tmp/run.desktop");
}

}  // namespace
}  // namespace zorvelin::testing
