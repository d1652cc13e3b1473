// What a rider meets on each screen beyond its texts: where the focus starts and goes, what
// Enter does, long names, the hint when no user is chosen, the focus on a row's buttons, the
// reason's colour, and a name for every control in the accessibility tree.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QToolTip>

#include <cmath>
#include <functional>

#include "fit_writer.hpp"
#include "tabs_world.hpp"
#include "ui/activity_list.hpp"
#include "ui/theme.hpp"

namespace zorvelin::testing {
namespace {

state::Activity ride(std::string id, std::int64_t start, std::string status, std::string file = "",
                     std::string error = "") {
    state::Activity a;
    a.ExternalID = std::move(id);
    a.StartTime = state::Instant::FromUnix(start);
    a.Status = std::move(status);
    a.FilePath = std::move(file);
    a.Error = std::move(error);
    return a;
}

// The focused widget once the window is active.
QWidget* focused(TabsWorld& w) {
    w.window->activateWindow();
    WaitUi([&] { return QApplication::focusWidget() != nullptr; }, std::chrono::seconds(2));
    return QApplication::focusWidget();
}

// Every control in the accessibility tree under `root` that has no name: "role at path".
std::vector<std::string> unnamedControls(QObject* root) {
    std::vector<std::string> unnamed;
    std::function<void(QAccessibleInterface*, std::string)> walk = [&](QAccessibleInterface* node,
                                                                       std::string path) {
        if (node == nullptr || node->state().invisible)
            return;
        const QAccessible::Role role = node->role();
        const bool control = role == QAccessible::PushButton || role == QAccessible::CheckBox ||
                             role == QAccessible::RadioButton ||
                             role == QAccessible::EditableText || role == QAccessible::PageTab ||
                             role == QAccessible::List || role == QAccessible::ListItem;
        if (control && node->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.push_back(std::to_string(role) + " at " + path);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), path + "/" + std::to_string(i));
    };
    walk(QAccessible::queryAccessibleInterface(root), "");
    return unnamed;
}

QDialog* shownDialog(const QString& title) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowTitle() == title)
            return qobject_cast<QDialog*>(top);
    }
    return nullptr;
}

TEST(Screens, TheFirstFieldOfEachScreenHasTheFocusAndEnterPressesItsButton) {
    TempDir data;
    TabsWorld w;
    w.start();
    ASSERT_NE(w.find<QLineEdit>("email"), nullptr);
    EXPECT_EQ(focused(w), w.find<QLineEdit>("email"));

    // Signed in without a data folder: the folder screen, its picker on Enter.
    w.signIn();
    w.app->render();
    ASSERT_NE(w.find<QWidget>("findFolderScreen"), nullptr);
    EXPECT_EQ(focused(w), w.find<QPushButton>("selectFolder"));
    AddUser(data.path(), "222", "Jane");
    AddUser(data.path(), "333", "Lee");
    w.nextFolder = QString::fromStdString(data.str());
    QTest::keyClick(focused(w), Qt::Key_Return);
    SettleUi();
    EXPECT_EQ(w.pickerOpened, 1);

    // Two users: the user screen, the first option focused; Down chooses, Enter continues.
    ASSERT_NE(w.find<QWidget>("userScreen"), nullptr);
    auto* first = qobject_cast<QRadioButton*>(focused(w));
    ASSERT_NE(first, nullptr);
    QTest::keyClick(first, Qt::Key_Space);
    QTest::keyClick(focused(w), Qt::Key_Return);
    EXPECT_EQ(w.store->Snapshot().TPUserID, "222");
    ASSERT_NE(w.tabs(), nullptr);
}

// A name far wider than the window wraps: nothing scrolls sideways and "Continue" stays in
// sight.
TEST(Screens, ALongUserNameWraps) {
    TabsWorld w;
    w.start();
    const std::string name =
        "Maximiliane-Theodora Wolkenstein-Trostburg von Hohenzollern " + std::string(60, 'W');
    w.window->setCentralWidget(new ui::UserScreen(*w.app, {{"222", name}, {"333", "Lee"}}));
    w.window->resize(400, 600);
    QApplication::processEvents();
    auto* scroll = w.screen()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(), 400);
    QAbstractButton* next = w.button("Continue");
    ASSERT_NE(next, nullptr);
    EXPECT_LE(next->mapTo(scroll->viewport(), QPoint(next->width(), 0)).x(),
              scroll->viewport()->width());
}

// The data folder goes away while the tabs show: once the engine has looked and found none,
// the Activities tab says so instead of showing no ride in silence.
TEST(Screens, TheActivitiesTabSaysWhenNoDataFolderIsFound) {
    TabsWorld w;
    AddUser(w.home / "TPVirtual", "222", "Jane");
    w.signIn();
    w.start();
    ASSERT_NE(w.tabs(), nullptr);
    w.tabs()->setCurrentIndex(1);
    auto* hint = w.find<QLabel>("noFolderHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->isVisible());

    std::filesystem::remove_all(w.home / "TPVirtual");
    w.click("Refresh");
    EXPECT_TRUE(WaitUi([&] { return hint->isVisible(); }));
    EXPECT_TRUE(hint->text().contains("No TrainingPeaks Virtual folder is found"));
}

// Two riders and none chosen: the Activities tab says how to choose; once chosen in Settings,
// the hint goes and the user line names the rider at once.
TEST(Screens, NoUserChosenHintAndTheUserLineFollowsAChange) {
    TabsWorld w;
    AddUser(w.home / "TPVirtual", "222", "Jane");
    AddUser(w.home / "TPVirtual", "333", "Lee");
    w.signIn();
    w.start();
    ASSERT_NE(w.tabs(), nullptr);
    auto* hint = w.find<QLabel>("noUserHint");
    ASSERT_NE(hint, nullptr);
    w.tabs()->setCurrentIndex(1);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(hint->text().contains("\"Change user\""));
    EXPECT_EQ(w.find<QLabel>("userLine")->text(), "No user selected!");

    w.click("Change user");
    QDialog* dialog = shownDialog("Select user");
    ASSERT_NE(dialog, nullptr);
    w.click(dialog->findChildren<QRadioButton*>()[1]);
    // Found before the click: the click closes the dialog, which deletes itself and its
    // buttons.
    QAbstractButton* use = nullptr;
    for (auto* b : dialog->findChildren<QAbstractButton*>()) {
        if (b->text() == "Use selected")
            use = b;
    }
    w.click(use);
    ASSERT_TRUE(
        WaitUi([&] { return w.find<QLabel>("userLine")->text() == "Selected user: Lee (333)"; }));
    w.tabs()->setCurrentIndex(1);
    EXPECT_TRUE(WaitUi([&] { return !hint->isVisible(); }));
}

// Settings: Tab goes from control to control, none of them invisible; the box keeps the
// focus while its change runs.
TEST(Screens, SettingsTabStopsAreTheControls) {
    TabsWorld w;
    AddUser(w.home / "TPVirtual", "222", "Jane");
    w.signIn();
    w.start();
    ASSERT_NE(w.tabs(), nullptr);
    QWidget* start = w.find<QPushButton>("logout");
    start->setFocus(Qt::TabFocusReason);
    std::vector<QString> stops;
    for (QWidget* at = focused(w); at != nullptr && stops.size() < 8;) {
        stops.push_back(at->objectName());
        QTest::keyClick(at, Qt::Key_Tab);
        at = QApplication::focusWidget();
        if (at == start)
            break;
    }
    const std::vector<QString> expected = {"logout", "selectFolder", "changeUser", "startOnLogin"};
    ASSERT_GE(stops.size(), expected.size());
    EXPECT_EQ(std::vector<QString>(stops.begin(), stops.begin() + 4), expected);

    auto* box = w.find<QCheckBox>("startOnLogin");
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_TRUE(box->hasFocus());
    ASSERT_TRUE(WaitUi([&] { return w.store->Snapshot().StartOnLogin; }));
    EXPECT_TRUE(box->hasFocus());
}

// A code asked for again empties the code entry: the old wrong code does not stay.
TEST(Screens, SendCodeAgainEmptiesTheCode) {
    TabsWorld w;
    w.start();
    w.find<QLineEdit>("email")->setText(QString::fromStdString(w.email));
    w.click("Send code");
    w.takeDialog();
    QTest::keyClicks(w.find<QLineEdit>("code"), "999999");
    w.click("Send code");
    w.takeDialog();
    EXPECT_TRUE(w.find<QLineEdit>("code")->text().isEmpty());
}

// "Upload all pending" by keyboard leaves the focus beside it, not somewhere in the list.
TEST(Screens, UploadAllByKeyboardKeepsTheFocusInSight) {
    TabsWorld w;
    AddUser(w.home / "TPVirtual", "222", "Jane");
    w.server.setDelay("/app/activities", std::chrono::milliseconds(500));
    w.signIn();
    w.store->Update([&](state::Config& cfg) {
        cfg.TPUserID = "222";
        auto file = w.home / "r.fit";
        WriteFile(file, SynthesizeRide({}));
        cfg.Activities = {ride("r", 1740000000, "pending", file.string())};
    });
    w.start();
    w.tabs()->setCurrentIndex(1);
    QWidget* all = w.find<QPushButton>("uploadAll");
    all->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused(w), Qt::Key_Space);
    EXPECT_FALSE(all->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), w.find<QPushButton>("refresh"));
    ASSERT_TRUE(WaitUi([&] { return w.server.uploadCount() == 1 && all->isEnabled(); }));
}

// The keyboard's place among a row's buttons is drawn in the accent colour; a click on the
// row's text shows its whole reason.
TEST(Screens, RowFocusIsVisibleAndAClickShowsTheWholeReason) {
    TabsWorld w;
    AddUser(w.home / "TPVirtual", "222", "Jane");
    w.signIn();
    const std::string reason =
        "upload failed: the service refused the file because its header names a product it "
        "does not know, and it keeps no record of such files";
    w.store->Update([&](state::Config& cfg) {
        cfg.TPUserID = "222";
        cfg.Activities = {ride("r", 1740000000, "failed", "", reason)};
    });
    w.start();
    w.tabs()->setCurrentIndex(1);
    auto* list = w.find<ui::ActivityListView>("activities");
    ASSERT_NE(list, nullptr);
    auto accentPixels = [&] {
        QImage shot = list->viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                count += QColor(shot.pixel(x, y)) == ui::AccentColor();
        return count;
    };
    const int before = accentPixels();
    w.find<QPushButton>("uploadAll")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(focused(w), Qt::Key_Tab);
    ASSERT_TRUE(list->hasFocus());
    EXPECT_GT(accentPixels(), before + 40);

    QRect row = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.topLeft() + QPoint(20, 20));
    ASSERT_TRUE(WaitUi([] { return QToolTip::isVisible(); }));
    QTextDocument drawn;
    drawn.setHtml(QToolTip::text());
    EXPECT_EQ(drawn.toPlainText().toStdString(), "U" + reason.substr(1));
    QToolTip::hideText();
}

// The reason's grey meets 4.5:1 on the row's background, light or dark.
TEST(Screens, TheReasonColourContrasts) {
    auto luminance = [](QColor c) {
        auto channel = [](double v) {
            v /= 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    for (auto [text, base] : {std::pair{QColor(Qt::black), QColor(Qt::white)},
                              std::pair{QColor(Qt::white), QColor(30, 30, 30)}}) {
        QPalette palette;
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Base, base);
        const double a = luminance(ui::detailColor(palette)), b = luminance(base);
        EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 4.5);
    }
}

// Every control of every screen has a name in the accessibility tree.
TEST(Screens, EveryControlHasAnAccessibleName) {
    TabsWorld w;
    AddUser(w.home / "TPVirtual", "222", "Jane");
    AddUser(w.home / "TPVirtual", "333", "");
    w.store->Update([&](state::Config& cfg) {
        cfg.Activities = {ride("r", 1740000000, "failed", "", "upload failed: no")};
    });
    w.start();
    w.find<QLineEdit>("email")->setText(QString::fromStdString(w.email));
    w.click("Send code");
    w.takeDialog();
    EXPECT_EQ(unnamedControls(w.window.get()), std::vector<std::string>{}) << "sign-in";

    w.signIn();
    for (QWidget* screen :
         {static_cast<QWidget*>(new ui::FindFolderScreen(*w.app, "message", true)),
          static_cast<QWidget*>(new ui::FitFolderScreen(*w.app, "222")),
          static_cast<QWidget*>(
              new ui::UserScreen(*w.app, fit::DiscoverUsersIn((w.home / "TPVirtual").string())))}) {
        w.window->setCentralWidget(screen);
        QApplication::processEvents();
        EXPECT_EQ(unnamedControls(w.window.get()), std::vector<std::string>{})
            << screen->objectName().toStdString();
    }

    w.app->render();
    ASSERT_NE(w.tabs(), nullptr);
    for (int i = 0; i < 3; ++i) {
        w.tabs()->setCurrentIndex(i);
        QApplication::processEvents();
        EXPECT_EQ(unnamedControls(w.window.get()), std::vector<std::string>{})
            << w.tabs()->tabText(i).toStdString();
    }
    w.tabs()->setCurrentIndex(0);
    w.click("Change user");
    QDialog* dialog = shownDialog("Select user");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(unnamedControls(dialog), std::vector<std::string>{}) << "user dialog";
    dialog->reject();
}

// From the sign-in screen to a ride's "Re-upload" with the keyboard alone.
TEST(Screens, FromSignInToReuploadByKeyboard) {
    TabsWorld w;
    AddUser(w.home / "TPVirtual", "222", "Jane");
    auto file = w.home / "r.fit";
    RideOptions options;
    options.seconds = 120;
    WriteFile(file, SynthesizeRide(options));
    w.store->Update([&](state::Config& cfg) {
        cfg.TPUserID = "222";
        cfg.Activities = {ride("r", 1740000000, "failed", file.string(), "upload failed: no")};
    });
    w.start();
    auto press = [&](Qt::Key key) { QTest::keyClick(focused(w), key); };
    QTest::keyClicks(focused(w), QString::fromStdString(w.email));
    press(Qt::Key_Return);
    ASSERT_TRUE(WaitUi([] { return shownDialog("Code sent") != nullptr; }));
    QTest::keyClick(shownDialog("Code sent"), Qt::Key_Return);
    ASSERT_TRUE(WaitUi([] { return shownDialog("Code sent") == nullptr; }));
    QTest::keyClicks(focused(w), QString::fromStdString(w.server.codeFor(w.email)));
    press(Qt::Key_Return);
    ASSERT_TRUE(WaitUi([&] { return w.tabs() != nullptr; }));

    // The tab bar has the focus: Right brings "Activities", Tab enters it.
    press(Qt::Key_Right);
    EXPECT_EQ(w.tabs()->currentIndex(), 1);
    press(Qt::Key_Tab);  // Refresh
    press(Qt::Key_Tab);  // Upload all pending
    press(Qt::Key_Tab);  // the list, on the first ride
    press(Qt::Key_Tab);  // its View
    press(Qt::Key_Tab);  // its Re-upload
    auto* list = w.find<ui::ActivityListView>("activities");
    ASSERT_TRUE(list->hasFocus());
    EXPECT_EQ(list->focusedButton(), ui::ActivityRowDelegate::Button::Reupload);
    EXPECT_EQ(list->accessibleDescription(), "Re-upload r");
    press(Qt::Key_Space);
    ASSERT_TRUE(WaitUi([&] { return w.server.uploadCount() == 1; }));
}

}  // namespace
}  // namespace zorvelin::testing
