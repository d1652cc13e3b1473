// The Activities tab: its rows, "View" and "Re-upload", driven through clicks on the offscreen
// window against the stand-in service.
#include <gtest/gtest.h>

#include <QAccessible>

#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>

#include "fit_writer.hpp"
#include "tabs_world.hpp"
#include "ui/activities_tab.hpp"
#include "ui/activity_list.hpp"
#include "ui/ride_page.hpp"
#include "ui/ride_state.hpp"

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
        list_ = w.find<QListView>("activities");
        ASSERT_NE(list_, nullptr);
    }

    QAbstractItemModel* model() { return list_->model(); }
    QLabel* label(const char* name) { return w.screen()->findChild<QLabel*>(name); }
    // A real ride file for an activity that is to be uploaded.
    std::string rideFile(const std::string& name) {
        std::filesystem::path file = w.home / "rides" / (name + ".fit");
        RideOptions ride;
        ride.seconds = 120;
        // Rides differ in their bytes: the same bytes are the same ride.
        ride.seed = static_cast<std::uint32_t>(std::hash<std::string>{}(name));
        WriteFile(file, SynthesizeRide(ride));
        return file.string();
    }
    // The row showing `id`, or -1.
    int rowOf(const std::string& id) {
        for (int i = 0; i < model()->rowCount(); ++i) {
            if (cell(i, Qt::DisplayRole).toStdString() == id)
                return i;
        }
        return -1;
    }
    QString detail(const std::string& id) { return cell(rowOf(id), ActivityListModel::DetailRole); }
    bool reuploadEnabled(const std::string& id) {
        return model()->index(rowOf(id), 0).data(ActivityListModel::ReuploadEnabledRole).toBool();
    }
    QString cell(int row, int role) { return model()->index(row, 0).data(role).toString(); }
    // Answers the question a Re-upload of an uploaded ride asks with "Upload again" (true) or
    // Cancel; false when no question was shown.
    bool answerUploadAgain(bool yes = true) {
        QWidget* box = nullptr;
        WaitUi([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->isVisible() && top->windowTitle() == "Upload again?")
                    box = top;
            }
            return box != nullptr;
        });
        if (box == nullptr)
            return false;
        for (auto* b : box->findChildren<QAbstractButton*>()) {
            if (b->text() == (yes ? "Upload again" : "Cancel")) {
                b->click();
                return true;
            }
        }
        return false;
    }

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
    int resets_ = 0;  // resets of the list's model seen (and rows inserted, where counted)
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

// Each row says what its ride was, read from its file off the interface thread: elapsed time,
// distance, average power and heart rate, in the row's text for a screen reader too, and in
// miles where the system measures so. A file that holds no ride, or none, says nothing.
TEST_F(ActivitiesTab, EachRowSaysWhatItsRideWas) {
    const std::string bad = (w.home / "rides" / "bad.fit").string();
    WriteFile(bad, "not a ride");
    startWith({activity("ride-a", localMorning(), "uploaded", "R-1", rideFile("ride-a")),
               activity("ride-b", state::Instant::FromUnix(localMorning().UnixSeconds() - 60),
                        "uploaded", "R-2", bad),
               activity("ride-c", state::Instant::FromUnix(localMorning().UnixSeconds() - 120),
                        "uploaded", "R-3", (w.home / "gone.fit").string())});
    ASSERT_TRUE(
        WaitUi([&] { return !cell(rowOf("ride-a"), ActivityListModel::SummaryRole).isEmpty(); }));
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::Australia));  // metric
    const QString line = cell(rowOf("ride-a"), ActivityListModel::SummaryRole);
    EXPECT_TRUE(
        QRegularExpression("^02:00 · \\d+\\.\\d km · \\d+ W · \\d+ bpm$").match(line).hasMatch())
        << line.toStdString();
    EXPECT_TRUE(cell(rowOf("ride-a"), Qt::AccessibleTextRole).contains(line));
    EXPECT_EQ(cell(rowOf("ride-b"), ActivityListModel::SummaryRole), "");
    EXPECT_EQ(cell(rowOf("ride-c"), ActivityListModel::SummaryRole), "");

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString miles = cell(rowOf("ride-a"), ActivityListModel::SummaryRole);
    QLocale::setDefault(before);
    EXPECT_TRUE(miles.contains(" mi · ")) << miles.toStdString();

    // Rides recorded later, one above the others and one below, say what they were too.
    w.store->Update([&](state::Config& cfg) {
        cfg.Activities.push_back(
            activity("ride-d", state::Instant::FromUnix(localMorning().UnixSeconds() + 60),
                     "pending", "", rideFile("ride-d")));
        cfg.Activities.push_back(
            activity("ride-e", state::Instant::FromUnix(localMorning().UnixSeconds() - 600),
                     "pending", "", rideFile("ride-e")));
    });
    for (const char* id : {"ride-d", "ride-e"}) {
        EXPECT_TRUE(WaitUi([&] {
            return rowOf(id) >= 0 && !cell(rowOf(id), ActivityListModel::SummaryRole).isEmpty();
        })) << id;
    }
}

// Enter on a row opens its ride's page in the window: name, date, totals and the chart of its
// records; Escape returns to the list at the same ride. A double click opens it too, and a
// ride whose file is gone shows the totals last read and says the file is not there.
TEST_F(ActivitiesTab, ARidesPageOpensFromItsRowAndEscapeReturns) {
    const auto morning = localMorning().UnixSeconds();
    const std::string gone = rideFile("ride-gone");
    startWith(
        {activity("ride-1", localMorning(), "uploaded", "R-1", rideFile("ride-1")),
         activity("ride-2", state::Instant::FromUnix(morning - 60), "uploaded", "R-2",
                  rideFile("ride-2")),
         activity("ride-gone", state::Instant::FromUnix(morning - 120), "uploaded", "R-3", gone)});
    ASSERT_TRUE(WaitUi(
        [&] { return !cell(rowOf("ride-gone"), ActivityListModel::SummaryRole).isEmpty(); }));
    auto* view = static_cast<ui::ActivityListView*>(list_.data());
    auto* tab = dynamic_cast<ui::ActivitiesTab*>(w.screen()->findChild<QWidget*>("activitiesTab"));
    ASSERT_NE(tab, nullptr);
    w.window->activateWindow();
    view->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view, Qt::Key_Down);
    ASSERT_EQ(view->currentIndex().row(), 1);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_NE(tab->ridePage(), nullptr);
    EXPECT_TRUE(tab->ridePage()->isVisible());
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(tab->ridePage()->findChild<QLabel*>("rideTitle")->text(), "ride-2");
    auto* chart = dynamic_cast<ui::RideChart*>(tab->ridePage()->findChild<QWidget*>("rideChart"));
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(WaitUi([&] { return !chart->samples().empty(); }));
    EXPECT_EQ(chart->samples().size(), 120u);
    EXPECT_TRUE(chart->showsPower() && chart->showsHeartRate() && chart->showsCadence());
    bool duration = false;
    for (auto* label : tab->ridePage()->findChildren<QLabel*>())
        duration = duration || label->accessibleName() == "Duration";
    EXPECT_TRUE(duration) << "the totals are named for a screen reader";

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(tab->ridePage(), nullptr);
    ASSERT_TRUE(view->isVisible());
    EXPECT_EQ(view->currentIndex().row(), 1);
    EXPECT_TRUE(view->rowFocused());

    std::filesystem::remove(gone);
    const QRect row = view->visualRect(model()->index(rowOf("ride-gone"), 0));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, row.topLeft() + QPoint(20, 20));
    ASSERT_NE(tab->ridePage(), nullptr);
    auto* note = tab->ridePage()->findChild<QLabel*>("rideNote");
    ASSERT_TRUE(WaitUi([&] { return note->isVisible(); }));
    EXPECT_TRUE(note->text().contains("not there")) << note->text().toStdString();
    EXPECT_TRUE(note->text().contains("last reading"));
    tab->ridePage()->findChild<QPushButton*>("rideBack")->click();
    EXPECT_EQ(tab->ridePage(), nullptr);
}

// A failed ride's whole reason is on its page, where the keyboard reaches, selects and copies
// it.
TEST_F(ActivitiesTab, AFailedRidesWholeReasonIsOnItsPage) {
    const std::string reason =
        "upload failed: the service refused the file because its header names a product it does "
        "not know, and it keeps no record of such files";
    state::Activity failed = activity("ride-1", localMorning(), "failed", "", rideFile("ride-1"));
    failed.Error = reason;
    startWith({failed});
    auto* view = static_cast<ui::ActivityListView*>(list_.data());
    view->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view, Qt::Key_Return);
    auto* tab = dynamic_cast<ui::ActivitiesTab*>(w.screen()->findChild<QWidget*>("activitiesTab"));
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(tab->ridePage(), nullptr);
    auto* shown = tab->ridePage()->findChild<QLabel*>("rideReason");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text().toStdString(), reason);
    EXPECT_EQ(shown->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(shown->textInteractionFlags() & Qt::TextSelectableByKeyboard);
}

// "Re-upload" of a ride that is on the service already asks first; Cancel sends nothing.
// A "View" that cannot open a browser shows the page's address instead, selectable.
TEST_F(ActivitiesTab, AnUploadedRideIsSentAgainOnlyWhenTheRiderSaysSo) {
    startWith({activity("ride-1", localMorning(), "uploaded", "R-7", rideFile("ride-1"))});
    clickRow(0, ActivityRowDelegate::Button::Reupload);
    ASSERT_TRUE(answerUploadAgain(false));
    QApplication::processEvents();
    EXPECT_EQ(w.server.uploadCount(), 0u);
    clickRow(0, ActivityRowDelegate::Button::Reupload);
    ASSERT_TRUE(answerUploadAgain(true));
    EXPECT_TRUE(WaitUi([&] { return w.server.uploadCount() == 1; }));
    // Recorded with the service's new ID, and the row is free again.
    ASSERT_TRUE(WaitUi([&] {
        return w.store->Snapshot().ActivityByID("ride-1")->RemoteID != "R-7" &&
               reuploadEnabled("ride-1");
    }));

    w.browserError = R"(Exec: "xdg-open": No such file or directory)";
    clickRow(0, ActivityRowDelegate::Button::View);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(WaitUi([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->windowTitle() == "Error")
                box = qobject_cast<QMessageBox*>(top);
        }
        return box != nullptr;
    }));
    const std::string remote = w.store->Snapshot().ActivityByID("ride-1")->RemoteID;
    EXPECT_TRUE(box->text().endsWith(QString(ZORVELIN_WEB_ORIGIN) + "/activities/" +
                                     QString::fromStdString(remote)))
        << box->text().toStdString();
    EXPECT_TRUE(box->text().startsWith("Could not open a web browser"));
    EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    box->close();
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

// A store change repaints the rows of the rides it touched and nothing else: one ride, one
// row; a change that alters no ride, no row and no reset; a ride recorded, one row inserted.
TEST_F(ActivitiesTab, AChangeUpdatesTheRowsOfTheRidesItTouchedOnly) {
    std::vector<state::Activity> rides;
    for (int i = 0; i < 6; ++i)
        rides.push_back(activity("ride-" + std::to_string(i),
                                 state::Instant::FromUnix(localMorning().UnixSeconds() - i * 60),
                                 "uploaded", "R" + std::to_string(i)));
    startWith(rides);
    std::vector<std::pair<int, int>> changed;
    int reset = 0;
    QObject::connect(model(), &QAbstractItemModel::dataChanged, list_,
                     [&](const QModelIndex& a, const QModelIndex& b) {
                         changed.emplace_back(a.row(), b.row());
                     });
    QObject::connect(model(), &QAbstractItemModel::modelReset, list_, [&] { ++reset; });
    const int row = rowOf("ride-3");

    w.store->Update([](state::Config& cfg) {
        cfg.SetActivityStatus("ride-3", state::StatusFailed, "", "upload failed: boom");
    });
    ASSERT_TRUE(WaitUi([&] { return !changed.empty(); }));
    SettleUi();
    EXPECT_EQ(changed, (std::vector<std::pair<int, int>>{{row, row}}));
    EXPECT_EQ(reset, 0);
    EXPECT_EQ(cell(row, ActivityListModel::StatusRole), "failed");

    changed.clear();
    w.store->Update([](state::Config& cfg) { cfg.StartOnLogin = true; });
    ASSERT_TRUE(WaitUi([&] { return w.app->config().StartOnLogin; }));
    SettleUi();
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(reset, 0);

    // Rides recorded, one newer and one older than all: each row goes in at its place and
    // the others move down; nothing is read anew.
    std::vector<int> inserted;
    QObject::connect(model(), &QAbstractItemModel::rowsInserted, list_,
                     [&](const QModelIndex&, int first, int) { inserted.push_back(first); });
    const auto morning = localMorning().UnixSeconds();
    w.store->Update([&](state::Config& cfg) {
        cfg.Activities.push_back(
            activity("ride-new", state::Instant::FromUnix(morning + 60), "failed"));
        cfg.Activities.push_back(
            activity("ride-old", state::Instant::FromUnix(morning - 3600), "pending"));
    });
    ASSERT_TRUE(WaitUi([&] { return inserted.size() == 2; }));
    SettleUi();
    EXPECT_EQ(inserted, (std::vector<int>{0, 7}));
    EXPECT_EQ(reset, 0);
    const std::vector<std::string> shown = {"ride-new", "ride-0", "ride-1", "ride-2",
                                            "ride-3",   "ride-4", "ride-5", "ride-old"};
    for (int i = 0; i < static_cast<int>(shown.size()); ++i)
        EXPECT_EQ(cell(i, Qt::DisplayRole).toStdString(), shown[i]) << i;
    EXPECT_EQ(cell(0, ActivityListModel::StatusRole), "failed");
}

// What a screen reader is given: each ride a list item named with its status and reason,
// whose children are its two buttons; pressing them does what a click does, and a disabled
// "Re-upload" says so. (tests/ui/atspi_rows.py reads the same through AT-SPI.)
TEST_F(ActivitiesTab, EachRowOffersItsButtonsToAssistiveTechnology) {
    state::Activity failed = activity("ride-2", localMorning(), "failed");
    failed.Error = "upload failed: the file is not a FIT file";
    startWith({activity("ride-1", localMorning(), "uploaded", "R-17"), failed});
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(list_.data());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_EQ(list->childCount(), 2);
    QAccessibleInterface* row = list->child(rowOf("ride-2"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_EQ(row->parent(), list);
    const QString name = row->text(QAccessible::Name);
    EXPECT_TRUE(name.contains("failed")) << name.toStdString();
    EXPECT_TRUE(name.contains("the file is not a FIT file")) << name.toStdString();
    ASSERT_EQ(row->childCount(), 2);
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* button = row->child(i);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->role(), QAccessible::Button);
        EXPECT_EQ(button->parent(), row);
        EXPECT_EQ(row->indexOfChild(button), i);
        EXPECT_EQ(button->text(QAccessible::Name), i == 0 ? "View" : "Re-upload");
        ASSERT_NE(button->actionInterface(), nullptr);
        EXPECT_EQ(button->actionInterface()->actionNames(),
                  QStringList{QAccessibleActionInterface::pressAction()});
        EXPECT_TRUE(list_->viewport()->rect().contains(
            list_->viewport()->mapFromGlobal(button->rect().center())));
    }

    // "View" of the uploaded ride opens its page; "Re-upload" of it asks first.
    QAccessibleInterface* up = list->child(rowOf("ride-1"));
    up->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(WaitUi([&] { return !w.openedPages().empty(); }));
    EXPECT_EQ(w.openedPages()[0], std::string(ZORVELIN_WEB_ORIGIN) + "/activities/R-17");
    up->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(answerUploadAgain(false));

    // "Re-upload" of the failed ride goes at once; while it runs its button is disabled.
    QAccessibleInterface* again = list->child(rowOf("ride-2"))->child(1);
    again->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.engineStatus().uploading.count("ride-2"), 1u);  // claimed before it returned
    EXPECT_TRUE(again->state().disabled);
    ASSERT_TRUE(WaitUi([&] { return w.engineStatus().uploading.empty(); }));
}

// Only a record of this very ride proves its ID: another ride's record opens nothing and
// stores nothing.
TEST_F(ActivitiesTab, ViewTakesNoOtherRidesRecordForThisOne) {
    startWith({activity("ride-2", localMorning(), "pending")});
    w.server.forceAnswer("/app/activities/ride-2", 200,
                         R"({"id":"R-9","external_activity_id":"ride-7"})");
    clickRow(0, ActivityRowDelegate::Button::View);
    EXPECT_EQ(w.takeDialog().text, "This activity has no online ID yet — upload it first");
    EXPECT_TRUE(w.openedPages().empty());
    EXPECT_EQ(w.store->Snapshot().ActivityByID("ride-2")->RemoteID, "");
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

namespace zorvelin::testing {
namespace {

// A failed ride shows its stored reason under its status, cut to one line, with the whole
// text as the row's tooltip; a ride the engine will try again says when and why; an older
// ride says it waits for "Upload all pending".
TEST_F(ActivitiesTab, RowsSayWhyARideIsNotUp) {
    const std::string longReason =
        "could not reach the Ardvik service: Failed to connect to api.example port 443 after "
        "30002 ms: Couldn't connect to server";
    startWith({activity("ride-failed", localMorning(), "failed"),
               activity("ride-waiting", state::Instant::FromUnix(localMorning().UnixSeconds() - 60),
                        "pending"),
               activity("ride-up", state::Instant::FromUnix(localMorning().UnixSeconds() - 120),
                        "uploaded", "R-1")});
    w.store->Update([&](state::Config& cfg) { cfg.Activities[0].Error = longReason; });
    const QString shown = "C" + QString::fromStdString(longReason.substr(1));
    ASSERT_TRUE(WaitUi([&] { return detail("ride-failed") == shown; }));
    EXPECT_EQ(detail("ride-waiting"), "Waits for \"Upload all pending\"");
    EXPECT_EQ(detail("ride-up"), "");

    // The tooltip the rider gets when hovering the row is the whole reason.
    QModelIndex failed = model()->index(rowOf("ride-failed"), 0);
    QPoint at = list_->visualRect(failed).topLeft() + QPoint(10, 10);
    QHelpEvent help(QEvent::ToolTip, at, list_->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list_->viewport(), &help);
    ASSERT_TRUE(WaitUi([&] { return QToolTip::isVisible(); }));
    QTextDocument drawn;
    drawn.setHtml(QToolTip::text());
    EXPECT_EQ(drawn.toPlainText(), shown);
    QToolTip::hideText();

    // A new ride the service asks to send later stays pending, with the reason and the time
    // of the next try.
    w.server.forceAnswer("/app/activities", 503, "", "application/json");
    w.store->Update([&](state::Config& cfg) {
        state::Activity fresh =
            activity("ride-new", state::Instant::Now(), "pending", "", rideFile("ride-new"));
        cfg.Activities.push_back(fresh);
    });
    w.app->syncNow();
    ASSERT_TRUE(WaitUi([&] {
        return rowOf("ride-new") >= 0 && w.engineStatus().retryAt.count("ride-new") > 0 &&
               cell(rowOf("ride-new"), ActivityListModel::RideStateRole).toInt() ==
                   static_cast<int>(ui::RideState::Retrying);
    }));
    EXPECT_EQ(cell(rowOf("ride-new"), ActivityListModel::StatusRole), "pending");
    EXPECT_EQ(detail("ride-new"),
              "Will retry at " + ui::clockText(w.engineStatus().retryAt.at("ride-new")) +
                  " — Upload failed: the service answered HTTP status 503 with no message");
}

// A Re-upload of a ride that is on the service, refused this time: the row turns red with
// the reason, and "View" still opens the ride's page with the remote ID the first upload got.
TEST_F(ActivitiesTab, AFailedReuploadKeepsTheRemoteID) {
    startWith({activity("ride-1", localMorning(), "uploaded", "R-17", rideFile("ride-1"))});
    w.server.forceAnswer("/app/activities", 422, "the file is damaged", "text/plain");
    clickRow(0, ActivityRowDelegate::Button::Reupload);
    ASSERT_TRUE(answerUploadAgain());
    ASSERT_TRUE(WaitUi([&] { return cell(0, ActivityListModel::StatusRole) == "failed"; }));
    // The engine's status, which ends the "Uploading" line, comes apart from the store's.
    EXPECT_TRUE(WaitUi([&] { return detail("ride-1") == "Upload failed: the file is damaged"; }))
        << detail("ride-1").toStdString();
    EXPECT_EQ(w.store->Snapshot().ActivityByID("ride-1")->RemoteID, "R-17");
    w.server.clearRequests();
    clickRow(0, ActivityRowDelegate::Button::View);
    ASSERT_TRUE(WaitUi([&] { return !w.openedPages().empty(); }));
    EXPECT_EQ(w.openedPages()[0], std::string(ZORVELIN_WEB_ORIGIN) + "/activities/R-17");
    EXPECT_TRUE(w.server.requests().empty());
}

// While "Upload all pending" runs its button is disabled and the line under the buttons
// counts the uploads; a second press sends nothing. The line about waiting rides counts
// them and goes once they are up.
TEST_F(ActivitiesTab, UploadAllIsBusyUntilItEndsAndCountsTheWaitingRides) {
    const auto morning = localMorning().UnixSeconds();
    startWith({activity("ride-a", localMorning(), "pending", "", rideFile("ride-a")),
               activity("ride-b", state::Instant::FromUnix(morning - 60), "pending", "",
                        rideFile("ride-b")),
               activity("ride-c", state::Instant::FromUnix(morning - 120), "failed", "",
                        rideFile("ride-c")),
               activity("ride-d", state::Instant::FromUnix(morning - 180), "uploaded", "R-4")});
    QLabel* waiting = label("waitingRides");
    QLabel* busy = label("activitiesBusy");
    ASSERT_NE(waiting, nullptr);
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_EQ(waiting->text(),
              "2 earlier rides are not uploaded by themselves: press \"Upload all pending\" to "
              "upload them.");
    ASSERT_TRUE(WaitUi([&] { return busy->text().startsWith("Last checked "); }));

    w.server.setDelay("/app/activities", std::chrono::milliseconds(700));
    QAbstractButton* uploadAll = w.button("Upload all pending");
    // Where the list starts, which the lines coming and going must not move.
    const int listTop = list_->mapTo(w.window.get(), QPoint(0, 0)).y();
    w.click(uploadAll);
    EXPECT_FALSE(uploadAll->isEnabled());
    ASSERT_TRUE(WaitUi([&] { return busy->text() == "Uploading 1 of 3 …"; }));
    EXPECT_FALSE(waiting->isVisible());  // the batch is taking them up: no line asks for it
    QApplication::processEvents();
    EXPECT_EQ(list_->mapTo(w.window.get(), QPoint(0, 0)).y(), listTop);
    w.click(uploadAll);  // disabled: nothing
    ASSERT_TRUE(WaitUi([&] { return busy->text() == "Uploading 2 of 3 …"; }));
    EXPECT_FALSE(uploadAll->isEnabled());

    ASSERT_TRUE(WaitUi([&] { return uploadAll->isEnabled(); }));
    EXPECT_EQ(w.server.uploadCount(), 3u);
    for (const char* id : {"ride-a", "ride-b", "ride-c"})
        EXPECT_EQ(w.store->Snapshot().ActivityByID(id)->Status, "uploaded") << id;
    EXPECT_FALSE(waiting->isVisible());
    // The button comes back with the last ride's end; the line follows once the uploader has
    // stopped, a status later.
    EXPECT_TRUE(WaitUi([&] { return busy->text().startsWith("Last checked "); }))
        << busy->text().toStdString();
}

// A row's "Re-upload" is disabled from the press until its upload has ended; the line under
// the buttons names the ride meanwhile.
TEST_F(ActivitiesTab, ReuploadIsBusyUntilItEnds) {
    startWith({activity("ride-7", localMorning(), "failed", "", rideFile("ride-7"))});
    w.server.setDelay("/app/activities", std::chrono::milliseconds(600));
    clickRow(0, ActivityRowDelegate::Button::Reupload);
    EXPECT_FALSE(reuploadEnabled("ride-7"));
    ASSERT_TRUE(WaitUi([&] { return w.engineStatus().uploading.count("ride-7") > 0; }));
    EXPECT_EQ(label("activitiesBusy")->text(), "Uploading ride-7 …");
    EXPECT_EQ(detail("ride-7"), "Uploading …");
    EXPECT_FALSE(reuploadEnabled("ride-7"));
    clickRow(0, ActivityRowDelegate::Button::Reupload);  // disabled: nothing
    EXPECT_FALSE(reuploadEnabled("ride-7"));
    EXPECT_EQ(label("activitiesBusy")->text(), "Uploading ride-7 …");

    ASSERT_TRUE(WaitUi([&] { return cell(0, ActivityListModel::StatusRole) == "uploaded"; }));
    ASSERT_TRUE(WaitUi([&] { return reuploadEnabled("ride-7"); }));
    EXPECT_EQ(w.server.uploadCount(), 1u);
}

// A click whose press and release straddle a store change that resets the list still acts on
// the ride that was pressed.
TEST_F(ActivitiesTab, NoClickIsLostToAStoreChange) {
    startWith({activity("ride-1", localMorning(), "uploaded", "R-1", rideFile("ride-1")),
               activity("ride-2", state::Instant::FromUnix(localMorning().UnixSeconds() - 60),
                        "pending")});
    QObject::connect(model(), &QAbstractItemModel::modelReset, list_, [this] { ++resets_; });
    QObject::connect(model(), &QAbstractItemModel::rowsInserted, list_, [this] { ++resets_; });
    for (auto button : {ActivityRowDelegate::Button::View, ActivityRowDelegate::Button::Reupload}) {
        const bool view = button == ActivityRowDelegate::Button::View;
        SCOPED_TRACE(view ? "View" : "Re-upload");
        auto* delegate = static_cast<ActivityRowDelegate*>(list_->itemDelegate());
        QPoint at = delegate->buttonRect(list_, model()->index(0, 0), button).center();
        QTest::mousePress(list_->viewport(), Qt::LeftButton, {}, at);
        const int before = resets_;
        // An older ride comes in (a row is inserted below), then goes again (the list is
        // read anew).
        w.store->Update([view](state::Config& cfg) {
            if (view)
                cfg.Activities.push_back(activity("older", state::Instant::FromUnix(1), "pending"));
            else
                cfg.Activities.pop_back();
        });
        ASSERT_TRUE(WaitUi([&] { return resets_ > before; }));
        QTest::mouseRelease(list_->viewport(), Qt::LeftButton, {}, at);
        QApplication::processEvents();
        if (button == ActivityRowDelegate::Button::View) {
            ASSERT_TRUE(WaitUi([&] { return w.openedPages().size() == 1; }));
            EXPECT_EQ(w.openedPages()[0], std::string(ZORVELIN_WEB_ORIGIN) + "/activities/R-1");
        } else {
            ASSERT_TRUE(answerUploadAgain());
            ASSERT_TRUE(WaitUi([&] { return w.server.uploadCount() == 1; }));
        }
    }
}

// The row buttons by keyboard: Tab enters the list on the current row, Tab again reaches its
// "View", then its "Re-upload", the arrows change the row, Space and Enter press, and Tab from
// "Re-upload" leaves the list.
TEST_F(ActivitiesTab, RowButtonsWorkByKeyboard) {
    const auto morning = localMorning().UnixSeconds();
    startWith({activity("ride-1", localMorning(), "uploaded", "R-1"),
               activity("ride-2", state::Instant::FromUnix(morning - 60), "failed", "",
                        rideFile("ride-2")),
               activity("ride-3", state::Instant::FromUnix(morning - 120), "uploaded", "R-3")});
    auto* view = static_cast<ui::ActivityListView*>(list_.data());
    w.window->activateWindow();
    QAbstractButton* uploadAll = w.button("Upload all pending");
    uploadAll->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(WaitUi([&] { return uploadAll->hasFocus(); }));

    QTest::keyClick(uploadAll, Qt::Key_Tab);
    ASSERT_TRUE(view->hasFocus());
    EXPECT_EQ(view->currentIndex().row(), 0);
    EXPECT_TRUE(view->rowFocused());
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(view->focusedButton(), ActivityRowDelegate::Button::View);
    QTest::keyClick(view, Qt::Key_Space);
    ASSERT_TRUE(WaitUi([&] { return w.openedPages().size() == 1; }));
    EXPECT_EQ(w.openedPages()[0], std::string(ZORVELIN_WEB_ORIGIN) + "/activities/R-1");

    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->currentIndex().row(), 1);
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_TRUE(view->hasFocus());
    EXPECT_EQ(view->focusedButton(), ActivityRowDelegate::Button::Reupload);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(WaitUi([&] { return cell(1, ActivityListModel::StatusRole) == "uploaded"; }));
    EXPECT_EQ(w.server.uploadCount(), 1u);
    // The store change that recorded it kept the current row.
    EXPECT_EQ(view->currentIndex().row(), 1);

    QTest::keyClick(view, Qt::Key_Backtab);
    EXPECT_EQ(view->focusedButton(), ActivityRowDelegate::Button::View);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Enter);
    ASSERT_TRUE(WaitUi([&] { return w.openedPages().size() == 2; }));
    EXPECT_EQ(w.openedPages()[1], std::string(ZORVELIN_WEB_ORIGIN) + "/activities/R-3");

    QTest::keyClick(view, Qt::Key_Tab);
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_FALSE(view->hasFocus());
}

}  // namespace
}  // namespace zorvelin::testing

namespace zorvelin::testing {
namespace {

// The service's answer to a refused upload is kept as the ride's reason and so comes back
// after every restart; markup in it is shown as the characters it is, in the row's line and
// its tooltip (an <img> read as markup would make the toolkit load the file named).
TEST_F(ActivitiesTab, AServiceAnswerInMarkupIsShownAsItIs) {
    const std::string body =
        "<b>Bad</b> request <img src=\"file:///dev/null\"> <a href=\"file:///etc\">see</a>";
    startWith({activity("ride-1", localMorning(), "failed", "", rideFile("ride-1"))});
    w.server.forceAnswer("/app/activities", 400, body, "text/html");
    clickRow(0, ActivityRowDelegate::Button::Reupload);
    ASSERT_TRUE(WaitUi([&] { return detail("ride-1").endsWith(QString::fromStdString(body)); }))
        << detail("ride-1").toStdString();
    const QString reason = detail("ride-1");

    QModelIndex row = model()->index(0, 0);
    QPoint at = list_->visualRect(row).topLeft() + QPoint(10, 10);
    QHelpEvent help(QEvent::ToolTip, at, list_->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list_->viewport(), &help);
    ASSERT_TRUE(WaitUi([&] { return QToolTip::isVisible(); }));
    // What the tooltip's label draws: the reason's characters, tags included.
    QTextDocument drawn;
    drawn.setHtml(QToolTip::text());
    EXPECT_EQ(drawn.toPlainText(), reason);
    QToolTip::hideText();
}

}  // namespace
}  // namespace zorvelin::testing
