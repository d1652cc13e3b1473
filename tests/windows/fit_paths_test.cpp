// Training-app data on Windows: backslashes, forward slashes, drive and share prefixes and
// mixed separators in scan results and external IDs; links and junctions in the walk and in
// user discovery; the home folder from USERPROFILE.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fit/fit.hpp"
#include "temp_dir.hpp"
#include "win_support.hpp"

namespace zorvelin::wintest {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;
using testing::TempDir;
using testing::WriteFile;

struct IDCase {
    const char* path;
    const char* id;
};

TEST(ExternalIDOnWindows, BothSeparatorsAndVolumePrefixes) {
    const IDCase cases[] = {
        {R"(D:\rides\1234\FITFiles\2025-03-01-07-15-42.fit)", "2025-03-01-07-15-42"},
        {R"(D:/rides/1234/FITFiles/Morning Ride.day2.FIT)", "Morning Ride.day2"},
        {R"(FITFiles\archive\easy.fit)", "easy"},
        {R"(FITFiles\notes)", "notes"},
        {R"(FITFiles\.fit)", ""},
        {R"(C:\Users\rider/Documents\TPVirtual/42\FITFiles/mixed.fit)", "mixed"},
        {R"(C:ride.fit)", "ride"},  // drive-relative: the drive is not part of the name
        {R"(\\nas\share\rides\Evening.Fit)", "Evening"},
        {R"(//nas/share/rides/evening.fit)", "evening"},
        {R"(D:\rides\trailing.fit\)", "trailing"},
        {R"(D:\rides\trailing.fit//)", "trailing"},
        {R"(D:\rides.2024\noext)", "noext"},
        {R"(D:\rides\Ride.FIT)", "Ride"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit::ExternalID(c.path), c.id) << c.path;
    }
}

// A data folder's FITFiles tree: nested rides, names that only look like rides, a folder
// whose name is not ASCII, and a link to a folder outside the tree that holds a ride.
class ScanOnWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        fitFiles_ = dir_ / "42" / "FITFiles";
        // Windows names ignore letter case, so no two of these differ in case alone.
        for (const char* f : {"b.fit", "Z.fit", "a.fit", "RIDE.FIT", "sub\\c.fit",
                              "sub\\deep\\d.Fit", "ride.fit.tmp", "e.fits", "fit"}) {
            WriteFile(fitFiles_ / f, "x");
        }
        WriteFile(fitFiles_ / fs::path(u8"Unterwegs \u00fcber Berg") / "tour.fit", "x");
        WriteFile(dir_ / "elsewhere" / "outside.fit", "x");
        ASSERT_EQ(MakeDirectoryLink(fitFiles_ / "linked", dir_ / "elsewhere"), "");
        ASSERT_TRUE(IsReparsePoint(fitFiles_ / "linked"));
    }

    // The expected results, below the root in backslash form.
    Paths Expected(const std::string& root) const {
        Paths out;
        for (const char* rel :
             {"Z.fit", "RIDE.FIT", "a.fit", "b.fit", "sub\\c.fit", "sub\\deep\\d.Fit"}) {
            out.push_back(root + "\\" + rel);
        }
        out.push_back(root + "\\" + Utf8(L"Unterwegs \u00fcber Berg\\tour.fit"));
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDir dir_;
    fs::path fitFiles_;
};

TEST_F(ScanOnWindows, BackslashPathsInByteOrderWithoutEnteringLinks) {
    const std::string root = Utf8(fitFiles_.wstring());
    EXPECT_EQ(fit::Scan(root), Expected(root));
}

TEST_F(ScanOnWindows, ForwardAndMixedSeparatorsComeOutNormalised) {
    const std::string clean = Utf8(fitFiles_.wstring());
    std::string forward = clean;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    // What the sync engine passes: data folder, slash, user ID, slash, FITFiles.
    const std::string engineStyle = Utf8(dir_.path().wstring()) + "/42/FITFiles";
    const std::string messy = Utf8(dir_.path().wstring()) + "\\\\42/./sub/..\\FITFiles\\";

    EXPECT_EQ(fit::Scan(forward), Expected(clean));
    EXPECT_EQ(fit::Scan(engineStyle), Expected(clean));
    EXPECT_EQ(fit::Scan(messy), Expected(clean));
}

TEST_F(ScanOnWindows, LinkedRootIsFollowed) {
    // The root itself may be a link (FITFiles kept on another drive); only links below it
    // are left alone.
    const std::string linked = Utf8((fitFiles_ / "linked").wstring());
    EXPECT_EQ(fit::Scan(linked), Paths{linked + "\\outside.fit"});
}

TEST(ScanOnWindowsDrive, DriveLetterCaseIsKept) {
    TempDir dir;
    WriteFile(dir / "ride.fit", "x");
    std::string root = Utf8(dir.path().wstring());
    root[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(root[0])));
    EXPECT_EQ(fit::Scan(root), Paths{root + "\\ride.fit"});
}

// A data folder with real user folders, a user folder that is a link (not a user), and a
// real user folder whose FITFiles is a link (a user: that link is followed).
TEST(DiscoveryOnWindows, LinkedUserFolderIsNotAUser) {
    TempDir dir;
    const fs::path data = dir / "TPVirtual";
    fs::create_directories(data / "111" / "FITFiles");
    fs::create_directories(data / "abc" / "FITFiles");
    fs::create_directories(dir / "moved" / "222" / "FITFiles");
    fs::create_directories(dir / "moved-rides");
    fs::create_directories(data / "333");
    ASSERT_EQ(MakeDirectoryLink(data / "222", dir / "moved" / "222"), "");
    ASSERT_EQ(MakeDirectoryLink(data / "333" / "FITFiles", dir / "moved-rides"), "");
    WriteFile(data / "444" / "FITFiles", "a file, not a folder");

    std::vector<std::string> ids;
    for (const auto& user : fit::DiscoverUsersIn(Utf8(data.wstring())))
        ids.push_back(user.ID);
    EXPECT_EQ(ids, (std::vector<std::string>{"111", "333", "abc"}));

    // The same with the data folder written with forward slashes.
    std::string forward = Utf8(data.wstring());
    std::replace(forward.begin(), forward.end(), '\\', '/');
    EXPECT_EQ(fit::DiscoverUsersIn(forward).size(), 3u);
}

TEST(DataFolderOnWindows, HomeIsTheUserProfile) {
    TempDir dir;
    const fs::path home = dir / "Users" / "rider";
    fs::create_directories(home / "Documents" / "TPVirtual");
    fs::create_directories(home / "TPVirtual");
    const std::string homeText = Utf8(home.wstring());
    std::string forward = homeText + "/";
    std::replace(forward.begin(), forward.end(), '\\', '/');
    ScopedEnv profile("USERPROFILE", forward);

    EXPECT_EQ(fit::DefaultTPVirtualDir(), homeText + "\\Documents\\TPVirtual");
    EXPECT_EQ(fit::DefaultDirectories("42"),
              (Paths{homeText + "\\Documents\\TPVirtual\\42\\FITFiles",
                     homeText + "\\TPVirtual\\42\\FITFiles"}));
    EXPECT_EQ(fit::DefaultDirectoriesForBase("D:/Games/TPVirtual", "42"),
              Paths{R"(D:\Games\TPVirtual\42\FITFiles)"});

    fs::remove(home / "Documents" / "TPVirtual");
    EXPECT_EQ(fit::DefaultTPVirtualDir(), homeText + "\\TPVirtual");
}

TEST(DataFolderOnWindows, NoUserProfileMeansNoDefaults) {
    ScopedEnv profile("USERPROFILE", std::nullopt);
    ScopedEnv home("HOME", R"(C:\not\used\on\windows)");
    EXPECT_EQ(fit::DefaultTPVirtualDir(), "");
    EXPECT_TRUE(fit::DefaultDirectories("42").empty());
}

}  // namespace
}  // namespace zorvelin::wintest
