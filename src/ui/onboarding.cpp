/*
 * Leads the rider from a missing data folder to a stored folder and user. What is already known
 * picks the screen: a stored user gets the FIT folder screen, no folder gets the picker, and
 * otherwise the folder is searched and the number of users found decides. Searches and folder
 * pickers answer later, through callbacks tied to the screen that asked. A choice is written with
 * shell.change before a pass is requested or a screen rendered, so what follows starts from the
 * stored values. The user dialog at the end takes the same route for a change of user.
 */
#include "ui/onboarding.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "platform/paths.hpp"
#include "ui/activity_log.hpp"
#include "ui/shell.hpp"
#include "ui/user_choice.hpp"
#include "ui/widgets.hpp"

namespace zorvelin::ui {

namespace {

// A screen's content: a vertical stack that scrolls when the window is too small.
QVBoxLayout* screenLayout(QWidget* screen, const char* name) {
    screen->setObjectName(name);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    fillWith(screen, scrollingScreen(content));
    return layout;
}

QPushButton* button(const QString& text, const char* name, const QString& description) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    // The accessible name drops the dots: "Select TPVirtual folder..." is named "Select TPVirtual
    // folder".
    named(b, QString(text).remove("..."), description);
    return b;
}

}  // namespace

std::string tpVirtualBase(const state::Config& config) {
    return fit::DataFolderInEffect(config.TPVirtualDir).path;
}

namespace {

// While the users of the data folder in effect are read (their logs may be large).
class LookingScreen : public QWidget {
  public:
    explicit LookingScreen(const std::string& base) {
        QVBoxLayout* layout = screenLayout(this, "lookingScreen");
        layout->addWidget(sectionTitle("Find TrainingPeaks Virtual"));
        layout->addWidget(wrappingLabel(QString("Looking for TrainingPeaks Virtual users in %1 …")
                                            .arg(QString::fromStdString(base))));
        layout->addStretch(1);
    }
};

// The screen for the users found in the data folder in effect.
void showUsersFound(Shell& shell, const std::vector<fit::User>& users) {
    // No users means the folder exists but has no logs, so this screen offers "Try again"; a
    // single user needs no question; several need the rider's choice.
    if (users.empty()) {
        shell.showScreen(new FindFolderScreen(
            shell,
            "We found your TrainingPeaks Virtual folder but no logs yet. Launch TrainingPeaks "
            "Virtual once, then try again.",
            true));
    } else if (users.size() == 1) {
        applyTPUser(shell, users[0].ID);
        // applyTPUser stores the user but leaves the screen alone, so the looking screen would
        // stay up without this.
        shell.render();
    } else {
        shell.showScreen(new UserScreen(shell, users));
    }
}

}  // namespace

void renderTPVirtualOnboarding(Shell& shell) {
    // A stored user settles who the rider is, so no users are searched for here: only the folder
    // is still open.
    const std::string userID = shell.config().TPUserID;
    if (!userID.empty()) {
        shell.showScreen(new FitFolderScreen(shell, userID));
        return;
    }
    std::string base = tpVirtualBase(shell.config());
    // Without a folder there is nothing to search again, hence no "Try again" on this screen.
    if (base.empty()) {
        shell.showScreen(new FindFolderScreen(
            shell,
            "We couldn't find your TrainingPeaks Virtual documents folder. Please select it "
            "to continue.",
            false));
        return;
    }
    // The answer follows only while this screen is shown: a later render replaced it.
    auto* looking = new LookingScreen(base);
    // Shown before the search starts, so that the rider sees which folder is being read, and the
    // search has a live screen to be tied to.
    shell.showScreen(looking);
    shell.findUsers(looking, base, [&shell](const std::vector<fit::User>& users) {
        showUsersFound(shell, users);
    });
}

// The search comes before the store: a folder without users gives an error and leaves the old
// folder in the config. The callback holds its own copy of `path`, as the caller's string may be
// gone when the answer arrives, and refers to the shell, which must outlive the search.
void onTPVirtualDirSelected(Shell& shell, QObject* asker, const std::string& path) {
    shell.findUsers(asker, path, [&shell, path](const std::vector<fit::User>& users) {
        if (users.empty()) {
            shell.showError("no TrainingPeaks Virtual users or logs were found in that folder");
            return;
        }
        shell.change([&](state::Config& cfg) { cfg.TPVirtualDir = path; });
        shell.syncNow();  // the rides of the new folder show at once, not at the next timed pass
        if (users.size() == 1) {
            applyTPUser(shell, users[0].ID);
            shell.render();
        } else {
            // The new folder is stored by now, but TPUserID keeps its old value until the rider
            // presses "Continue".
            shell.showScreen(new UserScreen(shell, users));
        }
    });
}

// Stores the user and asks for a pass, but renders nothing: callers that need another screen call
// render() afterwards.
void applyTPUser(Shell& shell, const std::string& userID) {
    // Logged inside the mutation so the line comes before this update's "State store
    // changed." line; the log's mutex may be taken under the store's lock.
    shell.change([&](state::Config& cfg) {
        // Taken before the assignment below, which would overwrite it. A first choice of user 42
        // logs "Switched to user from none to 42".
        std::string old = cfg.TPUserID.empty() ? "none" : cfg.TPUserID;
        shell.log().logf("Switched to user from %s to %s", old, userID);
        cfg.TPUserID = userID;
    });
    // A pass right away, so the rider's rides fill the list at once.
    shell.syncNow();
}

FindFolderScreen::FindFolderScreen(Shell& shell, const QString& message, bool offerTryAgain) {
    QVBoxLayout* layout = screenLayout(this, "findFolderScreen");
    layout->addWidget(sectionTitle("Find TrainingPeaks Virtual"));
    layout->addWidget(wrappingLabel(message));
    QPushButton* first = nullptr;
    if (offerTryAgain) {
        first = button("Try again", "tryAgain", "Looks for the rider's logs again");
        // The capture binds the shell itself, since this screen keeps no member for it and the
        // constructor's parameter is gone when the click comes.
        connect(first, &QPushButton::clicked, this, [&s = shell] { s.render(); });
        layout->addWidget(first);
    }
    auto* select = button("Select TPVirtual folder...", "selectFolder",
                          "Opens a folder picker to choose the TrainingPeaks Virtual folder");
    connect(select, &QPushButton::clicked, this, [this, &s = shell] {
        // The screen is passed on twice, as the asker of the picker and then of the user search,
        // so replacing it during either step ends the chain.
        s.chooseFolder(
            this, [this, &s](const std::string& path) { onTPVirtualDirSelected(s, this, path); });
    });
    layout->addWidget(select);
    layout->addWidget(
        wrappingLabel("The TPVirtual folder is usually:\n"
                      "Windows: Documents\\TPVirtual\n"
                      "macOS and Linux: ~/Documents/TPVirtual, else ~/TPVirtual"));
    layout->addStretch(1);
    // Enter presses the screen's first button; the focus starts on it.
    QPushButton* main = first != nullptr ? first : select;
    enterPresses(this, main);
    setFocusProxy(main);
}

FitFolderScreen::FitFolderScreen(Shell& shell, const std::string& userID) : shell_(shell) {
    QVBoxLayout* layout = screenLayout(this, "fitFolderScreen");
    layout->addWidget(sectionTitle("Find your FIT files"));
    layout->addWidget(wrappingLabel(
        QString("Your TrainingPeaks Virtual user ID is %1. We couldn't find a usable FITFiles "
                "folder yet. Launch TrainingPeaks Virtual to create it, or select the folder "
                "manually.")
            .arg(QString::fromStdString(userID))));
    auto* defaults = button("Use default folders", "useDefaults",
                            "Looks for the FIT files in TrainingPeaks Virtual's usual folders");
    // `userID` is captured by value: the constructor's reference need not live until the click.
    connect(defaults, &QPushButton::clicked, this, [this, userID] { useDefaults(userID); });
    layout->addWidget(defaults);
    auto* select = button("Select TPVirtual folder...", "selectFolder",
                          "Opens a folder picker to choose the TrainingPeaks Virtual folder");
    // The picker answers later, when this screen may have been replaced: then to nobody.
    connect(select, &QPushButton::clicked, this, [this, &s = shell_] {
        // Unlike onTPVirtualDirSelected, this stores the folder without looking for users in it,
        // because the user is already known. The inner function captures the shell only, not this
        // screen, which render() may replace.
        s.chooseFolder(this, [&s](const std::string& path) {
            // Stored first, so that the pass and the render after it work with the new folder.
            s.change([&](state::Config& cfg) { cfg.TPVirtualDir = path; });
            s.syncNow();
            s.render();
        });
    });
    layout->addWidget(select);
    layout->addStretch(1);
    enterPresses(this, select);
    setFocusProxy(select);
}

void FitFolderScreen::useDefaults(const std::string& userID) {
    std::string base = tpVirtualBase(shell_.config());
    // The folder in effect decides which candidates are asked for; an empty one falls back to the
    // defaults that need only the user ID.
    std::vector<std::string> dirs = base.empty() ? fit::DefaultDirectories(userID)
                                                 : fit::DefaultDirectoriesForBase(base, userID);
    // Returns before the change below, so a failure here leaves the config untouched.
    if (dirs.empty()) {
        shell_.showError("could not determine default directories");
        return;
    }
    shell_.change([&](state::Config& cfg) { cfg.TPUserID = userID; });
    shell_.showError(
        "the default folders don't exist yet. Launch TrainingPeaks Virtual, then try "
        "again, or select the folder manually.");
}

UserScreen::UserScreen(Shell& shell, std::vector<fit::User> users)
    : shell_(shell), users_(std::move(users)) {
    QVBoxLayout* layout = screenLayout(this, "userScreen");
    layout->addWidget(sectionTitle("Select your user"));
    layout->addWidget(
        wrappingLabel("Multiple TrainingPeaks Virtual users were found. Choose the one to use:"));
    // Built from users_, not from the parameter, which has been moved from. proceed() relies on
    // both having the same order, as it uses the chosen position as an index into users_.
    choice_ = new UserChoice(users_);
    layout->addWidget(choice_);
    auto* next = button("Continue", "continue", "Uses the chosen user");
    enterPresses(this, next);
    connect(next, &QPushButton::clicked, this, [this] { proceed(); });
    layout->addWidget(next);
    layout->addStretch(1);
    // The cast gives both branches one type, as a radio button and a push button pointer do not
    // convert to each other. Without any option the focus goes to "Continue".
    setFocusProxy(choice_->first() != nullptr ? static_cast<QWidget*>(choice_->first()) : next);
}

void UserScreen::proceed() {
    // Negative when no option is chosen; it must be ruled out before the cast to size_t, which
    // would turn -1 into a huge index.
    int position = choice_->selected();
    if (position < 0) {
        shell_.showError("select a user to continue");
        return;
    }
    applyTPUser(shell_, users_[static_cast<size_t>(position)].ID);
    shell_.render();
}

// Searches the folder in effect and stores nothing itself; the config changes only if the rider
// accepts the dialog.
void detectUsers(Shell& shell, QObject* asker) {
    shell.findUsers(asker, tpVirtualBase(shell.config()),
                    [&shell](const std::vector<fit::User>& users) { chooseUser(shell, users); });
}

void chooseUser(Shell& shell, const std::vector<fit::User>& users) {
    if (users.empty()) {
        shell.showInfo("No users found",
                       "No TrainingPeaks Virtual users were found. Launch TrainingPeaks Virtual "
                       "first, or add a FitFiles folder manually.");
        return;
    }
    shell.log().logf("Detected %d TrainingPeaks Virtual users", static_cast<int>(users.size()));

    auto* dialog = new QDialog(shell.window());
    // open() returns at once, so no caller is left to delete the dialog; it deletes itself when it
    // closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle("Select user");
    dialog->setObjectName("userDialog");
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(plainLabel("Select the TrainingPeaks Virtual user to use:"));
    auto* choice = new UserChoice(users);
    // The user in use now is the one marked; with one user, that one.
    const std::string current = shell.config().TPUserID;
    // With users 7 and 9 and 9 stored, the second option is marked. If the stored ID matches none
    // of several users, this loop marks nothing, which is why the accept handler checks for a
    // negative position.
    for (std::size_t i = 0; i < users.size(); ++i) {
        if (users.size() == 1 || users[i].ID == current)
            choice->select(static_cast<int>(i));
    }
    layout->addWidget(choice);
    auto* buttons = new QDialogButtonBox;
    QPushButton* use = buttons->addButton("Use selected", QDialogButtonBox::AcceptRole);
    named(use, "Use selected", "Uses the chosen user");
    use->setDefault(true);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);

    // Runs after this function has returned, so it keeps its own copy of `users`. `choice` belongs
    // to the dialog, whose deletion on close waits for the event loop, so it can still be read
    // here.
    QObject::connect(dialog, &QDialog::accepted, &shell, [&s = shell, choice, users] {
        int position = choice->selected();
        if (position < 0) {
            s.showError("select a user first");
            return;
        }
        applyTPUser(s, users[static_cast<size_t>(position)].ID);
    });
    // Does not wait for an answer: the code below runs with the dialog already open, and the
    // result arrives through the accepted signal.
    dialog->open();
    if (QRadioButton* first = choice->first())
        first->setFocus();
}

}  // namespace zorvelin::ui
