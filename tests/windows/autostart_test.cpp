// Start at login on Windows: exactly what `reg` is given (through the fake tool), and what the
// real `reg` leaves in the registry (under Wine only, so a real account is never touched).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which declares what it uses.
#include <tlhelp32.h>

#include <chrono>
#include <future>
#include <thread>

#include "fake_tools.hpp"
#include "platform/autostart.hpp"

namespace zorvelin::wintest {
namespace {

const std::string kRunKeyText = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)";
const std::string kExeWithSpaces = R"(C:\Program Files\Ardvik Zorvelin\zorvelin.exe)";

TEST(AutostartArguments, RegGetsEveryArgumentExactlyAndStreamsOnTheNullDevice) {
    ToolWorld world;
    world.Plant("tools", "reg.exe");
    ScopedEnv path("PATH", world.PathOf({"tools"}));

    ASSERT_EQ(platform::EnableAutostart(kExeWithSpaces), "");
    ASSERT_EQ(platform::DisableAutostart(), "");

    auto runs = world.Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].args,
              (std::vector<std::string>{"add", kRunKeyText, "/v", "Zorvelin", "/t", "REG_SZ", "/d",
                                        "\"" + kExeWithSpaces + "\" --minimized", "/f"}));
    EXPECT_EQ(runs[1].args,
              (std::vector<std::string>{"delete", kRunKeyText, "/v", "Zorvelin", "/f"}));
    for (const auto& run : runs) {
        EXPECT_EQ(run.stdinKind, "char");
        EXPECT_EQ(run.stdoutKind, "char");
        EXPECT_EQ(run.stderrKind, "char");
        EXPECT_TRUE(run.ended) << "reg is waited for";
    }
}

TEST(AutostartArguments, RegInheritsNoHandleButItsStreams) {
    ToolWorld world;
    world.Plant("tools", "reg.exe");
    ScopedEnv path("PATH", world.PathOf({"tools"}));
    // An inheritable handle of this process, as the program may hold (a socket, a pipe).
    const auto file = world.Folder("probe") / "open.txt";
    testing::WriteFile(file, "x");
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ScopedEnv probe("ZORVELIN_FAKE_PROBE",
                    std::to_string(reinterpret_cast<uintptr_t>(handle)) + " " + file.string());

    EXPECT_EQ(platform::EnableAutostart(kExeWithSpaces), "");
    CloseHandle(handle);

    auto runs = world.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].probe, "absent");
}

TEST(AutostartArguments, BackslashesBeforeTheClosingQuoteSurvive) {
    ToolWorld world;
    world.Plant("tools", "reg.exe");
    ScopedEnv path("PATH", world.PathOf({"tools"}));
    // A path ending in backslashes puts them right before the quote the data ends with.
    const std::string odd = R"(\\host\share\odd "name"\ \)";

    ASSERT_EQ(platform::EnableAutostart(odd), "");

    auto runs = world.Runs();
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].args.size(), 9u);
    EXPECT_EQ(runs[0].args[7], "\"" + odd + "\" --minimized");
}

TEST(AutostartArguments, NonZeroExitBecomesExitStatus) {
    ToolWorld world;
    world.Plant("tools", "reg.exe");
    ScopedEnv path("PATH", world.PathOf({"tools"}));
    world.ExitWith(5);

    EXPECT_EQ(platform::EnableAutostart(kExeWithSpaces), "exit status 5");
    EXPECT_EQ(platform::DisableAutostart(), "exit status 5");
}

// Ends any `reg` this process started and left hanging (Wine's reg asks before overwriting
// and, with its input on the null device, asks forever).
void EndHangingReg() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId() &&
            _wcsicmp(entry.szExeFile, L"reg.exe") == 0) {
            if (HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
                TerminateProcess(p, 99);
                CloseHandle(p);
            }
        }
    }
    CloseHandle(snap);
}

// Runs a registration call with a deadline, so a `reg` that waits for an answer fails the
// test instead of hanging it.
std::string WithDeadline(std::function<std::string()> call) {
    auto result = std::async(std::launch::async, std::move(call));
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        EndHangingReg();
        ADD_FAILURE() << "reg did not end within a minute: is /f missing?";
    }
    return result.get();
}

class RealRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!UnderWine())
            GTEST_SKIP() << "changes the per-user Run key: runs only under Wine";
        lock_.emplace();
        DeleteRunValue();
    }
    void TearDown() override {
        if (lock_)
            DeleteRunValue();
    }
    std::optional<RegistryLock> lock_;
};

TEST_F(RealRegistry, EnableTwiceThenDisableTwice) {
    const std::string expected = "\"" + kExeWithSpaces + "\" --minimized";

    EXPECT_EQ(WithDeadline([] { return platform::EnableAutostart(kExeWithSpaces); }), "");
    EXPECT_EQ(ReadRunValue(), expected);
    // The second registration overwrites the value without asking.
    EXPECT_EQ(WithDeadline([] { return platform::EnableAutostart(kExeWithSpaces); }), "");
    EXPECT_EQ(ReadRunValue(), expected);

    EXPECT_EQ(WithDeadline([] { return platform::DisableAutostart(); }), "");
    EXPECT_EQ(ReadRunValue(), std::nullopt);
    EXPECT_EQ(WithDeadline([] { return platform::DisableAutostart(); }), "exit status 1");
    EXPECT_EQ(ReadRunValue(), std::nullopt);
}

TEST_F(RealRegistry, ReplacesAnEarlierPath) {
    ASSERT_EQ(WithDeadline([] { return platform::EnableAutostart(R"(C:\old\zorvelin.exe)"); }), "");
    ASSERT_EQ(
        WithDeadline([] { return platform::EnableAutostart(R"(D:\Apps\Zorvelin\zorvelin.exe)"); }),
        "");
    EXPECT_EQ(ReadRunValue(), R"("D:\Apps\Zorvelin\zorvelin.exe" --minimized)");
}

}  // namespace
}  // namespace zorvelin::wintest
