#include "ui/settings_tab.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "fit/fit.hpp"
#include "ui/activity_log.hpp"
#include "ui/onboarding.hpp"
#include "ui/shell.hpp"
#include "ui/widgets.hpp"

namespace zorvelin::ui {

namespace {

QFrame* separator() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton* button(const QString& text, const char* name, const QString& description) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    named(b, text, description);
    return b;
}

}  // namespace

SettingsTab::SettingsTab(Shell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    setObjectName("settingsTab");
    const state::Config& cfg = shell_.config();

    account_ = wrappingLabel(QString());
    account_->setObjectName("authStatus");
    auto* logout = button("Logout", "logout", "Signs out of Ardvik; rides are no longer uploaded");
    connect(logout, &QPushButton::clicked, this, [this] {
        shell_.change([](state::Config& c) { c.Token.clear(); });
        shell_.render();  // the sign-in screen replaces this tab
    });

    folder_ = new QLineEdit;
    folder_->setObjectName("tpDirectory");
    folder_->setPlaceholderText("c:/users/quelby/Documents/TPVirtual");
    folder_->setEnabled(false);
    named(folder_, "TrainingPeaks Virtual folder");
    auto* selectFolder = button("Select the TPVirtual directory", "selectFolder",
                                "Opens a folder picker to choose the TrainingPeaks Virtual folder");
    // The picker answers later, when this tab may have been replaced: then to nobody.
    connect(selectFolder, &QPushButton::clicked, this, [this] {
        shell_.chooseFolder(
            this, [this](const std::string& path) { onTPVirtualDirSelected(shell_, this, path); });
    });

    user_ = wrappingLabel(QString());
    user_->setObjectName("userLine");
    auto* changeUser = button("Change user", "changeUser",
                              "Chooses which TrainingPeaks Virtual user's rides upload");
    connect(changeUser, &QPushButton::clicked, this, [this] { detectUsers(shell_, this); });

    autostart_ = new QCheckBox("Start on login");
    autostart_->setObjectName("startOnLogin");
    named(autostart_, "Start on login", "Starts Zorvelin in the tray when you log in");

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(sectionTitle("Ardvik account"));
    layout->addWidget(account_);
    layout->addWidget(logout);
    layout->addWidget(separator());
    layout->addWidget(sectionTitle("TrainingPeaks Virtual"));
    layout->addWidget(folder_);
    layout->addWidget(selectFolder);
    layout->addWidget(user_);
    layout->addWidget(changeUser);
    layout->addWidget(separator());
    layout->addWidget(autostart_);
    layout->addStretch(1);
    // Which version runs, for the rider who reports a problem.
    auto* about = new QLabel(QString("Ardvik Zorvelin %1").arg(ZORVELIN_VERSION));
    about->setObjectName("aboutLine");
    about->setTextFormat(Qt::PlainText);
    about->setTextInteractionFlags(Qt::TextSelectableByMouse);
    named(about, about->text(), "The version of Zorvelin");
    layout->addWidget(about);
    fillWith(this, scrollingScreen(content));
    setFocusProxy(logout);

    follow();
    connect(&shell_, &Shell::configChanged, this, &SettingsTab::follow);
    // Attached before the state is set: a stored "on" registers the program again with the
    // path it runs from now.
    connect(autostart_, &QCheckBox::toggled, this, &SettingsTab::toggleAutostart);
    autostart_->setChecked(cfg.StartOnLogin);
}

void SettingsTab::follow() {
    const state::Config& cfg = shell_.config();
    const QString account = cfg.Token.empty() ? QString("Not logged in")
                                              : "Logged in as " + QString::fromStdString(cfg.Email);
    account_->setText(breakable(account));
    named(account_, account);
    // The stored folder; when it is gone, the one the engine looks in instead (the usual one).
    // Nothing stored: empty, the usual folder in use.
    const std::string folder = tpVirtualBase(cfg);
    const bool replaced = !cfg.TPVirtualDir.empty() && !folder.empty();
    folder_->setText(QString::fromStdString(replaced ? folder : cfg.TPVirtualDir));
    updateUserLine(folder, cfg.TPUserID);
}

void SettingsTab::updateUserLine(const std::string& folder, const std::string& userID) {
    // Discovery reads the folder and the logs: only when what the line names may differ.
    if (userLineMade_ && folder == userLineFolder_ && userID == userLineID_)
        return;
    userLineMade_ = true;
    userLineFolder_ = folder;
    userLineID_ = userID;
    const auto show = [this](const QString& line) {
        user_->setText(breakable(line));
        named(user_, line);
    };
    const int asked = ++userLineAsked_;
    if (userID.empty()) {
        show("No user selected!");
        return;
    }
    // The user's ID at once; the name the logs give it (reading them can take a while) from a
    // worker.
    show("Selected user: " + userLabel(fit::User{userID, ""}));
    shell_.findUsers(this, folder,
                     [this, asked, show, userID](const std::vector<fit::User>& users) {
                         if (asked != userLineAsked_)
                             return;
                         for (const fit::User& user : users) {
                             if (user.ID == userID) {
                                 show("Selected user: " + userLabel(user));
                                 return;
                             }
                         }
                         show("No user selected!");
                     });
}

void SettingsTab::toggleAutostart(bool on) {
    // One registration or removal at a time; a change made meanwhile follows when it ends.
    if (autostartBusy_)
        return;
    changeAutostart(on, false);
}

// One registration or removal off the interface thread. A failure sets the box back and runs
// the opposite operation once (`undo`) to clear what the failed one may have left; when that
// fails as well, the box shows the stored choice and nothing more runs. One failure is one
// dialog: the undo's own failure goes to the log.
void SettingsTab::changeAutostart(bool on, bool undo) {
    autostartBusy_ = true;
    shell_.setStartOnLogin(this, on, [this, on, undo](const std::string& err) {
        autostartBusy_ = false;
        if (err.empty()) {
            // The rider changed the box while this ran: that choice follows now.
            if (!undo && autostart_->isChecked() != on)
                changeAutostart(autostart_->isChecked(), false);
            return;
        }
        QSignalBlocker quiet(autostart_);
        if (undo) {
            shell_.log().logf("Could not undo the failed start-on-login change: %s", err);
            autostart_->setChecked(shell_.config().StartOnLogin);
            return;
        }
        shell_.showError(QString::fromStdString("could not update start-on-login: " + err));
        autostart_->setChecked(!on);
        changeAutostart(!on, true);
    });
}

}  // namespace zorvelin::ui
