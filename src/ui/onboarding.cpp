// The data-folder and user onboarding: the three onboarding screens, the folder picker, and
// the steps the Settings tab reuses (choosing a folder, storing a user, "Change user").
#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <system_error>

#include "fit/fit.hpp"
#include "platform/paths.hpp"
#include "state/store.hpp"
#include "ui/app.hpp"

namespace zorvelin::ui {

namespace {

QLabel* wrappingLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A single-choice list of users plus the table from display text to list position. When two
// users share a display text the table keeps the later one.
struct UserChoice {
    QButtonGroup* group = nullptr;
    QMap<QString, int> positionByLabel;

    // The chosen user's position, or -1 when nothing is selected.
    int selected() const {
        auto* button = group->checkedButton();
        if (button == nullptr)
            return -1;
        return positionByLabel.value(button->property("userLabel").toString(), -1);
    }
};

UserChoice addUserChoice(QVBoxLayout* layout, QObject* owner, const std::vector<fit::User>& users) {
    UserChoice choice;
    choice.group = new QButtonGroup(owner);
    for (size_t i = 0; i < users.size(); ++i) {
        QString text = userLabel(users[i]);
        auto* option = new QRadioButton(QString(text).replace('&', "&&"));
        option->setProperty("userLabel", text);
        choice.group->addButton(option);
        choice.positionByLabel[text] = static_cast<int>(i);
        layout->addWidget(option);
    }
    return choice;
}

QWidget* screen(QVBoxLayout** layout) {
    auto* root = new QWidget;
    *layout = new QVBoxLayout(root);
    return root;
}

}  // namespace

QString userLabel(const fit::User& user) {
    QString id = QString::fromStdString(user.ID);
    if (user.Name.empty())
        return id;
    return QString::fromStdString(user.Name) + " (" + id + ")";
}

std::string App::tpVirtualBase() const {
    std::string dir = store->Snapshot().TPVirtualDir;
    std::error_code ec;
    if (!dir.empty() && std::filesystem::is_directory(platform::FsPath(dir), ec))
        return dir;
    return fit::DefaultTPVirtualDir();
}

void App::renderTPVirtualOnboarding() {
    state::Config cfg = store->Snapshot();
    if (!cfg.TPUserID.empty()) {
        win->setCentralWidget(onboardingDirectories(cfg.TPUserID));
        return;
    }
    std::string base = tpVirtualBase();
    if (base.empty()) {
        win->setCentralWidget(onboardingFindTPVirtual(
            "We couldn't find your TrainingPeaks Virtual documents folder. Please select it "
            "to continue.",
            false));
        return;
    }
    std::vector<fit::User> users = fit::DiscoverUsersIn(base);
    if (users.empty()) {
        win->setCentralWidget(onboardingFindTPVirtual(
            "We found your TrainingPeaks Virtual folder but no logs yet. Launch TrainingPeaks "
            "Virtual once, then try again.",
            true));
    } else if (users.size() == 1) {
        applyTPUser(users[0].ID);
        render();
    } else {
        win->setCentralWidget(onboardingSelectUser(users));
    }
}

QWidget* App::onboardingFindTPVirtual(const QString& message, bool offerTryAgain) {
    QVBoxLayout* layout = nullptr;
    QWidget* root = screen(&layout);
    layout->addWidget(sectionTitle("Find TrainingPeaks Virtual"));
    layout->addWidget(wrappingLabel(message));
    if (offerTryAgain) {
        auto* tryAgain = new QPushButton("Try again");
        connect(tryAgain, &QPushButton::clicked, this, [this] { render(); });
        layout->addWidget(tryAgain);
    }
    auto* select = new QPushButton("Select TPVirtual folder...");
    connect(select, &QPushButton::clicked, this, [this] {
        chooseFolder([this](const std::string& path) { onTPVirtualDirSelected(path); });
    });
    layout->addWidget(select);
    layout->addWidget(
        wrappingLabel("The TPVirtual folder is usually:\n"
                      "Windows: Documents\\TPVirtual\n"
                      "macOS: ~/TPVirtual\n"
                      "Linux: ~/TPVirtual"));
    layout->addStretch(1);
    return scrollingScreen(root);
}

QWidget* App::onboardingDirectories(const std::string& userID) {
    QVBoxLayout* layout = nullptr;
    QWidget* root = screen(&layout);
    layout->addWidget(sectionTitle("Find your FIT files"));
    layout->addWidget(wrappingLabel(
        QString("Your TrainingPeaks Virtual user ID is %1. We couldn't find a usable FITFiles "
                "folder yet. Launch TrainingPeaks Virtual to create it, or select the folder "
                "manually.")
            .arg(QString::fromStdString(userID))));

    auto* useDefaults = new QPushButton("Use default folders");
    connect(useDefaults, &QPushButton::clicked, this, [this, userID] {
        std::string base = tpVirtualBase();
        std::vector<std::string> dirs = base.empty() ? fit::DefaultDirectories(userID)
                                                     : fit::DefaultDirectoriesForBase(base, userID);
        if (dirs.empty()) {
            showError("could not determine default directories");
            return;
        }
        store->Update([&](state::Config& cfg) { cfg.TPUserID = userID; });
        showError(
            "the default folders don't exist yet. Launch TrainingPeaks Virtual, then try "
            "again, or select the folder manually.");
    });
    layout->addWidget(useDefaults);

    auto* select = new QPushButton("Select TPVirtual folder...");
    connect(select, &QPushButton::clicked, this, [this] {
        chooseFolder([this](const std::string& path) {
            store->Update([&](state::Config& cfg) { cfg.TPVirtualDir = path; });
            SyncNow();
            render();
        });
    });
    layout->addWidget(select);
    layout->addStretch(1);
    return scrollingScreen(root);
}

QWidget* App::onboardingSelectUser(const std::vector<fit::User>& users) {
    QVBoxLayout* layout = nullptr;
    QWidget* root = screen(&layout);
    layout->addWidget(sectionTitle("Select your user"));
    layout->addWidget(
        wrappingLabel("Multiple TrainingPeaks Virtual users were found. Choose the one to use:"));
    UserChoice choice = addUserChoice(layout, root, users);
    auto* next = new QPushButton("Continue");
    connect(next, &QPushButton::clicked, this, [this, choice, users] {
        int position = choice.selected();
        if (position < 0) {
            showError("select a user to continue");
            return;
        }
        applyTPUser(users[static_cast<size_t>(position)].ID);
        render();
    });
    layout->addWidget(next);
    layout->addStretch(1);
    return scrollingScreen(root);
}

void App::onTPVirtualDirSelected(const std::string& path) {
    std::vector<fit::User> users = fit::DiscoverUsersIn(path);
    if (users.empty()) {
        showError("no TrainingPeaks Virtual users or logs were found in that folder");
        return;
    }
    store->Update([&](state::Config& cfg) { cfg.TPVirtualDir = path; });
    SyncNow();  // the rides of the new folder show at once, not at the next timed pass
    if (users.size() == 1) {
        applyTPUser(users[0].ID);
        render();
    } else {
        clearMainWidgets();
        win->setCentralWidget(onboardingSelectUser(users));
    }
}

void App::applyTPUser(const std::string& userID) {
    // Logged inside the mutation so the line comes before this update's "State store
    // changed." line; the log's mutex may be taken under the store's lock.
    store->Update([&](state::Config& cfg) {
        std::string old = cfg.TPUserID.empty() ? "none" : cfg.TPUserID;
        logf("Switched to user from %s to %s", old, userID);
        cfg.TPUserID = userID;
    });
    // A pass right away, so the rider's rides fill the list at once.
    SyncNow();
}

void App::chooseFolder(std::function<void(const std::string& path)> action) {
    auto done = [this, action](std::optional<QString> folder, QString error) {
        if (!error.isEmpty()) {
            runOnUi([this, error] { showError(error); });
            return;
        }
        if (folder && !folder->isEmpty())
            action(folder->toStdString());
    };
    if (hooks.pickFolder) {
        hooks.pickFolder(win, done);
        return;
    }
    // Qt's own dialog, not the platform's native one, so it never blocks the event loop.
    auto* picker = new QFileDialog(win);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setFileMode(QFileDialog::Directory);
    picker->setOption(QFileDialog::ShowDirsOnly, true);
    picker->setOption(QFileDialog::DontUseNativeDialog, true);
    connect(picker, &QFileDialog::fileSelected, this,
            [done](const QString& folder) { done(folder, QString()); });
    picker->open();
}

void App::detectUsers() {
    std::vector<fit::User> users = fit::DiscoverUsersIn(tpVirtualBase());
    if (users.empty()) {
        showInfo("No users found",
                 "No TrainingPeaks Virtual users were found. Launch TrainingPeaks Virtual "
                 "first, or add a FitFiles folder manually.");
        return;
    }
    logf("Detected %d TrainingPeaks Virtual users", static_cast<int>(users.size()));
    showUserSelectDialog(users);
}

void App::showUserSelectDialog(const std::vector<fit::User>& users) {
    auto* dialog = new QDialog(win);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle("Select user");
    auto* layout = new QVBoxLayout(dialog);
    auto* prompt = new QLabel("Select the TrainingPeaks Virtual user to use:");
    prompt->setWordWrap(false);
    layout->addWidget(prompt);
    UserChoice choice = addUserChoice(layout, dialog, users);
    if (users.size() == 1)
        choice.group->buttons().first()->setChecked(true);

    auto* buttons = new QDialogButtonBox;
    buttons->addButton("Use selected", QDialogButtonBox::AcceptRole);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);

    connect(dialog, &QDialog::accepted, this, [this, choice, users] {
        int position = choice.selected();
        if (position < 0) {
            showError("select a user first");
            return;
        }
        applyTPUser(users[static_cast<size_t>(position)].ID);
    });
    dialog->open();
}

}  // namespace zorvelin::ui
