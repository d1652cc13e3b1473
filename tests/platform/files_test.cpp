#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "platform/files.hpp"
#include "temp_dir.hpp"

namespace zorvelin::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNoBound = SIZE_MAX;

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
    // ... and leaves no partial temporary file behind.
    EXPECT_FALSE(fs::exists(path));
}

// Whatever stands under the temporary name beforehand, the new file is private and written
// where it belongs, never through a link.
TEST(FilesTest, TemporaryFileIsAlwaysANewPrivateFile) {
    const struct {
        const char* name;
        // Puts something under `tmp`; `victim` is a file outside the folder.
        void (*plant)(const fs::path& tmp, const fs::path& victim);
    } cases[] = {
        {"stale file readable by all",
         [](const fs::path& tmp, const fs::path&) {
             testing::WriteFile(tmp, std::string(5000, 's'));
             fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::others_read);
         }},
        {"link to another file",
         [](const fs::path& tmp, const fs::path& victim) { fs::create_symlink(victim, tmp); }},
        {"link to a file not there yet",
         [](const fs::path& tmp, const fs::path& victim) {
             fs::remove(victim);
             fs::create_symlink(victim, tmp);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir, elsewhere;
        const fs::path path = dir / "config.json";
        const fs::path tmp = dir / "config.json.tmp";
        const fs::path victim = elsewhere / "victim";
        testing::WriteFile(victim, "not yours");
        c.plant(tmp, victim);

        ASSERT_EQ(ReplaceFile(path.string(), tmp.string(), "new content"), "");
        EXPECT_EQ(testing::ReadFile(path), "new content");
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
        if (fs::exists(victim)) {
            EXPECT_EQ(testing::ReadFile(victim), "not yours");
        } else {
            EXPECT_FALSE(fs::exists(victim));  // the dangling link did not create it
        }
    }
}

TEST(FilesTest, ReadWholeFileReportsWhatCannotBeRead) {
    testing::TempDir dir;
    testing::WriteFile(dir / "f", std::string(200000, 'z'));
    auto whole = ReadWholeFile((dir / "f").string(), kNoBound);
    EXPECT_EQ(whole.error, "");
    EXPECT_EQ(whole.data.size(), 200000u);
    EXPECT_NE(ReadWholeFile((dir / "none").string(), kNoBound).error.find("no such file"),
              std::string::npos);
    EXPECT_NE(ReadWholeFile(dir.str(), kNoBound).error.find("is a directory"), std::string::npos);
}

// A named pipe or a device under the name is refused at once: reading it would wait for a
// writer for ever, or never end. A link to a regular file is read.
TEST(FilesTest, ReadWholeFileReadsOnlyRegularFiles) {
    testing::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero");
    fs::create_symlink(dir / "pipe", dir / "to-pipe");
    for (const char* name : {"pipe", "zero", "to-pipe"}) {
        auto read = ReadWholeFile((dir / name).string(), kNoBound);
        EXPECT_NE(read.error.find("not a regular file"), std::string::npos) << name << read.error;
        EXPECT_EQ(read.data, "") << name;
    }
    testing::WriteFile(dir / "real", "content");
    fs::create_symlink(dir / "real", dir / "to-real");
    EXPECT_EQ(ReadWholeFile((dir / "to-real").string(), kNoBound).data, "content");
}

// A file over the bound is refused without being read whole: by its size before reading, or
// by what the reading finds where the size says nothing (files in /proc have size 0).
TEST(FilesTest, ReadWholeFileStopsAtItsBound) {
    testing::TempDir dir;
    testing::WriteFile(dir / "f", std::string(100, 'x'));
    const auto exact = ReadWholeFile((dir / "f").string(), 100);
    EXPECT_EQ(exact.error, "");
    EXPECT_FALSE(exact.tooLarge);
    EXPECT_EQ(exact.data.size(), 100u);

    for (const std::string& path : {(dir / "f").string(), std::string("/proc/self/status")}) {
        const auto over = ReadWholeFile(path, 50);
        EXPECT_TRUE(over.tooLarge) << path;
        EXPECT_NE(over.error.find("larger than 50 bytes"), std::string::npos) << over.error;
        EXPECT_EQ(over.data, "") << path;
    }
}

// Who owns what, and whether others may write it: of a link itself, or of what it names, and
// of the very file a read opened.
TEST(FilesTest, OwnershipTellsTheOwnerAndWhetherOthersMayWrite) {
    testing::TempDir dir;
    testing::WriteFile(dir / "f", "x");
    fs::create_symlink(dir / "f", dir / "link");
    for (const auto mode : {0600u, 0620u, 0602u, 0644u}) {
        ::chmod((dir / "f").c_str(), mode);
        const auto own = OwnershipOf((dir / "link").string(), true);
        ASSERT_TRUE(own.has_value());
        EXPECT_EQ(own->owner, Ownership::Owner::user);
        EXPECT_EQ(own->mode, mode);
        EXPECT_EQ(own->othersMayWrite, (mode & 022) != 0) << std::oct << mode;
        const auto read = ReadWholeFile((dir / "link").string(), kNoBound);
        ASSERT_TRUE(read.ownership.has_value());
        EXPECT_EQ(read.ownership->mode, mode);
    }
    EXPECT_EQ(OwnershipOf((dir / "link").string(), false)->mode, 0777u);  // the link itself
    EXPECT_FALSE(OwnershipOf((dir / "none").string(), true).has_value());
    EXPECT_FALSE(ReadWholeFile((dir / "none").string(), kNoBound).ownership.has_value());

    const auto root = OwnershipOf("/", true);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->owner,
              ::geteuid() == 0 ? Ownership::Owner::user : Ownership::Owner::administrator);
    EXPECT_EQ(root->ownerName, "root");
}

}  // namespace
}  // namespace zorvelin::platform
