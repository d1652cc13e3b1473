// The Settings and Log tabs, driven through clicks on the offscreen window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>

#include "tabs_world.hpp"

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
        EXPECT_TRUE(w.hasLabel(c.line));
    }
}

TEST(SettingsTab, AccountAndDataFolderEntry) {
    TabsWorld w;
    startWithUsers(w, {{"222", "Jane"}}, "222");
    EXPECT_TRUE(w.hasLabel("Ardvik account"));
    EXPECT_TRUE(w.hasLabel("TrainingPeaks Virtual"));
    EXPECT_NE(w.button("Logout"), nullptr);
    QLineEdit* entry = w.app->tpDirectoryEntry;
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isEnabled());
    EXPECT_EQ(entry->text(), "");  // the default folder is in use, nothing stored
    EXPECT_EQ(entry->placeholderText(), "c:/users/quelby/Documents/TPVirtual");

    // A folder chosen here with one user is stored and shown in the entry.
    TempDir other;
    AddUser(other.path(), "444", "Lee");
    w.nextFolder = QString::fromStdString(other.str());
    w.click("Select a the TPVirtual directory");
    EXPECT_EQ(w.store->Snapshot().TPVirtualDir, other.str());
    EXPECT_EQ(w.store->Snapshot().TPUserID, "444");
    ASSERT_TRUE(WaitUi([&] {
        return w.app->tpDirectoryEntry && w.app->tpDirectoryEntry->text() == other.str().c_str();
    }));
}

TEST(SettingsTab, FolderWithSeveralUsersReplacesTheMainView) {
    TabsWorld w;
    startWithUsers(w, {{"222", "Jane"}}, "222");
    TempDir other;
    AddUser(other.path(), "444", "Lee");
    AddUser(other.path(), "555");
    w.nextFolder = QString::fromStdString(other.str());
    w.click("Select a the TPVirtual directory");
    EXPECT_EQ(w.tabs(), nullptr);
    EXPECT_TRUE(w.hasLabel("Select your user"));
    EXPECT_EQ(w.app->autostartCheck, nullptr);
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
    EXPECT_EQ(options[0]->text(), "Jane (222)");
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

    // Nothing chosen: the dialog closes and says so; nothing changes.
    w.click(dialogButton(dialog, "Use selected"));
    EXPECT_EQ(w.takeDialog().text, "Select a user first");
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
    // The user line is computed when the tab is built, not on every change.
    EXPECT_TRUE(w.hasLabel("Selected user: Jane (222)"));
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
// opposite operation, and the box ends where the stored choice is.
TEST(SettingsTab, StartOnLogin) {
    struct Case {
        const char* name;
        std::string enableError, disableError;
        std::vector<std::string> calls;
        std::vector<QString> errors;
        bool stored;
    } cases[] = {
        {"success", "", "", {"enable /opt/zorvelin/zorvelin"}, {}, true},
        {"registration fails, removal succeeds",
         "boom",
         "",
         {"enable /opt/zorvelin/zorvelin", "disable"},
         {"Could not update start-on-login: boom"},
         false},
        {"both fail: one retry only",
         "boom",
         "no entry",
         {"enable /opt/zorvelin/zorvelin", "disable"},
         {"Could not update start-on-login: boom", "Could not update start-on-login: no entry"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TabsWorld w;
        startWithUsers(w, {{"222", "Jane"}}, "222");
        EXPECT_TRUE(w.autostart().empty());  // StartOnLogin off: building writes nothing
        w.enableError = c.enableError;
        w.disableError = c.disableError;
        QCheckBox* box = w.app->autostartCheck;
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Start on login");
        w.click(box);
        // The retry's error may open before the first one is looked at; the order of the
        // two shows in the calls.
        std::vector<QString> errors = w.takeDialogs(c.errors.size());
        std::sort(errors.begin(), errors.end());
        ASSERT_TRUE(WaitUi([&] { return box->isEnabled(); }));
        // Give a wrongly queued further operation time to show itself.
        WaitUi([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_EQ(w.autostart(), c.calls);
        EXPECT_EQ(errors, c.errors);
        EXPECT_TRUE(w.dialogs().empty());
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
    ASSERT_TRUE(WaitUi([&] { return w.app->autostartCheck->isEnabled(); }));
    EXPECT_TRUE(w.app->autostartCheck->isChecked());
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
    ASSERT_TRUE(WaitUi([&] { return w.app->autostartCheck->isEnabled(); }));
    EXPECT_TRUE(w.app->autostartCheck->isChecked());
}

TEST(LogTab, ShowsTheLogSelectableAndClearEmptiesIt) {
    TabsWorld w;
    startWithUsers(w, {{"222", "Jane"}}, "222");
    QLabel* label = w.app->logLabel;
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains("Started."));
    EXPECT_TRUE(label->wordWrap());
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Let the engine's first pass finish its logging first.
    ASSERT_TRUE(WaitUi([&] { return w.store->Snapshot().Initialized; }));
    WaitUi([] { return false; }, std::chrono::milliseconds(300));

    w.click("Clear log");
    EXPECT_EQ(label->text(), "");
    EXPECT_TRUE(w.logLines().empty());

    w.app->logf("After %s", "clearing");
    ASSERT_TRUE(WaitUi([&] { return !label->text().isEmpty(); }));
    EXPECT_EQ(w.logLines().size(), 1u);
    EXPECT_TRUE(label->text().endsWith("  After clearing\n"));
}

// A line logged just before "Clear log" queues its update of the view; when that update runs
// after the clearing it must not bring the cleared lines back.
TEST(LogTab, ClearingBeforeAQueuedUpdateKeepsTheViewEmpty) {
    TabsWorld w;
    startWithUsers(w, {{"222", "Jane"}}, "222");
    QLabel* label = w.app->logLabel;
    ASSERT_NE(label, nullptr);
    w.app->logf("Just before clearing");
    w.button("Clear log")->click();  // no events served in between
    WaitUi([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(w.logLines().empty());
    EXPECT_EQ(label->text(), "");
}

}  // namespace
}  // namespace zorvelin::testing
