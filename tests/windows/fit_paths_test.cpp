// Training-app data on Windows: backslashes, forward slashes, drive and share prefixes and
// mixed separators in scan results and external IDs; links and junctions in the walk and in
// user discovery; the home folder from USERPROFILE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
    if (!UnderWine())
        GTEST_SKIP() << "points the Documents known folder elsewhere: only under Wine";
    TempDir dir;
    const fs::path home = dir / "Users" / "rider";
    fs::create_directories(home / "Documents" / "TPVirtual");
    fs::create_directories(home / "TPVirtual");
    const std::string homeText = Utf8(home.wstring());
    std::string forward = homeText + "/";
    std::replace(forward.begin(), forward.end(), '\\', '/');
    ScopedEnv profile("USERPROFILE", forward);
    // Documents where Windows puts it by default: named once, not twice.
    ScopedDocumentsFolder documents(homeText + "\\Documents");

    EXPECT_EQ(fit::DefaultTPVirtualDir(), homeText + "\\Documents\\TPVirtual");
    EXPECT_EQ(fit::DefaultDirectories("42"),
              (Paths{homeText + "\\Documents\\TPVirtual\\42\\FITFiles",
                     homeText + "\\TPVirtual\\42\\FITFiles"}));
    EXPECT_EQ(fit::DefaultDirectoriesForBase("D:/Games/TPVirtual", "42"),
              Paths{R"(D:\Games\TPVirtual\42\FITFiles)"});

    fs::remove(home / "Documents" / "TPVirtual");
    EXPECT_EQ(fit::DefaultTPVirtualDir(), homeText + "\\TPVirtual");
}

// Documents moved elsewhere (by the rider, or into OneDrive by its folder backup): the
// training app writes its data folder there, so that place is looked at first.
TEST(DataFolderOnWindows, DocumentsMovedElsewhereIsLookedAtFirst) {
    if (!UnderWine())
        GTEST_SKIP() << "points the Documents known folder elsewhere: only under Wine";
    struct Case {
        bool inMoved, inHomeDocuments, inHome;
        const char* found;  // below the temporary folder; empty: none
    };
    const Case cases[] = {
        {true, true, true, "OneDrive\\Documents\\TPVirtual"},
        {true, false, false, "OneDrive\\Documents\\TPVirtual"},
        {false, true, true, "Users\\rider\\Documents\\TPVirtual"},
        {false, false, true, "Users\\rider\\TPVirtual"},
        {false, false, false, ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string root = Utf8(dir.path().wstring());
        const fs::path home = dir / "Users" / "rider";
        const fs::path moved = dir / "OneDrive" / "Documents";
        fs::create_directories(home / "Documents");
        fs::create_directories(moved);
        if (c.inMoved)
            fs::create_directories(moved / "TPVirtual");
        if (c.inHomeDocuments)
            fs::create_directories(home / "Documents" / "TPVirtual");
        if (c.inHome)
            fs::create_directories(home / "TPVirtual");
        ScopedEnv profile("USERPROFILE", Utf8(home.wstring()));
        ScopedDocumentsFolder documents(Utf8(moved.wstring()));

        const std::string expected = *c.found ? root + "\\" + c.found : "";
        EXPECT_EQ(fit::DefaultTPVirtualDir(), expected) << c.found;
        EXPECT_EQ(fit::DefaultDirectories("42"),
                  (Paths{root + "\\OneDrive\\Documents\\TPVirtual\\42\\FITFiles",
                         root + "\\Users\\rider\\Documents\\TPVirtual\\42\\FITFiles",
                         root + "\\Users\\rider\\TPVirtual\\42\\FITFiles"}));
    }
}

// The known folder written another way (letter case, slashes, a trailing separator) is
// still the home folder's Documents.
TEST(DataFolderOnWindows, DocumentsInItsUsualPlaceIsNamedOnce) {
    if (!UnderWine())
        GTEST_SKIP() << "points the Documents known folder elsewhere: only under Wine";
    TempDir dir;
    const fs::path home = dir / "Users" / "Rider";
    fs::create_directories(home / "Documents" / "TPVirtual");
    const std::string homeText = Utf8(home.wstring());
    ScopedEnv profile("USERPROFILE", homeText);
    std::string upper = homeText + "\\DOCUMENTS\\";
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char ch) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    });
    std::string forward = homeText + "/Documents";
    std::replace(forward.begin(), forward.end(), '\\', '/');
    for (const std::string& spelling : {upper, forward}) {
        ScopedDocumentsFolder documents(spelling);
        EXPECT_EQ(fit::DefaultTPVirtualDir(), homeText + "\\Documents\\TPVirtual") << spelling;
        EXPECT_EQ(fit::DefaultDirectories("42"),
                  (Paths{homeText + "\\Documents\\TPVirtual\\42\\FITFiles",
                         homeText + "\\TPVirtual\\42\\FITFiles"}))
            << spelling;
    }
}

TEST(DataFolderOnWindows, NoUserProfileMeansNoDefaults) {
    ScopedEnv profile("USERPROFILE", std::nullopt);
    ScopedEnv home("HOME", R"(C:\not\used\on\windows)");
    EXPECT_EQ(fit::DefaultTPVirtualDir(), "");
    EXPECT_TRUE(fit::DefaultDirectories("42").empty());
}

}  // namespace
}  // namespace zorvelin::wintest
