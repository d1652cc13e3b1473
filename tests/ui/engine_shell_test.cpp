// What the shell adds to the sync engine: the folder watcher that finds a new ride at once,
// and the sign-in screen when the service ends the session.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>

#include <ctime>

#include "fit_writer.hpp"
#include "tabs_world.hpp"
#include "ui/folder_watcher.hpp"

namespace zorvelin::testing {
namespace {

// A whole ride starting `ahead` seconds from now: later than the watermark of a first run.
std::string RideFromNow(int ahead) {
    RideOptions ride;
    ride.startUnix = std::time(nullptr) + ahead;
    ride.seconds = 120;
    return SynthesizeRide(ride);
}

state::Activity Stored(const TabsWorld& world, const std::string& id) {
    return world.store->Snapshot().ActivityByID(id).value_or(state::Activity{});
}

class EngineShell : public ::testing::Test {
  protected:
    void SetUp() override {
        dataDir = world.home / "TPVirtual";
        std::filesystem::create_directories(dataDir / "1234");
        world.store->Update([&](state::Config& cfg) {
            cfg.TPVirtualDir = dataDir.string();
            cfg.TPUserID = "1234";
        });
    }
    TabsWorld world;
    std::filesystem::path dataDir;
};

// The timer waits an hour here: only the watcher can start the pass that finds the ride,
// also in a FITFiles folder made after the start and in a folder below it.
TEST_F(EngineShell, NewRideIsFoundWithoutTheTimer) {
    world.signIn();
    world.start();
    ASSERT_TRUE(WaitUi([&] { return world.store->Snapshot().Initialized; }));

    const auto fitDir = dataDir / "1234" / "FITFiles";
    std::filesystem::create_directories(fitDir);
    WriteFile(fitDir / "first.fit", RideFromNow(60));
    EXPECT_TRUE(WaitUi([&] { return Stored(world, "first").Status == "uploaded"; }))
        << world.logText();

    std::filesystem::create_directories(fitDir / "2026");
    ASSERT_TRUE(WaitUi([&] { return world.server.uploadCount() == 1; }));
    WriteFile(fitDir / "2026" / "second.fit", RideFromNow(120));
    EXPECT_TRUE(WaitUi([&] { return Stored(world, "second").Status == "uploaded"; }))
        << world.logText();
    EXPECT_EQ(world.server.uploadCount(), 2u);
}

// The network is watched only once the service has not answered; the ride waiting meanwhile
// goes up when the service is back.
TEST_F(EngineShell, TheNetworkIsWatchedFromTheFirstTimeTheServiceDoesNotAnswer) {
    world.signIn();
    world.start();
    ASSERT_TRUE(WaitUi([&] { return world.store->Snapshot().Initialized; }));
    const auto watch = [&] { return world.app->findChild<QObject*>("networkWatch"); };
    EXPECT_EQ(watch(), nullptr);  // the service answered every pass so far

    world.server.pause();
    WriteFile(dataDir / "1234" / "FITFiles" / "ride.fit", RideFromNow(60));
    EXPECT_TRUE(WaitUi([&] { return watch() != nullptr; })) << world.logText();
    EXPECT_EQ(Stored(world, "ride").Status, "pending");

    world.server.resume();
    EXPECT_TRUE(WaitUi([&] { return Stored(world, "ride").Status == "uploaded"; }))
        << world.logText();
    EXPECT_EQ(world.server.uploadCount(), 1u);
}

// Folders in one form for comparing (on Windows the watcher lists some with forward slashes).
QString Folder(const std::filesystem::path& folder) {
    return QDir::fromNativeSeparators(QString::fromStdString(folder.string()));
}
QStringList Watched(const ui::FolderWatcher& watcher) {
    QStringList folders;
    for (const auto& folder : watcher.watched())
        folders << QDir::fromNativeSeparators(folder);
    return folders;
}

TEST(FolderWatcherTest, FollowsTheRidersFolder) {
    EnsureQtApp();
    TempDir home;
    int changes = 0;
    ui::FolderWatcher watcher([&] { ++changes; });
    const auto data = home / "TPVirtual";
    std::filesystem::create_directories(data / "7");
    watcher.follow(data.string(), "7");
    // No FITFiles yet: the user's folder stands in for it.
    EXPECT_EQ(Watched(watcher), QStringList{Folder(data / "7")});
    std::filesystem::create_directories(data / "7" / "FITFiles" / "sub");
    ASSERT_TRUE(WaitUi([&] { return watcher.watched().size() == 2; }));
    EXPECT_GE(changes, 1);
    EXPECT_TRUE(Watched(watcher).contains(Folder(data / "7/FITFiles")));
    EXPECT_TRUE(Watched(watcher).contains(Folder(data / "7/FITFiles/sub")));

    watcher.follow("", "");  // no data folder: nothing to watch
    EXPECT_TRUE(watcher.watched().isEmpty());
}

// A 401 ends the session: the token is forgotten as "Log out" forgets it, the sign-in screen
// says why, the ride stays pending, and the next sign-in uploads it.
TEST_F(EngineShell, ServiceEndingTheSessionShowsTheSignInScreenAndTheNextSignInUploads) {
    world.signIn();
    world.start();
    ASSERT_TRUE(WaitUi([&] { return world.tabs() != nullptr; }));
    world.server.revokeToken(world.token);
    WriteFile(dataDir / "1234" / "FITFiles" / "ride.fit", RideFromNow(60));

    ASSERT_TRUE(WaitUi([&] { return world.tabs() == nullptr; })) << world.logText();
    auto* notice = world.screen()->findChild<QLabel*>("signInNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "Your Ardvik session has ended. Sign in again to upload your rides.");
    EXPECT_TRUE(world.store->Snapshot().Token.empty());
    EXPECT_EQ(world.store->Snapshot().Email, world.email);  // kept, as "Log out" keeps it
    EXPECT_EQ(Stored(world, "ride").Status, "pending");
    EXPECT_GE(world.logIndex("The Ardvik service ended the session: sign in again to upload "
                             "the waiting rides"),
              0);
    EXPECT_TRUE(world.server.activities().empty());

    world.click("Send code");
    world.takeDialog();
    auto* code = world.screen()->findChild<QLineEdit*>("code");
    ASSERT_NE(code, nullptr);
    code->setText(QString::fromStdString(world.server.codeFor(world.email)));
    world.click("Continue");
    EXPECT_TRUE(WaitUi([&] { return Stored(world, "ride").Status == "uploaded"; }))
        << world.logText();
    EXPECT_EQ(world.server.uploadCount(), 1u);
    EXPECT_TRUE((world.find<QLabel>("signInNotice") == nullptr));
}

}  // namespace
}  // namespace zorvelin::testing
