// Path texts and Windows names that have no form on the other side: UTF-8 text with bytes that
// are not UTF-8 (a user ID copied from a log file), and names with an unpaired surrogate. The
// training-app operations must answer as for a missing file, never throw.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "fit/fit.hpp"
#include "fit/paths.hpp"
#include "platform/paths.hpp"
#include "temp_dir.hpp"
#include "win_support.hpp"

namespace zorvelin::wintest {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;
using testing::TempDir;
using testing::WriteFile;

TEST(FitNamesOnWindows, ConversionsNeverThrow) {
    const struct {
        const char* text;
        bool convertible;
    } texts[] = {
        {"C:\\rides\\ride.fit", true},
        {"C:\\Users\\J\xC3\xBCrgen\\TPVirtual", true},
        {"C:\\rides\\12\xFF\\FITFiles", false},
        {"\xC3", false},   // cut sequence
        {"a\x80", false},  // stray continuation byte
    };
    for (const auto& t : texts) {
        fs::path path;
        EXPECT_NO_THROW(path = platform::FsPath(t.text)) << t.text;
        EXPECT_EQ(path.empty(), !t.convertible) << t.text;
    }

    const struct {
        std::wstring name;
        std::optional<std::string> text;
    } names[] = {
        {L"ride.fit", "ride.fit"},
        {L"\u00fcber.fit",
         "\xC3\xBC"
         "ber.fit"},
        {L"lone\xD800.fit", std::nullopt},
        {L"\xDC00", std::nullopt},
    };
    for (const auto& n : names) {
        std::optional<std::string> text;
        EXPECT_NO_THROW(text = platform::PathText(fs::path(n.name)));
        EXPECT_EQ(text, n.text);
    }
}

// A log may name a user whose ID is not UTF-8: no Windows folder has that name, so discovery
// leaves it out; and everything that looks on disk under such path text finds nothing.
TEST(FitNamesOnWindows, PathTextThatIsNotUTF8NamesNoFile) {
    TempDir dir;
    const std::string data = Utf8((dir / "TPVirtual").wstring());
    WriteFile(dir / "TPVirtual" / "LogFiles" / "PlayerLog1.log", "-- Account: 12\xFF\n");
    fs::create_directories(dir / "TPVirtual" / "111" / "FITFiles");

    std::vector<fit::User> users;
    ASSERT_NO_THROW(users = fit::DiscoverUsersIn(data));
    ASSERT_EQ(users, (std::vector<fit::User>{{"111", ""}}));

    const std::string rides = data + "/12\xFF/FITFiles";
    Paths found{"not called"};
    EXPECT_NO_THROW(found = fit::Scan(rides));
    EXPECT_TRUE(found.empty());
    EXPECT_NO_THROW(found = fit::Scan(data + "\\\xFF.fit"));
    EXPECT_TRUE(found.empty());

    Result<state::Instant> start;
    EXPECT_NO_THROW(start = fit::ParseStartTime(rides + "/\xFF.fit"));
    EXPECT_EQ(start.error.rfind("open ", 0), 0u) << start.error;

    EXPECT_NO_THROW(users = fit::DiscoverUsersIn(data + "\\\xFF"));
    EXPECT_TRUE(users.empty());
    EXPECT_FALSE(fit::isFolder(data + "\\\xFF"));
}

// NTFS takes names with an unpaired surrogate; they are left out of listings. Wine refuses to
// create such names, so there the test has nothing to look at.
TEST(FitNamesOnWindows, NamesWithoutUTF8TextAreLeftOut) {
    TempDir dir;
    const fs::path data = dir / "TPVirtual";
    WriteFile(data / "42" / "FITFiles" / "ride.fit", "x");
    fs::create_directories(data / "7" / "FITFiles");
    const fs::path loneFile = data / "42" / "FITFiles" / fs::path(L"lone\xD800.fit");
    const fs::path loneUser = data / fs::path(L"9\xDC00");
    HANDLE file = CreateFileW(loneFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "this file system takes no name with an unpaired surrogate";
    CloseHandle(file);
    ASSERT_TRUE(CreateDirectoryW(loneUser.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((loneUser / "FITFiles").c_str(), nullptr));

    Paths found;
    ASSERT_NO_THROW(found = fit::Scan(Utf8(data.wstring())));
    EXPECT_EQ(found, Paths{Utf8((data / "42" / "FITFiles" / "ride.fit").wstring())});
    std::vector<fit::User> users;
    ASSERT_NO_THROW(users = fit::DiscoverUsersIn(Utf8(data.wstring())));
    EXPECT_EQ(users, (std::vector<fit::User>{{"42", ""}, {"7", ""}}));
}

}  // namespace
}  // namespace zorvelin::wintest
