// The browser hand-off on Windows: `rundll32 url.dll,FileProtocolHandler <url>` started and
// not waited for. Through the fake tool for the exact arguments and the not waiting; through
// the real rundll32 and Wine's browser bridge for the URL a browser finally receives.
#include <gtest/gtest.h>
#include <windows.h>

#include "fake_tools.hpp"
#include "platform/browser.hpp"
#include "wait.hpp"

namespace zorvelin::wintest {
namespace {

using testing::ReadFile;
using testing::WaitFor;

TEST(BrowserHandOff, ReturnsWhileTheToolStillRunsWithTheUrlAsOneArgument) {
    ToolWorld world;
    world.Plant("tools", "rundll32.exe");
    ScopedEnv path("PATH", world.PathOf({"tools"}));
    world.HoldTools();
    world.ExitWith(1);  // what the tool does afterwards is never looked at
    const std::string url = R"(http://127.0.0.1:9/activities/a b?x=1&y="2"\)";

    // The fake tool cannot end before the hold file exists, which only happens below.
    ASSERT_EQ(platform::OpenBrowser(url), "");

    ASSERT_TRUE(WaitFor([&] { return world.Runs().size() == 1; }));
    auto run = world.Runs()[0];
    EXPECT_FALSE(run.ended);
    EXPECT_EQ(run.args, (std::vector<std::string>{"url.dll,FileProtocolHandler", url}));
    EXPECT_EQ(run.stdoutKind, "char");

    testing::WriteFile(world.HoldFile(), "");
    EXPECT_TRUE(WaitFor([&] { return world.Runs()[0].ended; }));
}

TEST(BrowserHandOff, ToolThatCannotBeFoundIsAnError) {
    ToolWorld world;
    ScopedEnv path("PATH", world.PathOf({"empty"}));

    EXPECT_NE(platform::OpenBrowser("https://ardvik.com/activities/1"), "");
    EXPECT_TRUE(world.Runs().empty());
}

class WineBrowserBridge : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!UnderWine())
            GTEST_SKIP() << "needs Wine's browser bridge";
        captured_ = DosPath(std::string(ZORVELIN_BROWSER_CAPTURE) + ".url");
        std::filesystem::remove(captured_);
        // Wine's bridge runs the first program of this list that it can start.
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, nullptr, 0,
                                  KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::wstring browser = Wide(ZORVELIN_BROWSER_CAPTURE);
        RegSetValueExW(key, L"Browsers", 0, REG_SZ, reinterpret_cast<const BYTE*>(browser.c_str()),
                       static_cast<DWORD>((browser.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    std::filesystem::path captured_;
};

TEST_F(WineBrowserBridge, TheBrowserReceivesTheUrlAsOneArgument) {
    const std::string url = "http://127.0.0.1:9/activities/42?from=zorvelin&view=full";

    ASSERT_EQ(platform::OpenBrowser(url), "");

    // The capture script writes the argument count, then each argument on a line, and
    // moves the file into place when it is whole.
    ASSERT_TRUE(
        WaitFor([&] { return std::filesystem::exists(captured_); }, std::chrono::seconds(60)))
        << "the browser was not started";
    EXPECT_EQ(ReadFile(captured_), "1\n" + url + "\n");
}

}  // namespace
}  // namespace zorvelin::wintest
