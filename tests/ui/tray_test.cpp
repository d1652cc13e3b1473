// The tray: its tooltip follows the state, a ride that fails for good or a session the service
// ends gives one notice, a success none, and a click on a notice shows the window on the tab it
// is about. Offscreen there is no tray: the icon is never shown and nothing else changes.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "fit_writer.hpp"
#include "tabs_world.hpp"
#include "ui/ride_state.hpp"
#include "ui/tray.hpp"

namespace zorvelin::testing {
namespace {

state::Activity ride(std::string id, std::int64_t start, std::string status,
                     std::string file = "") {
    state::Activity a;
    a.ExternalID = std::move(id);
    a.StartTime = state::Instant::FromUnix(start);
    a.Status = std::move(status);
    a.FilePath = std::move(file);
    return a;
}

class TrayTest : public ::testing::Test {
  protected:
    void start(std::vector<state::Activity> rides) {
        AddUser(w.home / "TPVirtual", "222", "Jane");
        w.signIn();
        w.store->Update([&](state::Config& cfg) {
            cfg.TPUserID = "222";
            cfg.Activities = std::move(rides);
        });
        w.start();
        ASSERT_NE(w.tabs(), nullptr);
        tray = std::make_unique<ui::Tray>(w.app, w.window.get(), false);
        ASSERT_TRUE(WaitUi([&] { return w.engineStatus().lastChecked.has_value(); }));
    }
    QString lastChecked() { return ui::clockText(*w.engineStatus().lastChecked); }
    std::string rideFile(const std::string& name) {
        auto file = w.home / "rides" / (name + ".fit");
        WriteFile(file, SynthesizeRide({}));
        return file.string();
    }

    TabsWorld w;
    std::unique_ptr<ui::Tray> tray;
};

// While the service cannot be reached the tray says so, with the rides that wait, and its icon
// changes; once they are up, both are as before.
TEST_F(TrayTest, TheTraySaysWhenUploadsWait) {
    start({});
    const qint64 plain = tray->icon().icon().cacheKey();
    w.server.pause();
    w.store->Update([&](state::Config& cfg) {
        cfg.Activities.push_back(ride("waiting", 1740813300, "pending", rideFile("waiting")));
    });
    w.app->uploadAll();
    ASSERT_TRUE(WaitUi([&] {
        return tray->icon().toolTip().startsWith(
            "Uploads wait: Ardvik cannot be reached · 1 ride waits · ");
    })) << tray->icon().toolTip().toStdString();
    EXPECT_NE(tray->icon().icon().cacheKey(), plain);
    ASSERT_EQ(w.server.resume(), "");
    w.app->syncNow();
    ASSERT_TRUE(WaitUi([&] { return tray->icon().toolTip().startsWith("1 ride uploaded today"); }))
        << tray->icon().toolTip().toStdString();
}

TEST_F(TrayTest, TooltipForAllGoodFailedAndSignedOut) {
    state::Activity today = ride("today", 1740813300, "uploaded");
    today.UploadedAt = state::Instant::Now();
    start({today, ride("earlier", 1740000000, "uploaded")});
    EXPECT_FALSE(tray->icon().isVisible());  // no tray offscreen: never shown
    ASSERT_TRUE(WaitUi([&] {
        return tray->icon().toolTip() == "1 ride uploaded today · last checked " + lastChecked();
    })) << tray->icon().toolTip().toStdString();

    w.store->Update(
        [](state::Config& cfg) { cfg.Activities.push_back(ride("bad", 1740900000, "failed")); });
    ASSERT_TRUE(WaitUi([&] {
        return tray->icon().toolTip() ==
               "1 ride uploaded today · 1 failed · last checked " + lastChecked();
    })) << tray->icon().toolTip().toStdString();

    w.store->Update([](state::Config& cfg) { cfg.Token.clear(); });
    ASSERT_TRUE(WaitUi([&] { return tray->icon().toolTip() == "Signed out"; }))
        << tray->icon().toolTip().toStdString();
}

// One notice for one ride that fails for good, one for several failing in one change, none
// for a success or a change that leaves a failed ride failed; a click on it shows the window
// on the Activities tab.
TEST_F(TrayTest, NoticesForFailuresOnlyAndAClickShowsActivities) {
    start({ride("good", 1740813300, "pending", rideFile("good")),
           ride("bad", 1740800000, "pending", rideFile("bad"))});
    QSignalSpy notices(w.app, &ui::App::notice);

    // The service refuses one ride for good and takes the other.
    w.server.forceAnswer("/app/activities", 422, "the file is damaged", "text/plain", 1);
    w.store->Update([](state::Config&) {});  // nothing changes: no notice
    w.click("Upload all pending");
    ASSERT_TRUE(WaitUi([&] {
        auto cfg = w.store->Snapshot();
        return cfg.ActivityByID("good")->Status != "pending" &&
               cfg.ActivityByID("bad")->Status != "pending" &&
               w.button("Upload all pending")->isEnabled();
    }));
    const std::string failedID =
        w.store->Snapshot().ActivityByID("good")->Status == "failed" ? "good" : "bad";
    ASSERT_TRUE(WaitUi([&] { return notices.count() == 1; }));
    EXPECT_EQ(tray->lastNoticeTitle(), "Upload failed");
    EXPECT_EQ(tray->lastNoticeText().toStdString(),
              failedID + " could not be uploaded. Open Activities to see why.");

    // Two rides failing in one change: one notice.
    w.store->Update([](state::Config& cfg) {
        cfg.Activities.push_back(ride("other-1", 1740700000, "pending"));
        cfg.Activities.push_back(ride("other-2", 1740600000, "pending"));
    });
    w.store->Update([](state::Config& cfg) {
        for (std::size_t at = 0; at < cfg.Activities.size(); ++at) {
            if (cfg.Activities[at].ExternalID.starts_with("other-")) {
                cfg.Activities[at].Status = "failed";
                cfg.Activities[at].Error = "file not found";
            }
        }
    });
    ASSERT_TRUE(WaitUi([&] { return notices.count() == 2; }));
    EXPECT_EQ(tray->lastNoticeTitle(), "Uploads failed");
    EXPECT_EQ(tray->lastNoticeText(), "2 rides could not be uploaded. Open Activities to see why.");
    WaitUi([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(notices.count(), 2);

    // The rider looks at Settings with the window in the tray, then clicks the notice.
    w.tabs()->setCurrentIndex(0);
    w.window->hide();
    tray->openNotice();
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_EQ(w.tabs()->tabText(w.tabs()->currentIndex()), "Activities");
}

// Rides that fail one after another within a short time get one notice, however many changes
// of the store they came in.
TEST_F(TrayTest, RidesFailingTogetherGetOneNotice) {
    start({});
    QSignalSpy notices(w.app, &ui::App::notice);
    for (int i = 0; i < 7; ++i) {
        w.store->Update([i](state::Config& cfg) {
            cfg.Activities.push_back(ride("ride-" + std::to_string(i), 1740000000 + i, "failed"));
        });
        QApplication::processEvents();
    }
    ASSERT_TRUE(WaitUi([&] { return notices.count() == 1; }));
    EXPECT_EQ(tray->lastNoticeTitle(), "Uploads failed");
    EXPECT_EQ(tray->lastNoticeText(), "7 rides could not be uploaded. Open Activities to see why.");
    WaitUi([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(notices.count(), 1);
}

// A click on the icon (a double click on Windows) shows the window.
TEST_F(TrayTest, AClickOnTheIconShowsTheWindow) {
    start({});
    w.window->hide();
#ifdef _WIN32
    emit tray->icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(w.window->isVisible());
    emit tray->icon().activated(QSystemTrayIcon::DoubleClick);
#else
    emit tray->icon().activated(QSystemTrayIcon::Trigger);
#endif
    EXPECT_TRUE(w.window->isVisible());
}

// The service ends the session: one notice, and its click shows the sign-in screen.
TEST_F(TrayTest, NoticeWhenTheServiceSignsTheRiderOut) {
    start({});
    QSignalSpy notices(w.app, &ui::App::notice);
    w.server.revokeToken(w.token);
    w.store->Update([&](state::Config& cfg) {
        cfg.Activities.push_back(ride("new", 2000000000, "pending", rideFile("new")));
    });
    w.app->syncNow();
    ASSERT_TRUE(WaitUi([&] { return w.hasLabel("Welcome to Ardvik Zorvelin"); }));
    ASSERT_TRUE(WaitUi([&] { return notices.count() == 1; }));
    EXPECT_EQ(tray->lastNoticeTitle(), "Signed out");
    EXPECT_EQ(tray->lastNoticeText(),
              "Your Ardvik session has ended. Sign in again to upload your rides.");
    EXPECT_TRUE(WaitUi([&] { return tray->icon().toolTip() == "Signed out"; }));
    w.window->hide();
    tray->openNotice();
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_TRUE(w.hasLabel("Welcome to Ardvik Zorvelin"));
    WaitUi([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(notices.count(), 1);
}

}  // namespace
}  // namespace zorvelin::testing
