// What the rider is told about the state file, and how failed saves are repaired: a saved
// sign-in that does not open here, a file that cannot be read, a folder that cannot be written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QLabel>

#include "case_name.hpp"
#include "odd_files.hpp"
#include "tabs_world.hpp"

namespace zorvelin::testing {
namespace {

namespace fs = std::filesystem;

int CountLines(const TabsWorld& w, const std::string& start) {
    int n = 0;
    for (const auto& line : w.logLines())
        n += line.find("  " + start) != std::string::npos;
    return n;
}

// The token no longer opens: its key is gone (another computer, a restored folder), or the
// key file could be read by other users and was replaced. The window shows the sign-in screen
// with one line saying so, the log says why, and the rides are kept.
TEST(StateFile, ASavedSignInThatDoesNotOpenAsksToSignInAgain) {
    const struct {
        const char* name;
        void (*spoil)(const fs::path& key);
        const char* logged;  // a further log line, or null
    } ways[] = {
        {"key file gone", [](const fs::path& key) { fs::remove(key); }, nullptr},
        {"key file readable by others",
         [](const fs::path& key) {
             fs::permissions(key, fs::perms::group_read | fs::perms::others_read,
                             fs::perm_options::add);
         },
         "could be read by other users; a new key was made, so the saved sign-in no longer "
         "opens."},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        TabsWorld w;
        AddUser(w.home / "TPVirtual", "222");
        w.signIn();
        w.store->Update([](state::Config& cfg) {
            cfg.TPUserID = "222";
            cfg.Activities.push_back({"ride-1",
                                      "",
                                      state::Instant::FromUnix(1700000000),
                                      state::StatusUploaded,
                                      "R-1",
                                      "",
                                      {}});
        });
        way.spoil(w.home / "seal.key");
        w.store = state::Store::Load(w.store->Path(),
                                     platform::KeyFileSealer((w.home / "seal.key").string()));
        w.start();

        EXPECT_TRUE(w.hasLabel("Welcome to Ardvik Zorvelin"));
        auto* notice = w.screen()->findChild<QLabel*>("signInNotice");
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->text(),
                  "The saved sign-in could not be opened on this computer. Sign in again.");
        EXPECT_GE(
            w.logIndex("The saved sign-in could not be opened on this computer; sign in again."),
            0);
        if (way.logged) {
            EXPECT_GE(w.logIndex(way.logged), 0);
        }
        EXPECT_EQ(w.store->Snapshot().Activities.size(), 1u);
        EXPECT_TRUE(w.server.requests().empty());  // the sealed bytes were never sent as a token
    }
}

// A state file that cannot be read is moved aside, never written over, and the rider is told
// once, in a dialog naming both files.
TEST(StateFile, AnUnreadableStateFileIsToldInADialogAndKeptAside) {
    TabsWorld w;
    const fs::path path = w.home / "state" / "config.json";
    fs::create_directories(path.parent_path());
    fs::create_symlink("config.json", path);  // a link to itself: reading it fails
    w.store =
        state::Store::Load(path.string(), platform::KeyFileSealer((w.home / "seal.key").string()));
    w.start();

    const ShownDialog dialog = w.takeDialog();
    EXPECT_EQ(dialog.title, "Error");
    EXPECT_TRUE(dialog.text.startsWith("Could not read the state file " +
                                       QString::fromStdString(path.string())))
        << dialog.text.toStdString();
    EXPECT_TRUE(
        dialog.text.contains("kept as " + QString::fromStdString(path.string()) + ".unreadable"))
        << dialog.text.toStdString();
    EXPECT_EQ(fs::read_symlink(path.string() + ".unreadable"), "config.json");
    // The first pass saved a fresh file in its place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_TRUE(w.dialogs().empty());
}

// A state folder that other accounts can write may hold a sign-in another account put there:
// the rider is told which folder and why, in a dialog and the log, and no engine starts, so
// no ride goes to that account.
TEST(StateFile, AStateFolderOthersCanWriteIsToldAndStartsNoUploads) {
    TabsWorld w;
    AddUser(w.home / "TPVirtual", "222");
    const fs::path folder = w.home / "state";
    const fs::path path = folder / "config.json";
    WriteFile(path, R"({"email":"planted@example.com","token":"theirs","tp_user_id":"222"})");
    ::chmod(folder.c_str(), 0777);
    w.store =
        state::Store::Load(path.string(), platform::KeyFileSealer((w.home / "seal.key").string()));
    const long passesBefore = sync::detail::PassesStarted();
    w.start();

    const ShownDialog dialog = w.takeDialog();
    EXPECT_EQ(dialog.title, "Error");
    const QString why = "Will not read the state file " + QString::fromStdString(path.string()) +
                        ": the folder " + QString::fromStdString(folder.string()) +
                        " can be written by other accounts (mode 0777).";
    EXPECT_TRUE(dialog.text.startsWith(why)) << dialog.text.toStdString();
    EXPECT_EQ(CountLines(w, "will not read the state file " + path.string() + ": "), 1);
    EXPECT_TRUE(w.hasLabel("Welcome to Ardvik Zorvelin"));  // the planted sign-in is not used
    EXPECT_EQ(sync::detail::PassesStarted(), passesBefore);
    EXPECT_TRUE(w.server.requests().empty());
    EXPECT_NE(ReadFile(path).find("planted@example.com"), std::string::npos);  // left alone
}

// A state folder that cannot be written: the failed save is logged once for the whole run of
// failures, the program goes on with what it holds, and a timer saves it all once the folder
// can be written again. Run as root a folder's permissions stop nothing, so one way replaces
// the folder by a file.
struct BlockedFolder {
    const char* name;
    void (*block)(const fs::path& folder);
    void (*unblock)(const fs::path& folder);
    bool needsNonRoot;
};
const BlockedFolder kBlockedFolders[] = {
    {"folder replaced by a file",
     [](const fs::path& folder) {
         fs::rename(folder, folder.string() + ".away");
         WriteFile(folder, "a file, not a folder");
     },
     [](const fs::path& folder) {
         fs::remove(folder);
         fs::rename(folder.string() + ".away", folder);
     },
     false},
    {"read-only folder",
     [](const fs::path& folder) {
         fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
     },
     [](const fs::path& folder) { fs::permissions(folder, fs::perms::owner_all); }, true},
};

class StateFileSave : public ::testing::TestWithParam<BlockedFolder> {};

TEST_P(StateFileSave, AFailedSaveIsLoggedOnceAndRepairedWhenTheFolderIsWritableAgain) {
    const BlockedFolder& way = GetParam();
    if (way.needsNonRoot && ::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    TabsWorld w;
    w.saveRetryInterval = std::chrono::milliseconds(20);
    const fs::path folder = w.home / "state";
    w.store = state::Store::Load((folder / "config.json").string(),
                                 platform::KeyFileSealer((w.home / "seal.key").string()));
    w.signIn();
    w.start();
    ASSERT_TRUE(fs::exists(folder / "config.json"));

    way.block(folder);
    for (const char* email : {"one@example.com", "two@example.com", "three@example.com"})
        w.store->Update([&](state::Config& cfg) { cfg.Email = email; });
    const std::string failing = "Uploads wait until the state file can be saved: ";
    ASSERT_TRUE(WaitUi([&] { return CountLines(w, failing) > 0; }));
    EXPECT_EQ(CountLines(w, failing), 1);
    // The rider sees it at a glance: the tray says uploads wait.
    ASSERT_TRUE(WaitUi([&] { return w.app->uploadsWait(); }));
    EXPECT_EQ(w.store->Snapshot().Email, "three@example.com");  // kept in memory
    EXPECT_NE(w.screen(), nullptr);

    way.unblock(folder);
    ASSERT_TRUE(WaitUi([&] {
        return ReadFile(folder / "config.json").find("three@example.com") != std::string::npos;
    }));
    ASSERT_TRUE(
        WaitUi([&] { return w.logIndex("The state file is saved again: uploads go on") >= 0; }));
    EXPECT_EQ(CountLines(w, failing), 1);
    EXPECT_TRUE(WaitUi([&] { return !w.app->uploadsWait(); }));
    EXPECT_FALSE(fs::exists(folder / "config.json.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Ways, StateFileSave, ::testing::ValuesIn(kBlockedFolders), ByCaseName());

// Outside text (the e-mail address the rider typed, here markup with an image) is shown as
// it is, never as rich text.
TEST(Labels, OutsideTextIsPlainText) {
    TabsWorld w;
    AddUser(w.home / "TPVirtual", "222");
    w.signIn();
    const std::string email = R"(<b>rider</b><img src="/dev/zero">@example.com)";
    w.store->Update([&](state::Config& cfg) {
        cfg.Email = email;
        cfg.TPUserID = "222";
    });
    w.start();
    ASSERT_NE(w.find<QLabel>("authStatus"), nullptr);
    EXPECT_EQ(w.find<QLabel>("authStatus")->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.find<QLabel>("authStatus")->text().toStdString(), "Logged in as " + email);
    for (auto* label : w.screen()->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

}  // namespace
}  // namespace zorvelin::testing
