// The "Settings" tab: the account, the data folder, the user and start on login.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <thread>

#include "fit/fit.hpp"
#include "platform/autostart.hpp"
#include "state/store.hpp"
#include "ui/app.hpp"

namespace zorvelin::ui {

namespace {

QFrame* separator() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QWidget* stack(std::initializer_list<QWidget*> items) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* item : items)
        layout->addWidget(item);
    return box;
}

// One registration or removal on a worker thread, its result handled on the interface
// thread. The check box stays disabled while the operation runs, so changes never overlap.
// A failure sets the box back and runs the opposite operation once (`retry`) to undo what the
// failed one may have left; when that fails as well, the box is set to the stored choice
// without running anything more. One failure is one dialog: the undo's own failure is a
// consequence of the first and goes to the log.
void changeAutostart(App* app, bool on, bool retry) {
    if (app->autostartCheck)
        app->autostartCheck->setEnabled(false);
    std::thread([app, on, retry, hooks = app->hooks, exe = app->exe, queue = app->uiQueue()] {
        std::string err;
        if (on) {
            err =
                hooks.enableAutostart ? hooks.enableAutostart(exe) : platform::EnableAutostart(exe);
        } else {
            err = hooks.disableAutostart ? hooks.disableAutostart() : platform::DisableAutostart();
        }
        queue([app, on, retry, err] {
            QPointer<QCheckBox> box = app->autostartCheck;
            if (box)
                box->setEnabled(true);
            if (err.empty()) {
                app->store->Update([on](state::Config& cfg) { cfg.StartOnLogin = on; });
                return;
            }
            if (retry) {
                app->logf("Could not undo the failed start-on-login change: %s", err);
                if (!box)
                    return;
                QSignalBlocker quiet(box);
                box->setChecked(app->store->Snapshot().StartOnLogin);
                return;
            }
            app->showError(QString::fromStdString("could not update start-on-login: " + err));
            if (!box)
                return;
            {
                QSignalBlocker quiet(box);
                box->setChecked(!on);
            }
            changeAutostart(app, !on, true);
        });
    }).detach();
}

}  // namespace

QWidget* App::settingsTab() {
    state::Config cfg = store->Snapshot();

    auto* status = new QLabel;
    status->setWordWrap(true);
    // It shows the e-mail address as typed: never read as markup (an <img> there would load a
    // local file).
    status->setTextFormat(Qt::PlainText);
    authStatus = status;
    updateAuthStatus();
    auto* logoutButton = new QPushButton("Logout");
    connect(logoutButton, &QPushButton::clicked, this, [this] { logout(); });
    QWidget* account = stack({sectionTitle("Ardvik account"), status, logoutButton});

    auto* entry = new QLineEdit(QString::fromStdString(cfg.TPVirtualDir));
    entry->setPlaceholderText("c:/users/quelby/Documents/TPVirtual");
    entry->setEnabled(false);
    tpDirectoryEntry = entry;
    auto* selectDir = new QPushButton("Select a the TPVirtual directory");
    connect(selectDir, &QPushButton::clicked, this, [this] {
        chooseFolder([this](const std::string& path) { onTPVirtualDirSelected(path); });
    });
    QWidget* folder = stack({sectionTitle("TrainingPeaks Virtual"), entry, selectDir});

    QString userLine = "No user selected!";
    std::string userID = tpVirtualUserID();
    for (const fit::User& user : fit::DiscoverUsersIn(tpVirtualBase())) {
        if (user.ID == userID) {
            userLine = "Selected user: " + userLabel(user);
            break;
        }
    }
    auto* userText = new QLabel(userLine);
    userText->setTextFormat(Qt::PlainText);
    userText->setWordWrap(true);
    auto* changeUser = new QPushButton("Change user");
    connect(changeUser, &QPushButton::clicked, this, [this] { detectUsers(); });
    QWidget* user = stack({userText, changeUser});

    auto* check = new QCheckBox("Start on login");
    connect(check, &QCheckBox::toggled, this, [this](bool on) { toggleAutostart(on); });
    autostartCheck = check;
    check->setChecked(cfg.StartOnLogin);

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    for (QWidget* item : {account, static_cast<QWidget*>(separator()), folder, user,
                          static_cast<QWidget*>(separator()), static_cast<QWidget*>(check)}) {
        layout->addWidget(item);
    }
    layout->addStretch(1);

    return scrollingScreen(content);
}

std::string App::tpVirtualUserID() const {
    return store->Snapshot().TPUserID;
}

void App::toggleAutostart(bool on) {
    changeAutostart(this, on, false);
}

}  // namespace zorvelin::ui
