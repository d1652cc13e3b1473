// The data-folder and user onboarding, driven through clicks on the offscreen window.
#include <gtest/gtest.h>

#include <QDialog>
#include <QRadioButton>

#include <algorithm>

#include "fit_writer.hpp"
#include "tabs_world.hpp"

namespace zorvelin::testing {
namespace {

const QString kNoFolder =
    "We couldn't find your TrainingPeaks Virtual documents folder. Please select it to continue.";

TEST(Onboarding, NoDataFolderAskForItAndRefusesAFolderWithoutUsers) {
    TabsWorld w;
    w.signIn();
    w.start();
    EXPECT_TRUE(w.hasLabel("Find TrainingPeaks Virtual"));
    EXPECT_TRUE(w.hasLabel(kNoFolder));
    EXPECT_EQ(w.button("Try again"), nullptr);
    EXPECT_TRUE(
        w.hasLabel("The TPVirtual folder is usually:\nWindows: Documents\\TPVirtual\n"
                   "macOS and Linux: ~/Documents/TPVirtual, else ~/TPVirtual"));

    // Cancelled picker: nothing happens.
    w.click("Select TPVirtual folder...");
    EXPECT_EQ(w.pickerOpened, 1);
    EXPECT_TRUE(w.dialogs().empty());

    // A folder with no users and no logs: the error, nothing stored, the screen stays.
    TempDir empty;
    w.nextFolder = QString::fromStdString(empty.str());
    w.click("Select TPVirtual folder...");
    ShownDialog shown = w.takeDialog();
    EXPECT_EQ(shown.title, "Error");
    EXPECT_EQ(shown.text, "No TrainingPeaks Virtual users or logs were found in that folder");
    EXPECT_EQ(w.store->Snapshot().TPVirtualDir, "");
    EXPECT_TRUE(w.hasLabel(kNoFolder));
}

TEST(Onboarding, FolderWithOneUserStoresBothAndShowsTheMainTabs) {
    TempDir data;  // outlives the program, which watches it
    TabsWorld w;
    w.signIn();
    w.start();
    AddUser(data.path(), "222", "Jane");
    w.nextFolder = QString::fromStdString(data.str());
    w.click("Select TPVirtual folder...");

    state::Config cfg = w.store->Snapshot();
    EXPECT_EQ(cfg.TPVirtualDir, data.str());
    EXPECT_EQ(cfg.TPUserID, "222");
    ASSERT_NE(w.tabs(), nullptr);
    EXPECT_EQ(w.tabs()->tabText(w.tabs()->currentIndex()), "Settings");
    // The switch is logged inside its update, before that update's change notice (which
    // follows its save, off the interface thread).
    const int switched = w.logIndex("Switched to user from none to 222");
    ASSERT_GE(switched, 1);
    EXPECT_TRUE(WaitUi([&] {
        const auto lines = w.logLines();
        return std::any_of(lines.begin() + switched + 1, lines.end(), [](const std::string& l) {
            return l.ends_with("  State store changed.");
        });
    }));
}

TEST(Onboarding, FolderWithTwoUsersAsksWhichOne) {
    TempDir data;  // outlives the program, which watches it
    TabsWorld w;
    w.signIn();
    w.start();
    AddUser(data.path(), "222", "Jane");
    AddUser(data.path(), "333");
    w.nextFolder = QString::fromStdString(data.str());
    w.click("Select TPVirtual folder...");

    EXPECT_EQ(w.store->Snapshot().TPVirtualDir, data.str());
    EXPECT_EQ(w.store->Snapshot().TPUserID, "");
    EXPECT_TRUE(w.hasLabel("Select your user"));
    EXPECT_TRUE(
        w.hasLabel("Multiple TrainingPeaks Virtual users were found. Choose the one to use:"));
    auto options = w.screen()->findChildren<QRadioButton*>();
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[0]->accessibleName(), "Jane (222)");  // log users first
    EXPECT_EQ(options[1]->accessibleName(), "333");
    EXPECT_FALSE(options[0]->isChecked() || options[1]->isChecked());

    w.click("Continue");
    EXPECT_EQ(w.takeDialog().text, "Select a user to continue");
    EXPECT_EQ(w.store->Snapshot().TPUserID, "");

    w.click(options[1]);
    w.click("Continue");
    EXPECT_EQ(w.store->Snapshot().TPUserID, "333");
    EXPECT_NE(w.tabs(), nullptr);
}

TEST(Onboarding, DataFolderWithoutUsersOffersTryAgain) {
    TabsWorld w;
    w.signIn();
    w.start();
    // The default data folder appears after the first render.
    std::filesystem::create_directories(w.home / "TPVirtual");
    ui::renderTPVirtualOnboarding(*w.app);
    SettleUi();
    EXPECT_TRUE(
        w.hasLabel("We found your TrainingPeaks Virtual folder but no logs yet. Launch "
                   "TrainingPeaks Virtual once, then try again."));
    w.click("Try again");
    ASSERT_NE(w.tabs(), nullptr);  // the folder exists now, so render shows the main tabs
}

TEST(Onboarding, StoredUserWithoutDataFolderShowsTheFitFolderScreen) {
    TabsWorld w;
    w.signIn();
    w.store->Update([](state::Config& cfg) { cfg.TPUserID = "222"; });
    w.start();
    EXPECT_TRUE(w.hasLabel("Find your FIT files"));
    EXPECT_TRUE(
        w.hasLabel("Your TrainingPeaks Virtual user ID is 222. We couldn't find a usable "
                   "FITFiles folder yet. Launch TrainingPeaks Virtual to create it, or "
                   "select the folder manually."));

    // "Use default folders" stores the same ID again, ends in its dialog and keeps the screen.
    w.click("Use default folders");
    ShownDialog shown = w.takeDialog();
    EXPECT_EQ(shown.text,
              "The default folders don't exist yet. Launch TrainingPeaks Virtual, then try "
              "again, or select the folder manually.");
    EXPECT_EQ(w.store->Snapshot().TPUserID, "222");
    EXPECT_TRUE(w.hasLabel("Find your FIT files"));

    // Choosing any folder stores it unexamined and leads to the main tabs.
    TempDir chosen;
    w.nextFolder = QString::fromStdString(chosen.str());
    w.click("Select TPVirtual folder...");
    EXPECT_EQ(w.store->Snapshot().TPVirtualDir, chosen.str());
    EXPECT_NE(w.tabs(), nullptr);
}

TEST(Onboarding, UseDefaultFoldersWithoutAnIDCannotDetermineThem) {
    TabsWorld w;
    w.signIn();
    w.start();
    w.window->setCentralWidget(new ui::FitFolderScreen(*w.app, ""));
    w.click("Use default folders");
    EXPECT_EQ(w.takeDialog().text, "Could not determine default directories");
}

// Choosing a data folder or a user is followed by a pass at once, so the rider's rides fill
// the Activities list without waiting for the timer (an hour in these tests).
TEST(Onboarding, APassFollowsAtOnceWhenTheFolderOrUserChanges) {
    enum class Step { OnboardingFolder, SettingsFolder, ChangeUser };
    struct Case {
        const char* name;
        Step step;
    } cases[] = {
        {"a folder chosen during onboarding", Step::OnboardingFolder},
        {"another folder chosen in Settings", Step::SettingsFolder},
        {"another user chosen in Settings", Step::ChangeUser},
    };
    auto writeRide = [](const std::filesystem::path& dataDir, const std::string& user) {
        WriteFile(dataDir / user / "FITFiles" / "ride-of-" += user + ".fit", SynthesizeRide({}));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir other;  // outlives the program, which watches it
        TabsWorld w;
        w.signIn();
        if (c.step != Step::OnboardingFolder) {
            AddUser(w.home / "TPVirtual", "222", "Jane");
            // As start-up's seeding stores it: the engine scans the stored folder.
            w.store->Update([&](state::Config& cfg) {
                cfg.TPVirtualDir = (w.home / "TPVirtual").string();
                cfg.TPUserID = "222";
            });
        }
        if (c.step == Step::ChangeUser) {
            AddUser(w.home / "TPVirtual", "333", "Lee");
            writeRide(w.home / "TPVirtual", "333");
        } else {
            AddUser(other.path(), "444", "Kim");
            writeRide(other.path(), "444");
        }
        w.start();
        const std::string wanted = c.step == Step::ChangeUser ? "ride-of-333" : "ride-of-444";
        ASSERT_TRUE(w.app->rides().empty());

        w.nextFolder = QString::fromStdString(other.str());
        switch (c.step) {
            case Step::OnboardingFolder:
                w.click("Select TPVirtual folder...");
                break;
            case Step::SettingsFolder:
                w.click("Select the TPVirtual directory");
                break;
            case Step::ChangeUser: {
                w.click("Change user");
                QDialog* dialog = nullptr;
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (top->isVisible() && top->windowTitle() == "Select user")
                        dialog = qobject_cast<QDialog*>(top);
                }
                ASSERT_NE(dialog, nullptr);
                for (auto* option : dialog->findChildren<QRadioButton*>()) {
                    if (option->accessibleName() == "Lee (333)")
                        w.click(option);
                }
                for (auto* b : dialog->findChildren<QAbstractButton*>()) {
                    if (b->text() == "Use selected") {
                        w.click(b);
                        break;
                    }
                }
                break;
            }
        }
        ASSERT_NE(w.tabs(), nullptr);
        EXPECT_TRUE(WaitUi([&] { return w.app->rides().find(wanted) != nullptr; },
                           std::chrono::seconds(10)));
    }
}

TEST(Onboarding, UserLabel) {
    EXPECT_EQ(ui::userLabel({"222", "Jane"}), "Jane (222)");
    EXPECT_EQ(ui::userLabel({"222", ""}), "222");
}

}  // namespace
}  // namespace zorvelin::testing
