// Opening a file of the rider's folders on Windows: names that stand for a device (NUL, CON,
// a reserved name with an extension) or a named pipe are refused at once, never read, and
// never waited on; a file on the disk is opened with its own size and time.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <future>
#include <string>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "temp_dir.hpp"
#include "win_support.hpp"

namespace zorvelin::wintest {
namespace {

using testing::TempDir;

// OpenRegularFile on its own thread; nothing when it has not returned within 20 seconds.
std::optional<platform::OpenedFile> OpenWithin(const std::string& path) {
    auto done = std::async(std::launch::async, [path] { return platform::OpenRegularFile(path); });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return std::nullopt;
    return done.get();
}

TEST(RegularFileOnWindows, DevicesAndPipesAreRefusedAtOnceAndDiskFilesOpened) {
    TempDir dir;
    testing::WriteFile(dir / "ride.fit", "twelve bytes");
    const std::string ride = Utf8((dir / "ride.fit").wstring());
    auto opened = OpenWithin(ride);
    ASSERT_TRUE(opened && opened->file) << (opened ? opened->error : "waited");
    EXPECT_EQ(opened->size, 12u);
    EXPECT_EQ(opened->modified, platform::ModificationTime(ride));

    // A pipe with a server waiting for a client: the open connects, the kind check refuses.
    const std::wstring pipeName =
        L"\\\\.\\pipe\\zorvelin-test-" + std::to_wstring(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096,
                                     4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);

    for (const std::string& path :
         {Utf8(pipeName), std::string("\\\\.\\pipe\\zorvelin-none"), std::string("NUL"),
          Utf8((dir / "CON").wstring()), Utf8((dir / "COM1.fit").wstring())}) {
        auto refused = OpenWithin(path);
        ASSERT_TRUE(refused) << path << ": the open waited";
        EXPECT_FALSE(refused->file) << path;
        EXPECT_FALSE(refused->error.empty()) << path;
    }
    CloseHandle(server);
}

}  // namespace
}  // namespace zorvelin::wintest
