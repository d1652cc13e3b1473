// The Activities tab: its rows, "View" and "Re-upload", driven through clicks on the offscreen
// window against the stand-in service.
#include <gtest/gtest.h>

#include <QListView>
#include <QScrollBar>

#include "fit_writer.hpp"
#include "tabs_world.hpp"
#include "ui/activity_list.hpp"

namespace zorvelin::testing {
namespace {

using ui::ActivityListModel;
using ui::ActivityRowDelegate;

state::Activity activity(std::string id, state::Instant start, std::string status,
                         std::string remoteID = "", std::string file = "") {
    state::Activity a;
    a.ExternalID = std::move(id);
    a.FilePath = std::move(file);
    a.StartTime = start;
    a.Status = std::move(status);
    a.RemoteID = std::move(remoteID);
    return a;
}

// Local 2025-03-01 07:15 as an instant.
state::Instant localMorning() {
    std::tm t{};
    t.tm_year = 2025 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = 7;
    t.tm_min = 15;
    t.tm_isdst = -1;
    return state::Instant::FromUnix(std::mktime(&t));
}

class ActivitiesTab : public ::testing::Test {
  protected:
    // A signed-in rider with a data folder; `list` is stored before the program starts.
    void startWith(std::vector<state::Activity> list, bool signedIn = true) {
        AddUser(w.home / "TPVirtual", "222", "Jane");
        if (signedIn)
            w.signIn();
        w.store->Update([&](state::Config& cfg) {
            cfg.TPUserID = "222";
            cfg.Activities = std::move(list);
        });
        w.start();
        ASSERT_NE(w.tabs(), nullptr);
        // The engine's first pass settles before the rider acts.
        ASSERT_TRUE(WaitUi([&] {
            return w.logIndex("Use \"Upload all pending\" to import existing files.") >= 0;
        }));
        w.tabs()->setCurrentIndex(1);
        QApplication::processEvents();
        list_ = w.app->activitiesList;
        ASSERT_NE(list_, nullptr);
    }

    QAbstractItemModel* model() { return list_->model(); }
    QString cell(int row, int role) { return model()->index(row, 0).data(role).toString(); }

    void clickRow(int row, ActivityRowDelegate::Button which) {
        auto* delegate = static_cast<ActivityRowDelegate*>(list_->itemDelegate());
        QModelIndex index = model()->index(row, 0);
        list_->scrollTo(index);
        QRect rect = delegate->buttonRect(list_, index, which);
        ASSERT_TRUE(list_->viewport()->rect().contains(rect));
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, rect.center());
        QApplication::processEvents();
    }

    TabsWorld w;
    QPointer<QListView> list_;
};

TEST_F(ActivitiesTab, RowsNewestFirstWithDateAndColouredStatus) {
    state::Instant morning = localMorning();
    startWith({
        activity("never-started", state::Instant(), "uploaded", "R0"),
        activity("morning-ride", morning, "failed"),
        activity("evening-ride", state::Instant::FromUnix(morning.UnixSeconds() + 36000),
                 "pending"),
        activity("a-very-long-external-id-that-cannot-possibly-fit-in-the-row-2025-03-01",
                 state::Instant::FromUnix(morning.UnixSeconds() - 86400), "uploaded", "R9"),
    });
    ASSERT_EQ(model()->rowCount(), 4);
    struct Row {
        QString name, date, status;
        QColor colour;
    } want[] = {
        {"evening-ride", "2025-03-01 17:15", "pending", QColor(224, 138, 0)},
        {"morning-ride", "2025-03-01 07:15", "failed", QColor(224, 58, 58)},
        {"a-very-long-external-id-that-cannot-possibly-fit-in-the-row-2025-03-01",
         "2025-02-28 07:15", "uploaded", QColor(18, 185, 129)},
        {"never-started", "", "uploaded", QColor(18, 185, 129)},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cell(i, Qt::DisplayRole), want[i].name);
        EXPECT_EQ(cell(i, ActivityListModel::DateRole), want[i].date);
        EXPECT_EQ(cell(i, ActivityListModel::StatusRole), want[i].status);
        EXPECT_EQ(model()->index(i, 0).data(ActivityListModel::StatusColorRole).value<QColor>(),
                  want[i].colour);
    }

    // Both buttons of the long row stay inside the list, at its right edge.
    auto* delegate = static_cast<ActivityRowDelegate*>(list_->itemDelegate());
    QRect reupload =
        delegate->buttonRect(list_, model()->index(2, 0), ActivityRowDelegate::Button::Reupload);
    EXPECT_TRUE(list_->viewport()->rect().contains(reupload));
    EXPECT_GT(reupload.left(), list_->viewport()->width() / 2);
}

TEST_F(ActivitiesTab, EmptyListButtonsStillWork) {
    startWith({});
    EXPECT_EQ(model()->rowCount(), 0);
    w.click("Upload all pending");
    w.click("Refresh");
    EXPECT_TRUE(w.dialogs().empty());
}

// "Refresh" asks the engine for a pass; "Upload all pending" uploads what is not uploaded yet
// and leaves an uploaded row alone.
TEST_F(ActivitiesTab, RefreshRunsAPassAndUploadAllUploadsThePendingRows) {
    std::filesystem::path file = w.home / "rides" / "ride-5.fit";
    RideOptions ride;
    ride.seconds = 120;
    WriteFile(file, SynthesizeRide(ride));
    startWith({activity("ride-5", localMorning(), "pending", "", file.string()),
               activity("ride-6", state::Instant::FromUnix(localMorning().UnixSeconds() - 3600),
                        "uploaded", "R-6")});

    const long passesBefore = sync::detail::PassesStarted();
    w.click("Refresh");
    ASSERT_TRUE(WaitUi([&] {
        return sync::detail::PassesStarted() > passesBefore && sync::detail::BusyThreads() == 0;
    }));
    EXPECT_EQ(cell(0, ActivityListModel::StatusRole), "pending");
    EXPECT_EQ(w.server.uploadCount(), 0u);

    w.click("Upload all pending");
    ASSERT_TRUE(WaitUi([&] { return cell(0, ActivityListModel::StatusRole) == "uploaded"; }));
    EXPECT_EQ(w.server.uploadCount(), 1u);
    EXPECT_EQ(cell(1, ActivityListModel::StatusRole), "uploaded");
}

TEST_F(ActivitiesTab, ViewWithRemoteIDOpensThePageWithoutARequest) {
    startWith({activity("ride-1", localMorning(), "uploaded", "R-17")});
    w.server.clearRequests();
    clickRow(0, ActivityRowDelegate::Button::View);
    ASSERT_TRUE(WaitUi([&] { return !w.openedPages().empty(); }));
    EXPECT_EQ(w.openedPages()[0], std::string(ZORVELIN_WEB_ORIGIN) + "/activities/R-17");
    EXPECT_TRUE(w.server.requests().empty());
}

TEST_F(ActivitiesTab, ViewWithoutRemoteIDLooksItUpAndStoresIt) {
    startWith({activity("ride-2", localMorning(), "pending")});
    stub::StoredActivity known = w.server.addActivity(w.email, "ride-2");
    clickRow(0, ActivityRowDelegate::Button::View);
    ASSERT_TRUE(WaitUi([&] { return !w.openedPages().empty(); }));
    EXPECT_EQ(w.openedPages()[0], std::string(ZORVELIN_WEB_ORIGIN) + "/activities/" + known.id);
    state::Activity stored = *w.store->Snapshot().ActivityByID("ride-2");
    EXPECT_EQ(stored.RemoteID, known.id);
    EXPECT_EQ(stored.Status, "pending");
}

// The remote ID is one path segment of the page's address whatever it holds, stored or as the
// service's look-up gave it: it cannot lead to another page or carry a query.
TEST_F(ActivitiesTab, ViewEscapesTheRemoteIDAsOnePathSegment) {
    startWith({activity("ride-1", localMorning(), "uploaded", "../../account?delete=1#top"),
               activity("ride-2", state::Instant::FromUnix(localMorning().UnixSeconds() - 60),
                        "pending")});
    w.server.forceAnswer("/app/activities/ride-2", 200, R"({"id":"a/b c"})");
    const std::string pages = std::string(ZORVELIN_WEB_ORIGIN) + "/activities/";
    clickRow(0, ActivityRowDelegate::Button::View);
    ASSERT_TRUE(WaitUi([&] { return w.openedPages().size() == 1; }));
    EXPECT_EQ(w.openedPages()[0], pages + "..%2F..%2Faccount%3Fdelete=1%23top");
    clickRow(1, ActivityRowDelegate::Button::View);
    ASSERT_TRUE(WaitUi([&] { return w.openedPages().size() == 2; }));
    EXPECT_EQ(w.openedPages()[1], pages + "a%2Fb%20c");
}

TEST_F(ActivitiesTab, ViewUnknownOrSignedOutShowsTheDialog) {
    for (bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn ? "unknown to the service" : "signed out");
        TabsWorld& world = w;
        if (!signedIn) {
            // Signing out while the tabs stay up: clear the token without a new render.
            world.store->Update([](state::Config& cfg) { cfg.Token.clear(); });
        } else {
            startWith({activity("ride-3", localMorning(), "failed")});
        }
        world.server.clearRequests();
        clickRow(0, ActivityRowDelegate::Button::View);
        ShownDialog shown = world.takeDialog();
        EXPECT_EQ(shown.title, "Error");
        EXPECT_EQ(shown.text, "This activity has no online ID yet — upload it first");
        EXPECT_TRUE(world.openedPages().empty());
        EXPECT_EQ(world.server.requests().size(), signedIn ? 1u : 0u);
    }
}

TEST_F(ActivitiesTab, ReuploadTurnsAFailedRowGreen) {
    std::filesystem::path file = w.home / "rides" / "ride-4.fit";
    RideOptions ride;
    ride.seconds = 120;
    WriteFile(file, SynthesizeRide(ride));
    startWith({activity("ride-4", localMorning(), "failed", "", file.string())});
    EXPECT_EQ(model()->index(0, 0).data(ActivityListModel::StatusColorRole).value<QColor>(),
              QColor(224, 58, 58));
    clickRow(0, ActivityRowDelegate::Button::Reupload);
    ASSERT_TRUE(WaitUi([&] { return cell(0, ActivityListModel::StatusRole) == "uploaded"; }));
    EXPECT_EQ(model()->index(0, 0).data(ActivityListModel::StatusColorRole).value<QColor>(),
              QColor(18, 185, 129));
    EXPECT_EQ(w.server.uploadCount(), 1u);
}

}  // namespace
}  // namespace zorvelin::testing

namespace zorvelin::testing {
namespace {

// A store change while the rider has scrolled down keeps the list where it was.
TEST_F(ActivitiesTab, RefreshKeepsTheScrollPosition) {
    std::vector<state::Activity> list;
    for (int i = 0; i < 200; ++i) {
        list.push_back(activity("ride-" + std::to_string(i),
                                state::Instant::FromUnix(1700000000 + i * 3600), "uploaded",
                                "R" + std::to_string(i)));
    }
    startWith(list);
    list_->scrollTo(model()->index(120, 0), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    int before = list_->verticalScrollBar()->value();
    ASSERT_GT(before, 0);
    w.store->Update([](state::Config& cfg) { cfg.Activities[5].Status = "failed"; });
    ASSERT_TRUE(WaitUi([&] { return cell(194, ActivityListModel::StatusRole) == "failed"; }));
    EXPECT_EQ(list_->verticalScrollBar()->value(), before);
}

}  // namespace
}  // namespace zorvelin::testing
