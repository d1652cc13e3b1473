// A rider whose profile folder has a letter outside ASCII (C:\Users\Jürgen): every operation
// that takes UTF-8 path text must reach the same file. A std::filesystem::path made from a
// plain std::string reads the bytes in the ANSI code page and names another file.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fit/fit.hpp"
#include "fit/paths.hpp"
#include "fit_writer.hpp"
#include "platform/paths.hpp"
#include "temp_dir.hpp"
#include "win_support.hpp"

namespace zorvelin::wintest {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFile;

TEST(UnicodePathsOnWindows, EveryOperationReachesTheSameFile) {
    TempDir dir;
    const fs::path home = dir.path() / fs::path(L"J\u00FCrgen \u00C5sa \u6625");
    const fs::path rides = home / "TPVirtual" / "42" / "FITFiles";
    testing::RideOptions ride;
    ride.startUnix = 1735722000;  // 2025-01-01T09:00:00Z
    ride.seconds = 60;
    WriteFile(rides / fs::path(L"ride \u00E9.fit"), testing::SynthesizeRide(ride));

    const std::string data = Utf8((home / "TPVirtual").wstring());
    EXPECT_TRUE(fit::isFolder(data));
    EXPECT_EQ(fit::DiscoverUsersIn(data), (std::vector<fit::User>{{"42", ""}}));

    const std::vector<std::string> found = fit::Scan(Utf8(rides.wstring()));
    ASSERT_EQ(found.size(), 1u);
    const std::string path = found[0];
    EXPECT_EQ(path, Utf8((rides / fs::path(L"ride \u00E9.fit")).wstring()));

    auto start = fit::ParseStartTime(path);
    ASSERT_TRUE(start.ok()) << start.error;
    EXPECT_EQ(start.value.UnixSeconds(), ride.startUnix);

    std::error_code ec;
    EXPECT_TRUE(fs::exists(platform::FsPath(path), ec));
    (void)fs::last_write_time(platform::FsPath(path), ec);
    EXPECT_FALSE(ec) << ec.message();
    platform::OpenedFile opened = platform::OpenRegularFile(path);
    ASSERT_TRUE(opened.file) << opened.error;
    EXPECT_EQ(opened.size, fs::file_size(platform::FsPath(path), ec));
    EXPECT_EQ(platform::PathText(platform::FsPath(path)), path);
}

}  // namespace
}  // namespace zorvelin::wintest
