#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "temp_dir.hpp"

namespace zorvelin::platform {
namespace {

namespace fs = std::filesystem;

TEST(FilesTest, MakeDirsCreatesPrivateFoldersAndLeavesExistingOnesAlone) {
    testing::TempDir dir;
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const fs::path deep = dir / "a" / "b" / "c";
    EXPECT_EQ(MakeDirs(deep.string() + "/"), "");
    EXPECT_TRUE(fs::is_directory(deep));
    for (const fs::path& p : {dir / "a", dir / "a" / "b", deep}) {
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
    }
    EXPECT_EQ(fs::status(dir.path()).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(MakeDirs(deep.string()), "");  // already there

    testing::WriteFile(dir / "file", "x");
    EXPECT_NE(MakeDirs((dir / "file" / "sub").string()).find("not a directory"), std::string::npos);
    EXPECT_NE(MakeDirs((dir / "file").string()).find("not a directory"), std::string::npos);
}

TEST(FilesTest, ReplaceFileSwapsInTheWholeNewContent) {
    testing::TempDir dir;
    const std::string path = (dir / "config.json").string();
    testing::WriteFile(path, "old");
    EXPECT_EQ(ReplaceFile(path, path + ".tmp", "new content"), "");
    EXPECT_EQ(testing::ReadFile(path), "new content");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A failure to write leaves the old file as it was.
    const std::string blocked = (dir / "missing" / "config.json").string();
    const std::string err = ReplaceFile(blocked, blocked + ".tmp", "x");
    EXPECT_NE(err.find("open "), std::string::npos) << err;
    // A rename that cannot happen (the target is a non-empty folder) is reported.
    fs::create_directories(dir / "folder" / "inside");
    EXPECT_NE(ReplaceFile((dir / "folder").string(), path, "y").find("rename"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir / "folder" / "inside"));
}

TEST(FilesTest, ReadWholeFileReportsWhatCannotBeRead) {
    testing::TempDir dir;
    testing::WriteFile(dir / "f", std::string(200000, 'z'));
    auto whole = ReadWholeFile((dir / "f").string());
    EXPECT_EQ(whole.error, "");
    EXPECT_EQ(whole.data.size(), 200000u);
    EXPECT_NE(ReadWholeFile((dir / "none").string()).error.find("no such file"), std::string::npos);
    EXPECT_NE(ReadWholeFile(dir.str()).error.find("is a directory"), std::string::npos);
}

}  // namespace
}  // namespace zorvelin::platform
