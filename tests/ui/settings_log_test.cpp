// The Settings and Log tabs, driven through clicks on the offscreen window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include "tabs_world.hpp"
#include "ui/log_view.hpp"

namespace zorvelin::testing {
namespace {

// A signed-in rider whose default data folder holds the given users (ID, name).
void startWithUsers(TabsWorld& w, const std::vector<std::pair<std::string, std::string>>& users,
                    const std::string& storedID) {
    for (const auto& [id, name] : users)
        AddUser(w.home / "TPVirtual", id, name);
    std::filesystem::create_directories(w.home / "TPVirtual");
    w.signIn();
    w.store->Update([&](state::Config& cfg) { cfg.TPUserID = storedID; });
    w.start();
    ASSERT_NE(w.tabs(), nullptr);
}

QDialog* userDialog() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (dialog != nullptr && dialog->isVisible() && dialog->windowTitle() == "Select user") {
            return dialog;
        }
    }
    return nullptr;
}

QAbstractButton* dialogButton(QDialog* dialog, const QString& text) {
    for (auto* b : dialog->findChildren<QAbstractButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

TEST(SettingsTab, UserLine) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> users;
        std::string stored;
        QString line;
    } cases[] = {
        {{{"222", "Jane"}}, "222", "Selected user: Jane (222)"},
        {{{"222", ""}}, "222", "Selected user: 222"},
        {{{"222", "Jane"}}, "999", "No user selected!"},
        {{{"222", "Jane"}}, "", "No user selected!"},
        {{}, "222", "No user selected!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString() + " / " + c.stored);
        TabsWorld w;
        startWithUsers(w, c.users, c.stored);
        // The name comes from the logs, read on a worker.
        EXPECT_TRUE(WaitUi([&] { return w.hasLabel(c.line); }));
    }
}

TEST(SettingsTab, AccountAndDataFolderEntry) {
    TempDir other;  // outlives the program, which watches it
    TabsWorld w;
    startWithUsers(w, {{"222", "Jane"}}, "222");
    EXPECT_TRUE(w.hasLabel("Ardvik account"));
    EXPECT_TRUE(w.hasLabel("TrainingPeaks Virtual"));
    EXPECT_TRUE(w.hasLabel("Ardvik Zorvelin " ZORVELIN_VERSION));  // the version that runs
    EXPECT_NE(w.button("Logout"), nullptr);
    QLineEdit* entry = w.find<QLineEdit>("tpDirectory");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isEnabled());
    EXPECT_EQ(entry->text(), "");  // the default folder is in use, nothing stored
    EXPECT_EQ(entry->placeholderText(), "c:/users/quelby/Documents/TPVirtual");

    // A folder chosen here with one user is stored and shown in the entry.
    AddUser(other.path(), "444", "Lee");
    w.nextFolder = QString::fromStdString(other.str());
    w.click("Select the TPVirtual directory");
    EXPECT_EQ(w.store->Snapshot().TPVirtualDir, other.str());
    EXPECT_EQ(w.store->Snapshot().TPUserID, "444");
    ASSERT_TRUE(WaitUi([&] {
        return w.find<QLineEdit>("tpDirectory") &&
               w.find<QLineEdit>("tpDirectory")->text() == other.str().c_str();
    }));
}

// The picker answers after the tab that opened it was replaced (the service ended the session
// meanwhile, and the window was shown again): the answer still takes effect, and nothing reads
// the tab that is gone (the address sanitizer leg watches).
// The picker's answer goes to the tab that asked; once a new main view has replaced it, the
// answer goes nowhere (and reads nothing freed: the address sanitizer's leg).
TEST(SettingsTab, APickersAnswerForATabThatIsGoneDoesNothing) {
    TempDir other;  // outlives the program, which watches it
    TabsWorld w;
    startWithUsers(w, {{"222", "Jane"}}, "222");
    AddUser(other.path(), "444", "Lee");
    w.holdPicker = true;
    w.click("Select the TPVirtual directory");
    ASSERT_TRUE(w.heldPicker);
    // It opened at the folder in effect, not wherever the program was started from.
    EXPECT_EQ(w.pickerStartedAt.toStdString(), (w.home / "TPVirtual").string());
    w.app->render();  // a new main view: the tab that asked is deleted
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    w.heldPicker(QString::fromStdString(other.str()), QString());
    SettleUi();
    EXPECT_EQ(w.store->Snapshot().TPVirtualDir, "");
    EXPECT_EQ(w.store->Snapshot().TPUserID, "222");
    EXPECT_TRUE(w.dialogs().empty());
    EXPECT_NE(w.tabs(), nullptr);
}

TEST(SettingsTab, FolderWithSeveralUsersReplacesTheMainView) {
    TempDir other;  // outlives the program, which watches it
    TabsWorld w;
    startWithUsers(w, {{"222", "Jane"}}, "222");
    AddUser(other.path(), "444", "Lee");
    AddUser(other.path(), "555");
    w.nextFolder = QString::fromStdString(other.str());
    w.click("Select the TPVirtual directory");
    EXPECT_EQ(w.tabs(), nullptr);
    EXPECT_TRUE(w.hasLabel("Select your user"));
    EXPECT_EQ(w.find<QCheckBox>("startOnLogin"), nullptr);
}

TEST(SettingsTab, ChangeUserWithOneUserPreselectsIt) {
    TabsWorld w;
    startWithUsers(w, {{"222", "Jane"}}, "222");
    w.click("Change user");
    QDialog* dialog = userDialog();
    ASSERT_NE(dialog, nullptr);
    auto options = dialog->findChildren<QRadioButton*>();
    ASSERT_EQ(options.size(), 1);
    EXPECT_TRUE(options[0]->isChecked());
    EXPECT_EQ(options[0]->accessibleName(), "Jane (222)");
    w.click(dialogButton(dialog, "Use selected"));
    EXPECT_GE(w.logIndex("Switched to user from 222 to 222"), 0);
    EXPECT_EQ(userDialog(), nullptr);
}

TEST(SettingsTab, ChangeUserWithThreeUsers) {
    TabsWorld w;
    startWithUsers(w, {{"222", "Jane"}, {"333", ""}, {"444", ""}}, "222");
    w.click("Change user");
    EXPECT_GE(w.logIndex("Detected 3 TrainingPeaks Virtual users"), 0);
    QDialog* dialog = userDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChildren<QLabel*>().first()->text(),
              "Select the TrainingPeaks Virtual user to use:");

    // The user in use is the one marked.
    for (auto* option : dialog->findChildren<QRadioButton*>())
        EXPECT_EQ(option->isChecked(), option->objectName() == "user-222")
            << option->objectName().toStdString();
    w.click(dialogButton(dialog, "Cancel"));
    EXPECT_EQ(w.store->Snapshot().TPUserID, "222");

    // Cancel changes nothing.
    w.click("Change user");
    dialog = userDialog();
    ASSERT_NE(dialog, nullptr);
    w.click(dialogButton(dialog, "Cancel"));
    EXPECT_EQ(w.store->Snapshot().TPUserID, "222");

    w.click("Change user");
    dialog = userDialog();
    ASSERT_NE(dialog, nullptr);
    auto options = dialog->findChildren<QRadioButton*>();
    ASSERT_EQ(options.size(), 3);
    w.click(options[2]);
    w.click(dialogButton(dialog, "Use selected"));
    EXPECT_EQ(w.store->Snapshot().TPUserID, "444");
    EXPECT_GE(w.logIndex("Switched to user from 222 to 444"), 0);
    // The user line follows the change at once.
    EXPECT_TRUE(WaitUi([&] { return w.hasLabel("Selected user: 444"); }));
}

// Seals with `inner`; while closed, a seal first waits to be opened: a save stuck on a slow
// disk. A closed gate opens by itself after half a minute, so a shell that waits on the save
// fails the test instead of hanging it.
class GatedSealer final : public platform::Sealer {
  public:
    explicit GatedSealer(std::shared_ptr<const platform::Sealer> inner)
        : inner_(std::move(inner)) {}
    Result<std::string> Seal(std::string_view clear) const override {
        {
            std::unique_lock lock(mu_);
            ++waiting_;
            opened_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
            --waiting_;
        }
        return inner_->Seal(clear);
    }
    Result<std::string> Unseal(std::string_view sealed) const override {
        return inner_->Unseal(sealed);
    }
    bool LooksSealed(std::string_view bytes) const override { return inner_->LooksSealed(bytes); }
    void close() {
        std::lock_guard lock(mu_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(mu_);
        open_ = true;
        opened_.notify_all();
    }
    int waiting() const {
        std::lock_guard lock(mu_);
        return waiting_;
    }

  private:
    std::shared_ptr<const platform::Sealer> inner_;
    mutable std::mutex mu_;
    mutable std::condition_variable opened_;
    bool open_ = true;
    mutable int waiting_ = 0;
};

// The rider's changes show at once while their saves wait on the disk, and reach the file in
// order once it answers: the interface thread never waits for a save.
TEST(SettingsTab, ChangesShowAtOnceWhileTheirSavesWaitOnTheDisk) {
    TabsWorld w;
    const std::string key = (w.home / "seal.key").string();
    auto sealer = std::make_shared<GatedSealer>(UserSealer(key));
    w.store = state::Store::Load(w.store->Path(), sealer);
    startWithUsers(w, {{"222", "Jane"}, {"444", "Joe"}}, "222");
    ASSERT_TRUE(WaitUi([&] { return w.store->Snapshot().Initialized; }));

    sealer->close();
    w.click("Change user");
    QDialog* dialog = userDialog();
    ASSERT_NE(dialog, nullptr);
    auto options = dialog->findChildren<QRadioButton*>();
    ASSERT_EQ(options.size(), 2);
    w.click(options[1]);
    w.click(dialogButton(dialog, "Use selected"));
    // The save is stuck sealing the token, and the Settings tab already names the new user.
    ASSERT_TRUE(WaitUi([&] { return sealer->waiting() > 0; }));
    EXPECT_TRUE(WaitUi([&] { return w.hasLabel("Selected user: Joe (444)"); }));

    // A second change while the first save waits: "Logout" shows the sign-in screen at once.
    w.click("Logout");
    EXPECT_TRUE(WaitUi([&] { return w.hasLabel("Welcome to Ardvik Zorvelin"); }));
    EXPECT_GT(sealer->waiting(), 0);
    EXPECT_EQ(ReadFile(w.store->Path()).find("\"444\""), std::string::npos);

    // Once the disk answers, the file holds both changes: the older save never comes last.
    sealer->open();
    EXPECT_TRUE(WaitUi([&] {
        const state::Config onDisk =
            state::Store::Load(w.store->Path(), UserSealer(key))->Snapshot();
        return onDisk.TPUserID == "444" && onDisk.Token.empty();
    }));
}

TEST(SettingsTab, ChangeUserWithNobodyFound) {
    TabsWorld w;
    startWithUsers(w, {}, "");
    w.click("Change user");
    ShownDialog shown = w.takeDialog();
    EXPECT_EQ(shown.title, "No users found");
    EXPECT_EQ(shown.text,
              "No TrainingPeaks Virtual users were found. Launch TrainingPeaks Virtual first, or "
              "add a FitFiles folder manually.");
}

// Start on login: each change runs once on a worker; a failure is followed by exactly one
// opposite operation, and the box ends where the stored choice is. One failure shows one
// dialog: when the undo fails too, that goes to the log, not into a second dialog on top.
TEST(SettingsTab, StartOnLogin) {
    struct Case {
        const char* name;
        std::string enableError, disableError;
        std::vector<std::string> calls;
        std::vector<QString> errors;
        bool stored;
        std::string logged;  // the undo's failure, or empty
    } cases[] = {
        {"success", "", "", {"enable /opt/zorvelin/zorvelin"}, {}, true, ""},
        {"registration fails, removal succeeds",
         "boom",
         "",
         {"enable /opt/zorvelin/zorvelin", "disable"},
         {"Could not update start-on-login: boom"},
         false,
         ""},
        {"both fail: one retry, one dialog",
         "boom",
         "no entry",
         {"enable /opt/zorvelin/zorvelin", "disable"},
         {"Could not update start-on-login: boom"},
         false,
         "Could not undo the failed start-on-login change: no entry"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TabsWorld w;
        startWithUsers(w, {{"222", "Jane"}}, "222");
        EXPECT_TRUE(w.autostart().empty());  // StartOnLogin off: building writes nothing
        w.enableError = c.enableError;
        w.disableError = c.disableError;
        QCheckBox* box = w.find<QCheckBox>("startOnLogin");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Start on login");
        w.click(box);
        ASSERT_TRUE(WaitUi([&] { return w.autostart().size() == c.calls.size(); }));
        ASSERT_TRUE(WaitUi([&] { return box->isEnabled(); }));
        // Give a wrongly queued further operation or dialog time to show itself.
        WaitUi([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(w.autostart(), c.calls);
        std::vector<QString> errors = w.takeDialogs(c.errors.size());
        EXPECT_EQ(errors, c.errors);
        EXPECT_TRUE(w.dialogs().empty());
        if (!c.logged.empty()) {
            EXPECT_GE(w.logIndex(c.logged), 0);
        }
        EXPECT_EQ(w.store->Snapshot().StartOnLogin, c.stored);
        EXPECT_EQ(box->isChecked(), c.stored);
    }
}

TEST(SettingsTab, StoredStartOnLoginRegistersAgainOnEveryBuild) {
    TabsWorld w;
    AddUser(w.home / "TPVirtual", "222", "Jane");
    w.store->Update([](state::Config& cfg) { cfg.StartOnLogin = true; });
    w.signIn();
    w.start();
    ASSERT_TRUE(WaitUi([&] { return w.autostart().size() == 1; }));
    EXPECT_EQ(w.autostart()[0], "enable /opt/zorvelin/zorvelin");
    ASSERT_TRUE(WaitUi([&] { return w.find<QCheckBox>("startOnLogin")->isEnabled(); }));
    EXPECT_TRUE(w.find<QCheckBox>("startOnLogin")->isChecked());
    EXPECT_TRUE(w.store->Snapshot().StartOnLogin);

    // Each further build of the main view registers again and stores the choice once more.
    auto storeChanges = [&] {
        auto lines = w.logLines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.ends_with("  State store changed.");
        });
    };
    ASSERT_TRUE(WaitUi([&] { return storeChanges() >= 1; }));
    const auto before = storeChanges();
    w.app->render();
    ASSERT_TRUE(WaitUi([&] { return w.autostart().size() == 2; }));
    EXPECT_EQ(w.autostart()[1], "enable /opt/zorvelin/zorvelin");
    ASSERT_TRUE(WaitUi([&] { return storeChanges() == before + 1; }));
    ASSERT_TRUE(WaitUi([&] { return w.find<QCheckBox>("startOnLogin")->isEnabled(); }));
    EXPECT_TRUE(w.find<QCheckBox>("startOnLogin")->isChecked());
}

TEST(LogTab, ShowsTheLogSelectableCopyableAndClearEmptiesIt) {
    TabsWorld w;
    startWithUsers(w, {{"222", "Jane"}}, "222");
    ui::LogView* view = w.logView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->toPlainText().contains("Started."));
    EXPECT_TRUE(view->isReadOnly());
    EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    view->selectAll();
    view->copy();
    EXPECT_TRUE(QApplication::clipboard()->text().contains("Started."));
    // Let the engine's first pass finish its logging first.
    ASSERT_TRUE(WaitUi([&] { return w.store->Snapshot().Initialized; }));
    WaitUi([] { return false; }, std::chrono::milliseconds(300));

    w.click("Clear log");
    EXPECT_EQ(view->toPlainText(), "");
    EXPECT_TRUE(w.logLines().empty());

    w.app->log().logf("After %s", "clearing");
    ASSERT_TRUE(WaitUi([&] { return !view->toPlainText().isEmpty(); }));
    EXPECT_EQ(w.logLines().size(), 1u);
    EXPECT_EQ(view->document()->blockCount(), 1);
    EXPECT_TRUE(view->toPlainText().endsWith("  After clearing"));
}

// A line logged just before "Clear log" queues its update of the view; when that update runs
// after the clearing it must not bring the cleared lines back.
TEST(LogTab, ClearingBeforeAQueuedUpdateKeepsTheViewEmpty) {
    TabsWorld w;
    startWithUsers(w, {{"222", "Jane"}}, "222");
    ui::LogView* view = w.logView();
    ASSERT_NE(view, nullptr);
    w.app->log().logf("Just before clearing");
    w.button("Clear log")->click();  // no events served in between
    WaitUi([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(w.logLines().empty());
    EXPECT_EQ(view->toPlainText(), "");
}

// The text of the line at the top and at the bottom of what the view shows.
QString topLine(ui::LogView* view) {
    return view->cursorForPosition(QPoint(2, 2)).block().text();
}
bool lastLineInSight(ui::LogView* view) {
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    return view->viewport()->rect().contains(view->cursorRect(end));
}

// Lines logged while the Log tab is hidden (another tab in front, or the window in the tray)
// are all reachable when it shows: the view is at the bottom with the newest line in sight,
// and the wheel scrolls.
TEST(LogTab, LinesLoggedWhileHiddenAreAllReachable) {
    for (bool windowHidden : {false, true}) {
        SCOPED_TRACE(windowHidden ? "window in the tray" : "another tab in front");
        TabsWorld w;
        startWithUsers(w, {{"222", "Jane"}}, "222");
        ASSERT_TRUE(WaitUi([&] { return w.store->Snapshot().Initialized; }));
        w.tabs()->setCurrentIndex(windowHidden ? 2 : 0);
        QApplication::processEvents();
        if (windowHidden)
            w.window->hide();
        // Lines long enough to wrap: the view learns their height only as it lays them out.
        for (int i = 1; i <= 600; ++i)
            w.app->log().logf(
                "hidden line %d: Skipping /home/rider/Documents/TPVirtual/222/FITFiles/"
                "ride-%d.fit: file not found",
                i, i);
        QApplication::processEvents();

        w.window->show();
        w.tabs()->setCurrentIndex(2);
        ui::LogView* view = w.logView();
        ASSERT_NE(view, nullptr);
        QScrollBar* bar = view->verticalScrollBar();
        ASSERT_TRUE(WaitUi([&] { return bar->maximum() > 0 && lastLineInSight(view); }));
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_EQ(view->document()->blockCount(), 500);
        EXPECT_TRUE(view->document()->firstBlock().text().contains("  hidden line 101: "));
        EXPECT_TRUE(view->document()->lastBlock().text().contains("  hidden line 600: "));

        // The wheel scrolls up.
        const int bottom = bar->value();
        QWheelEvent wheel(QPointF(20, 20), view->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                          QPoint(0, 120 * 5), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(view->viewport(), &wheel);
        ASSERT_LT(bar->value(), bottom);
    }
}

// While the rider reads further up, new lines (also those that push the oldest out) leave the
// view where it is; back at the bottom, the view follows the newest line again.
TEST(LogTab, FollowsTheBottomOnlyWhileTheRiderIsThere) {
    TabsWorld w;
    startWithUsers(w, {{"222", "Jane"}}, "222");
    ASSERT_TRUE(WaitUi([&] { return w.store->Snapshot().Initialized; }));
    w.tabs()->setCurrentIndex(2);
    ui::LogView* view = w.logView();
    for (int i = 1; i <= 520; ++i)
        w.app->log().logf("line %d", i);
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_TRUE(WaitUi([&] { return bar->maximum() > 0 && lastLineInSight(view); }));

    bar->setSliderPosition(bar->maximum() / 2);  // the rider drags the scroll bar up
    QApplication::processEvents();
    const QString reading = topLine(view);
    ASSERT_FALSE(reading.isEmpty());
    for (int i = 521; i <= 540; ++i) {
        w.app->log().logf("line %d", i);
        QApplication::processEvents();
    }
    ASSERT_TRUE(WaitUi([&] { return view->document()->lastBlock().text().endsWith("line 540"); }));
    EXPECT_FALSE(lastLineInSight(view));
    EXPECT_EQ(topLine(view), reading);

    bar->triggerAction(QAbstractSlider::SliderToMaximum);  // back at the bottom
    QApplication::processEvents();
    w.app->log().logf("line %d", 541);
    ASSERT_TRUE(WaitUi([&] { return view->document()->lastBlock().text().endsWith("line 541"); }));
    EXPECT_TRUE(lastLineInSight(view));
}

// A word with no break point (a long path) is broken inside the view: nothing scrolls
// sideways and every other line stays whole.
TEST(LogTab, ALongWordWrapsInsteadOfClippingOtherLines) {
    TabsWorld w;
    startWithUsers(w, {{"222", "Jane"}}, "222");
    w.tabs()->setCurrentIndex(2);
    ui::LogView* view = w.logView();
    w.app->log().logf("Skipping %s: file not found", "/" + std::string(2000, 'x'));
    w.app->log().logf("a short line after it");
    ASSERT_TRUE(WaitUi([&] {
        return view->document()->lastBlock().text().endsWith("a short line after it") &&
               view->document()->lastBlock().previous().layout()->lineCount() > 1;
    }));
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    const int width = view->viewport()->width();
    for (QTextBlock b = view->document()->firstBlock(); b.isValid(); b = b.next()) {
        ASSERT_NE(b.layout(), nullptr);
        for (int i = 0; i < b.layout()->lineCount(); ++i)
            EXPECT_LE(b.layout()->lineAt(i).naturalTextWidth(), width)
                << b.text().left(40).toStdString();
    }
}

}  // namespace
}  // namespace zorvelin::testing
