// Opening a file of the rider's folders: only a regular file (or a link to one) is opened,
// judged on what was opened, and nothing ever waits on what the name stands for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "kind_swapper.hpp"
#include "odd_files.hpp"
#include "platform/paths.hpp"
#include "temp_dir.hpp"

namespace zorvelin::platform {
namespace {

namespace fs = std::filesystem;
using ::zorvelin::testing::TempDir;

FileTime statTime(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return FileTime(std::chrono::seconds(st.st_mtim.tv_sec) +
                    std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

TEST(RegularFile, OpensRegularFilesAndLinksToThemAndRefusesEverythingElseAtOnce) {
    TempDir dir;
    ::zorvelin::testing::WriteFile(dir / "ride.fit", "twelve bytes");
    fs::create_symlink(dir / "ride.fit", dir / "linked.fit");
    ::zorvelin::testing::MakeFifo(dir / "pipe.fit");
    fs::create_symlink("/dev/zero", dir / "zero.fit");
    ::zorvelin::testing::MakeSocket(dir / "socket.fit");
    fs::create_directory(dir / "folder.fit");

    for (const char* name : {"ride.fit", "linked.fit"}) {
        OpenedFile opened = OpenRegularFile((dir / name).string());
        ASSERT_TRUE(opened.file) << name << ": " << opened.error;
        EXPECT_EQ(opened.size, 12u);
        EXPECT_EQ(opened.modified, statTime(dir / "ride.fit"));
        char bytes[32];
        EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, opened.file.get()), 12u) << name;
    }

    const struct {
        const char* name;
        const char* error;
    } refused[] = {
        {"pipe.fit", "open PATH: not a regular file (a named pipe)"},
        {"zero.fit", "open PATH: not a regular file (a device)"},
        {"socket.fit", "open PATH: no such device or address"},
        {"folder.fit", "read PATH: is a directory"},
        {"none.fit", "open PATH: no such file or directory"},
    };
    for (const auto& r : refused) {
        const std::string path = (dir / r.name).string();
        OpenedFile opened;
        ASSERT_TRUE(::zorvelin::testing::EndsWithoutWaiting([&] { opened = OpenRegularFile(path); },
                                                            {dir / "pipe.fit"}))
            << r.name;
        EXPECT_FALSE(opened.file) << r.name;
        std::string expected = r.error;
        expected.replace(expected.find("PATH"), 4, path);
        EXPECT_EQ(opened.error, expected);
    }
}

// A thread renames a named pipe and the regular file in turn over one name while it is read:
// each open gives the whole regular file, with its own size and time, or a refusal; none waits.
TEST(RegularFile, AFileThatKeepsChangingKindIsReadWholeOrRefusedWithoutWaiting) {
    TempDir dir;
    const auto path = dir / "ride.fit";
    const std::string content(20000, 'r');
    ::zorvelin::testing::KindSwapper swapper(path, content);
    const FileTime written = statTime(path);

    std::uint64_t read = 0, refused = 0, wrong = 0;
    const bool ended = ::zorvelin::testing::LooksNeverWait(
        swapper,
        [&] {
            OpenedFile opened = OpenRegularFile(path.string());
            if (!opened.file) {
                ++refused;
                wrong +=
                    opened.error != "open " + path.string() + ": not a regular file" &&
                    opened.error.find(": not a regular file (a named pipe)") == std::string::npos;
                return;
            }
            ++read;
            std::string bytes(content.size() + 1, '\0');
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), opened.file.get()));
            wrong +=
                bytes != content || opened.size != content.size() || opened.modified != written;
        },
        5000);
    ASSERT_TRUE(ended) << "a read waited on the named pipe";
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(read, 0u);
    EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace zorvelin::platform
