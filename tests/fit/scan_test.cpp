/*
 * Checks the folder scan for ride files, the ID taken from a ride's path, and the path helpers
 * cleanPath and joinPath. The scan tests build a small tree in a temporary folder and compare the
 * whole returned list, so order and spelling count as much as which files are found. The ID and
 * path tests work on text alone and need no files. Expectations differ by platform where the
 * backslash is a separator on Windows and an ordinary character elsewhere.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fit/fit.hpp"
#include "fit/paths.hpp"
#include "temp_dir.hpp"

namespace zorvelin::fit {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// Paths relative to `root`, with '/' as separator, for readable expectations.
Paths Relative(const Paths& paths, const testing::TempDir& root) {
    Paths out;
    // lexically_relative works on the text alone, so a path found through a link keeps the link's
    // name in the expectation.
    for (const auto& p : paths)
        out.push_back(fs::path(p).lexically_relative(root.path()).generic_string());
    return out;
}

TEST(Scan, FindsFitFilesAtAnyDepthInByteOrder) {
    testing::TempDir dir;
    for (const char* f :
         {"b.fit", "A.fit", "a.fit", "sub/c.fit", "sub/deeper/x/d.FIT", "e.Fit", "10.fit", "9.fit",
          ".fit", "ride.fit.tmp", "e.fits", "fit", "notes.txt", "Z/z.fit",
          "a/x.fit"}) {  // folder "a" is listed before "a.fit", yet comes after it
        testing::WriteFile(dir / f, "x");
    }
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "folder.fit");  // a folder is never a result, nor ".fit"
    // Order is by byte value over the whole path: '1' sorts before '9', so 10.fit precedes 9.fit;
    // capitals precede small letters; and '.' (0x2E) precedes '/' (0x2F), so a.fit precedes
    // a/x.fit. The extension matches in any case but must come last and follow a name.
    EXPECT_EQ(Relative(Scan(dir.str()), dir),
              (Paths{"10.fit", "9.fit", "A.fit", "Z/z.fit", "a.fit", "a/x.fit", "b.fit", "e.Fit",
                     "sub/c.fit", "sub/deeper/x/d.FIT"}));
}

TEST(Scan, MissingFolderGivesNothing) {
    testing::TempDir dir;
    EXPECT_TRUE(Scan((dir / "nope").string()).empty());
    // An empty name does not mean the current folder, although cleanPath turns "" into ".".
    EXPECT_TRUE(Scan("").empty());
}

TEST(Scan, PathsAreNormalised) {
    testing::TempDir dir;
    testing::WriteFile(dir / "x/ride.fit", "x");
    // The expectation uses the temporary folder's path as it is, so it holds only while that path
    // is itself already clean.
    EXPECT_EQ(Scan(dir.str() + "//x/./"), Paths{dir.str() + "/x/ride.fit"});
    EXPECT_EQ(Scan(dir.str() + "/x/../x"), Paths{dir.str() + "/x/ride.fit"});
}

TEST(Scan, AFileGivenAsTheFolderIsItsOwnResult) {
    testing::TempDir dir;
    testing::WriteFile(dir / "one.FIT", "x");
    testing::WriteFile(dir / "one.txt", "x");
    const std::string unclean = dir.str() + "/./one.FIT";
    // Unlike a path found by walking a folder, a file given directly comes back exactly as
    // spelled, "/./" included. Its extension is still checked, so one.txt gives nothing.
    EXPECT_EQ(Scan(unclean), Paths{unclean});
    EXPECT_TRUE(Scan((dir / "one.txt").string()).empty());
}

TEST(Scan, LinksBelowTheFolderAreNotEnteredButTheFolderItselfIsFollowed) {
    testing::TempDir dir;
    testing::WriteFile(dir / "elsewhere/far.fit", "x");
    testing::WriteFile(dir / "FITFiles/near.fit", "x");
    fs::create_directory_symlink(dir / "elsewhere", dir / "FITFiles/linked");
    fs::create_symlink(dir / "elsewhere/far.fit", dir / "FITFiles/link.fit");
    fs::create_directory_symlink(dir / "FITFiles", dir / "alias");

    // far.fit is not reached through the linked folder, while link.fit, a link to a file, is
    // taken.
    EXPECT_EQ(Relative(Scan((dir / "FITFiles").string()), dir),
              (Paths{"FITFiles/link.fit", "FITFiles/near.fit"}));
    // A link given as the starting folder is entered, and the results stay under the name alias
    // instead of its target's.
    EXPECT_EQ(Relative(Scan((dir / "alias").string()), dir),
              (Paths{"alias/link.fit", "alias/near.fit"}));
}

TEST(Scan, UnreadableSubfolderDoesNotStopTheWalk) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    testing::TempDir dir;
    testing::WriteFile(dir / "a/one.fit", "x");
    testing::WriteFile(dir / "b/two.fit", "x");
    testing::WriteFile(dir / "c/three.fit", "x");
    // The closed folder lies between two readable ones, so finding c/three.fit shows that the walk
    // went on past it.
    fs::permissions(dir / "b", fs::perms::none);
    EXPECT_EQ(Relative(Scan(dir.str()), dir), (Paths{"a/one.fit", "c/three.fit"}));
    // Access is given back so that b can be listed and emptied when the temporary folder is
    // removed. The check above is an EXPECT, so this line runs even if it fails.
    fs::permissions(dir / "b", fs::perms::owner_all);
}

// Only a dot in the last name starts an extension, so dir.v2/ride gives "ride", and a trailing
// slash is ignored. ".fit" gives an empty ID, where std::filesystem's stem() would keep ".fit".
// Escaping works byte by byte: the overlong pair C0 AF becomes two escapes, not one.
TEST(ExternalID, IsTheNameWithoutItsLastExtension) {
    struct {
        const char* path;
        const char* id;
    } cases[] = {
        {"/rides/1234/FITFiles/2025-03-01-07-15-42.fit", "2025-03-01-07-15-42"},
        {"/rides/1234/FITFiles/Morning Ride.day2.FIT", "Morning Ride.day2"},
        {"FITFiles/archive/easy.fit", "easy"},
        {"FITFiles/notes", "notes"},
        {"FITFiles/.fit", ""},
        {"Ride.FIT", "Ride"},
        {"ride.fit", "ride"},
        {"dir/ride.fit/", "ride"},
        {"dir.v2/ride", "ride"},
        {"", ""},
        // A name that is UTF-8 is its ID; in one that is not, each stray byte is \xHH and each
        // backslash doubled, so names that differ keep IDs that differ.
        {"FITFiles/caf\xC3\xA9.fit", "caf\xC3\xA9"},
        {"FITFiles/r\xFF.fit", "r\\xFF"},
        {"FITFiles/r\xFE.fit", "r\\xFE"},
        {"FITFiles/\xFF.FIT", "\\xFF"},
        {"FITFiles/cut\xC3.fit", "cut\\xC3"},
        {"FITFiles/R\xC0\xAF.fit", "R\\xC0\\xAF"},  // an overlong '/'
#ifdef _WIN32
        {"D:\\rides\\1234\\FITFiles\\2025-03-01-07-15-42.fit", "2025-03-01-07-15-42"},
        {"D:/rides/1234/FITFiles/Morning Ride.day2.FIT", "Morning Ride.day2"},
        {"FITFiles\\archive\\easy.fit", "easy"},
        {"C:ride.fit", "ride"},
        {"\\\\host\\share", ""},
#else
        {"FITFiles\\archive\\easy.fit", "FITFiles\\archive\\easy"},
        {"FITFiles/r\\xFF.fit", "r\\xFF"},  // UTF-8: the name as it is
        {"FITFiles/a\\b\xFF.fit", "a\\\\b\\xFF"},
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExternalID(c.path), c.id) << c.path;
}

// ".." cancels the name before it: a/b/../c becomes a/c. With nothing left to cancel it stays in a
// relative path, so a/../.. gives "..", and is dropped at the root, so /../a gives /a. Names that
// merely contain two dots, such as ..a, are kept.
TEST(Paths, CleanAndJoin) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "."},
        {"a/b/", "a/b"},
        {"a//b/./c", "a/b/c"},
        {"a/b/../c", "a/c"},
        {"../a/..", ".."},
        {"/../a", "/a"},
        {"/", "/"},
        {"./", "."},
        {"a/../..", ".."},
        {"..a/b..", "..a/b.."},
    };
    for (const auto& c : cases) {
        std::string expected = c.out;
#ifdef _WIN32
        // The table is written with '/', and cleanPath answers with backslashes on Windows.
        for (char& ch : expected)
            ch = ch == '/' ? '\\' : ch;
#endif
        EXPECT_EQ(cleanPath(c.in), expected) << c.in;
    }
#ifdef _WIN32
    EXPECT_EQ(cleanPath("C:/Users//x/./Documents/"), "C:\\Users\\x\\Documents");
    // The host and share act as the root, so "a/.." cancels only below them.
    EXPECT_EQ(cleanPath("\\\\host\\share/a/../b"), "\\\\host\\share\\b");
    EXPECT_EQ(joinPath({"C:\\Users\\x", "TPVirtual"}), "C:\\Users\\x\\TPVirtual");
#else
    // The empty part adds no separator, and the doubled and trailing slashes are cleaned away.
    EXPECT_EQ(joinPath({"/home/x/", "", "TPVirtual", "1/"}), "/home/x/TPVirtual/1");
#endif
    // With nothing to join the result stays empty, whereas cleanPath("") gives ".".
    EXPECT_EQ(joinPath({"", ""}), "");
}

}  // namespace
}  // namespace zorvelin::fit
