// The controller's core: the screen choice, the log, the store's change callback, shutdown,
// dialogs, the main window and the theme.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QWindow>

#include <thread>

#include "tabs_world.hpp"
#include "ui/log_view.hpp"
#include "ui/main_window.hpp"
#include "ui/theme.hpp"

namespace zorvelin::testing {
namespace {

// Checks the controller and its windows by what a user would see: widgets, log lines, dialogs,
// sizes and colours. A test that needs a controller fills a TabsWorld's folders and store first
// and then calls start(), because the first screen follows from the configuration found there. It
// then changes the store or calls the app, and reads the result back through the world's lookups.
// Results that arrive through the event loop are polled with WaitUi or follow a processEvents
// call. The sorting, plain window, application and theme tests need no controller and call the ui
// functions directly.
struct ScreenCase {
    const char* name;
    bool token;
    bool dataFolderExists;
    const char* expected;  // "sign-in", "tabs" or "onboarding"
};

class RenderChoice : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(RenderChoice, ShowsTheScreenTheConfigurationCallsFor) {
    const ScreenCase& c = GetParam();
    TabsWorld world;
    auto dataDir = world.home / "games" / "TPVirtual";
    if (c.dataFolderExists)
        AddUser(dataDir, "1234");
    if (c.token)
        world.signIn();
    // The folder's path is stored in every case, even when the folder was not created.
    // "TokenNoDataFolder" therefore has a filled setting that points at nothing, and must still
    // lead to onboarding.
    world.store->Update([&](state::Config& cfg) {
        cfg.Email = world.email;
        cfg.TPVirtualDir = dataDir.string();
        cfg.TPUserID.clear();  // no user: it plays no part in the choice
    });
    world.start();

    const std::string expected = c.expected;
    // Comparing two booleans checks both directions: the welcome label must be there for "sign-in"
    // and absent for the other two screens.
    EXPECT_EQ(world.hasLabel("Welcome to Ardvik Zorvelin"), expected == "sign-in");
    // Fatal on a mismatch, because the block below dereferences the tabs.
    ASSERT_EQ(world.tabs() != nullptr, expected == "tabs");
    if (expected == "tabs") {
        EXPECT_EQ(world.tabs()->count(), 3);
        EXPECT_EQ(world.tabs()->tabText(0), "Settings");
        EXPECT_EQ(world.tabs()->tabText(1), "Activities");
        EXPECT_EQ(world.tabs()->tabText(2), "Log");
        EXPECT_EQ(world.tabs()->currentIndex(), 0);
    }
    if (expected == "onboarding") {
        EXPECT_TRUE(world.hasLabel("Find TrainingPeaks Virtual"));
        EXPECT_TRUE((world.find<QLabel>("authStatus") == nullptr));
        EXPECT_TRUE((world.logView() == nullptr));
    }
}

// The last argument turns each row's name into part of the test's name, so a name may hold only
// letters, digits and underscores, and no two rows may share one.
INSTANTIATE_TEST_SUITE_P(
    Screens, RenderChoice,
    ::testing::Values(ScreenCase{"NoTokenWithDataFolder", false, true, "sign-in"},
                      ScreenCase{"NoTokenNoDataFolder", false, false, "sign-in"},
                      ScreenCase{"TokenAndDataFolder", true, true, "tabs"},
                      ScreenCase{"TokenNoDataFolder", true, false, "onboarding"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(AppLog, KeepsTheLast500LinesWithTheirTime) {
    TabsWorld world;
    world.start();
    world.app->log().clear();
    for (int i = 1; i <= 600; ++i)
        world.app->log().logf("line %d of %s", i, "the test");

    auto lines = world.logLines();
    ASSERT_EQ(lines.size(), 500u);
    // The time takes 8 characters and the gap 2, so a line's own text starts at index 10; the
    // substr(10) calls rely on this. The \S rejects a third space.
    QRegularExpression format("^\\d\\d:\\d\\d:\\d\\d  \\S");
    for (const auto& line : lines) {
        ASSERT_TRUE(format.match(QString::fromStdString(line)).hasMatch()) << line;
    }
    EXPECT_EQ(world.logIndex("line 100 of the test"), -1);
    EXPECT_GE(world.logIndex("line 101 of the test"), 0);
    EXPECT_EQ(lines.back().substr(10), "line 600 of the test");

    std::string text = world.logText();
    ASSERT_FALSE(text.empty());
    // The last line ends in a newline too, so 500 lines give exactly 500 newlines.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 500);

    world.app->log().clear();
    EXPECT_EQ(world.logText(), "");
}

TEST(AppLog, StartUpLinesAndLinesFromOtherThreadsReachTheLogTab) {
    TabsWorld world;
    AddUser(world.home / "TPVirtual", "1234");
    world.signIn();
    world.store->Update([&](state::Config& cfg) {
        cfg.TPVirtualDir = (world.home / "TPVirtual").string();
        cfg.TPUserID = "1234";
    });
    world.start();
    // Index 0: nothing may be logged ahead of this line.
    EXPECT_EQ(world.logIndex("Started."), 0);
    EXPECT_GE(world.logIndex("Selected TrainingPeaks Virtual user id: 1234"), 0);
    EXPECT_GE(world.logIndex("Connected Ardvik user email: rider@example.com"), 0);
    ASSERT_FALSE((world.logView() == nullptr));
    EXPECT_TRUE(world.logView()->toPlainText().contains("Started."));

    // The join makes sure the worker has finished logging before the view is checked. The view
    // itself is given time to catch up, since widgets may only be changed on the interface thread.
    std::thread([&] { world.app->log().logf("from a worker %d", 7); }).join();
    EXPECT_TRUE(WaitUi([&] { return world.logView()->toPlainText().contains("from a worker 7"); }));
}

TEST(AppStore, EveryUpdateLogsAndRefreshesTheShownWidgets) {
    TabsWorld world;
    AddUser(world.home / "TPVirtual", "1234");
    world.signIn();
    world.store->Update(
        [&](state::Config& cfg) { cfg.TPVirtualDir = (world.home / "TPVirtual").string(); });
    world.start();
    // Counts the lines whose text after the 10-character time prefix is exactly the message. The
    // size test comes first because substr throws when its start lies beyond the end of the
    // string.
    auto countChanged = [&] {
        auto lines = world.logLines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.size() > 10 && l.substr(10) == "State store changed.";
        });
    };
    auto before = countChanged();
    // Each turn stores a different ID (user0, user1, user2), so no update repeats the value before
    // it. The count is read straight afterwards without waiting, so the line has to be logged by
    // the time Update returns. "At least" leaves room for a change made from elsewhere meanwhile.
    for (int i = 0; i < 3; ++i) {
        world.store->Update([&](state::Config& cfg) { cfg.TPUserID = "user" + std::to_string(i); });
    }
    EXPECT_GE(countChanged(), before + 3);

    const std::string moved = (world.home / "elsewhere").string();
    std::filesystem::create_directories(moved);
    world.store->Update([&](state::Config& cfg) { cfg.TPVirtualDir = moved; });
    ASSERT_FALSE((world.find<QLineEdit>("tpDirectory") == nullptr));
    // The entry is looked up again at each poll, not held in a pointer, and its text may lag
    // behind the store until the event loop has run.
    EXPECT_TRUE(WaitUi(
        [&] { return world.find<QLineEdit>("tpDirectory")->text().toStdString() == moved; }));
    // refresh never changes the screen.
    EXPECT_NE(world.tabs(), nullptr);
}

TEST(AppShutdown, SavesEveryTimeItRuns) {
    TabsWorld world;
    world.start();
    const auto path = world.home / "config.json";
    for (int run = 0; run < 2; ++run) {
        // Removing the file before each run means that finding it afterwards proves this run wrote
        // it. The second turn would fail if Shutdown did its work only once.
        std::filesystem::remove(path);
        world.app->Shutdown();
        EXPECT_TRUE(std::filesystem::exists(path)) << "run " << run;
    }
}

TEST(AppActivities, AreSortedNewestFirst) {
    // The times 1, 3, 2 are in neither order, so returning the list untouched or merely reversed
    // (2, 3, 1) would fail as well.
    std::vector<state::Activity> list(3);
    list[0].ExternalID = "old";
    list[0].StartTime = state::Instant::FromUnix(1);
    list[1].ExternalID = "new";
    list[1].StartTime = state::Instant::FromUnix(3);
    list[2].ExternalID = "mid";
    list[2].StartTime = state::Instant::FromUnix(2);
    auto sorted = ui::sortedActivities(list);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].ExternalID, "new");
    EXPECT_EQ(sorted[1].ExternalID, "mid");
    EXPECT_EQ(sorted[2].ExternalID, "old");
}

TEST(AppDialogs, ErrorsAreTitledErrorCapitalisedAndDoNotBlock) {
    TabsWorld world;
    world.start();
    world.app->showError("could not do it: reason");  // returns at once
    auto shown = world.takeDialog();
    EXPECT_EQ(shown.title, "Error");
    // Only the first letter differs from the message passed in.
    EXPECT_EQ(shown.text, "Could not do it: reason");

    world.app->showInfo("Code sent", "Look in your mail.");
    auto boxes = QApplication::topLevelWidgets();
    for (QWidget* w : boxes) {
        // The cast gives null for top-level widgets of other kinds, and the visibility test passes
        // over boxes that are already closed.
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            EXPECT_EQ(box->buttons().size(), 1);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        }
    }
    shown = world.takeDialog();
    EXPECT_EQ(shown.title, "Code sent");
}

// A service error carries the answer body, which may be a proxy's HTML page: the dialog shows
// the text as it is, not rendered as markup.
TEST(AppDialogs, ShowTheirTextAsItIsNotAsMarkup) {
    TabsWorld world;
    world.start();
    const QString page = "<html><body><h1>502 Bad Gateway</h1></body></html>";
    // Guards the test's own premise: Qt would take this text for markup if left to detect the
    // format. With text that Qt sees as plain anyway, the check would say little.
    ASSERT_TRUE(Qt::mightBeRichText("Api error: " + page));
    world.app->showError("api error: " + page);
    world.app->showInfo("Code sent", "<b>not bold</b>");
    std::vector<QMessageBox*> boxes;
    WaitUi([&] {
        // Starts afresh at each poll, so a box is not collected twice and no pointer from an
        // earlier poll is kept.
        boxes.clear();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                boxes.push_back(box);
        }
        return boxes.size() == 2;
    });
    ASSERT_EQ(boxes.size(), 2u);
    for (QMessageBox* box : boxes) {
        EXPECT_EQ(box->textFormat(), Qt::PlainText) << box->text().toStdString();
    }
    world.closeDialogs();
}

TEST(MainWindowTest, ClosingOnlyHidesAndShowBringsTheSameContentBack) {
    EnsureQtApp();
    ui::MainWindow win;
    int told = 0;  // the tray's word that the program keeps running: the first close only
    win.onFirstClose = [&told] { ++told; };
    auto* content = new QLabel("content");
    win.setCentralWidget(content);
    win.show();
    // close() returns false when the window turns the close event down, which is how hiding
    // differs here from really closing.
    EXPECT_FALSE(win.close());
    EXPECT_FALSE(win.isVisible());
    win.bringToFront();
    EXPECT_TRUE(win.isVisible());
    EXPECT_EQ(win.centralWidget(), content);
    win.close();
    EXPECT_EQ(told, 1);
    win.bringToFront();

    // Minimised to the task bar, the window comes back up too, not just "shown" minimised.
    win.showMinimized();
    ASSERT_TRUE(win.isMinimized());
    win.bringToFront();
    EXPECT_TRUE(win.isVisible());
    EXPECT_FALSE(win.isMinimized());
}

TEST(MainWindowTest, FitsTheScreensFreeAreaElseExactly400By600) {
    // QMargins lists left, top, right, bottom, and the expected size excludes the frame. "Exactly
    // room for it" is 402−1−1 = 400 by 631−30−1 = 600. The laptop loses height only, 480−31 = 449,
    // and the narrow area width only, 350−8 = 342. The last row shows the lower bound of 240 by
    // 240, which holds even where the area is smaller.
    struct Case {
        const char* name;
        QSize available;
        QMargins frame;
        QSize size;
    } cases[] = {
        {"a large screen", {1920, 1040}, {1, 30, 1, 1}, {400, 600}},
        {"exactly room for it", {402, 631}, {1, 30, 1, 1}, {400, 600}},
        // 1366×768 pixels at 150 %: 911×512 units less a task bar of 32.
        {"a laptop at 150 %", {911, 480}, {1, 30, 1, 1}, {400, 449}},
        {"a narrow area", {350, 900}, {4, 30, 4, 4}, {342, 600}},
        {"an absurdly small area", {100, 100}, {}, {240, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::FittedWindowSize(ui::MainWindow::kSize, c.available, c.frame), c.size);
    }
}

// Shrunk to a small free area, the window's screen scrolls, so every row stays reachable;
// given room, the window is exactly 400×600 and fixed.
TEST(MainWindowTest, ShrunkToFitItsScreenScrolls) {
    TabsWorld world;
    world.start();
    std::vector<fit::User> users;
    // Enough rows to overflow a window under 300 high, yet few enough to fit 600 without
    // scrolling; both are checked below.
    for (int i = 0; i < 12; ++i)
        users.push_back({std::to_string(100 + i), "Rider " + std::to_string(i)});
    ui::MainWindow win;
    win.setCentralWidget(new ui::UserScreen(*world.app, users));
    win.show();
    QApplication::processEvents();  // the fit to the offscreen screen that showing makes
    // Read only after show(): before that a widget normally has no native window, and
    // windowHandle() would be null.
    const QMargins frame = win.windowHandle()->frameMargins();
    win.fitInto(QRect(0, 0, 911, 300));
    QApplication::processEvents();
    EXPECT_EQ(win.size(), QSize(400, 300 - frame.top() - frame.bottom()));
    EXPECT_TRUE(QRect(0, 0, 911, 300).contains(win.frameGeometry()));
    // Equal limits keep the user from resizing the window, in its shrunken state too.
    EXPECT_EQ(win.minimumSize(), win.maximumSize());
    auto* scroll = win.centralWidget()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    QWidget* last = nullptr;  // "Continue", below the list of users
    for (auto* b : scroll->findChildren<QPushButton*>()) {
        if (b->text() == "Continue")
            last = b;
    }
    ASSERT_NE(last, nullptr);
    scroll->ensureWidgetVisible(last);
    QApplication::processEvents();
    // Translates the button's rectangle into the viewport's coordinates, so that "contains" means
    // the whole button is in sight and not just a part of it.
    QRect inViewport(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport));

    // The same window gets room again and has to grow back from its shrunken size.
    win.fitInto(QRect(0, 0, 1920, 1040));
    QApplication::processEvents();
    EXPECT_EQ(win.size(), QSize(400, 600));
    EXPECT_EQ(win.minimumSize(), QSize(400, 600));
    EXPECT_EQ(win.maximumSize(), QSize(400, 600));
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
}

// The platform appends a declared display name to the title bar of every window, so the
// error dialog would read "Error — Ardvik Zorvelin" there. Without one the application's name
// stands in for it and titles are shown as they are set.
TEST(Application, DeclaresItsIdentityWithoutADisplayNameForTheTitleBars) {
    EnsureQtApp();
    ui::DeclareApplication();
    EXPECT_EQ(QGuiApplication::desktopFileName(), "com.ardvik.zorvelin");
    EXPECT_EQ(QCoreApplication::applicationVersion(), "1.0.0");
    const QString name = QCoreApplication::applicationName();
    // Had a display name been declared, it would not follow this change. The name is shared by the
    // whole process, so it is put back below; the check between is non-fatal, so that happens even
    // when it fails.
    QCoreApplication::setApplicationName("renamed-for-the-test");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "renamed-for-the-test");
    QCoreApplication::setApplicationName(name);
}

TEST(Theme, AccentReplacesTheHighlightInLightAndDarkPalettes) {
    EnsureQtApp();
    QPalette light = QApplication::style()->standardPalette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    for (const QPalette& base : {light, dark}) {
        QPalette themed = ui::ardvikTheme(base);
        // The inactive group counts too, or a selection would change colour when its window loses
        // the focus.
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_EQ(themed.color(group, QPalette::Highlight), QColor(18, 185, 129));
            EXPECT_EQ(themed.color(group, QPalette::Highlight).alpha(), 255);
        }
        // These roles must come through from the base palette unchanged; the accent touches the
        // highlight, not the text drawn on it.
        for (auto role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
                          QPalette::Button, QPalette::HighlightedText}) {
            EXPECT_EQ(themed.color(QPalette::Active, role), base.color(QPalette::Active, role));
        }
    }
    // A theme that ignored its base and returned one fixed palette would fail here.
    EXPECT_NE(ui::ardvikTheme(light).color(QPalette::Window),
              ui::ardvikTheme(dark).color(QPalette::Window));
}

TEST(Theme, IconIsTheBuiltInRoundedGreenSquareWithAWhiteMark) {
    EnsureQtApp();
    QImage icon = QImage::fromData(ui::IconPng(), "PNG");
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(64, 64));
    EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0);              // outside the rounding
    EXPECT_EQ(icon.pixelColor(32, 6), QColor(18, 185, 129));  // the green square
    EXPECT_EQ(icon.pixelColor(32, 32), QColor(Qt::white));    // the mark across the middle
    // Looks along row 1 in the top left corner for a pixel that is neither clear nor solid, the
    // sign of a smoothed edge; a hard-cut corner has only alpha 0 and 255.
    bool partlyTransparentEdge = false;
    for (int x = 0; x < 16; ++x) {
        int a = icon.pixelColor(x, 1).alpha();
        partlyTransparentEdge |= a > 0 && a < 255;
    }
    EXPECT_TRUE(partlyTransparentEdge);
    EXPECT_FALSE(ui::TrayIcon().isNull());
}

}  // namespace
}  // namespace zorvelin::testing
