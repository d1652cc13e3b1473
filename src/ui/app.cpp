#include "ui/app.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <cstdint>
#include <mutex>
#include <utility>

#include "ardvik/client.hpp"
#include "ardvik/path_escape.hpp"
#include "platform/autostart.hpp"
#include "platform/browser.hpp"
#include "state/store.hpp"
#include "sync/account.hpp"
#include "sync/engine.hpp"
#include "ui/activity_log.hpp"
#include "ui/folder_watcher.hpp"
#include "ui/main_view.hpp"
#include "ui/network_watch.hpp"
#include "ui/off_ui.hpp"
#include "ui/onboarding.hpp"
#include "ui/ride_list.hpp"
#include "ui/ride_state.hpp"
#include "ui/signin_screen.hpp"
#include "ui/state_file.hpp"
#include "ui/summary_reader.hpp"

namespace zorvelin::ui {

// The engine's log sink and status callback and the store's change callback may run after the
// App is gone (the engine's thread is never joined). They reach the App only through this
// gate, which the App closes in its destructor. Lock order: mu before the log's mutex.
struct App::Gate {
    std::mutex mu;
    App* app = nullptr;

    template <class Fn>
    void with(Fn fn) {
        std::lock_guard lock(mu);
        if (app)
            fn(*app);
    }
};

App::App(QMainWindow* win, std::shared_ptr<state::Store> store,
         std::shared_ptr<const ardvik::Client> client, std::string exe, AppOptions options)
    : win_(win),
      store_(std::move(store)),
      account_(std::make_shared<const sync::Account>(store_, client)),
      exe_(std::move(exe)),
      hooks_(std::move(options.hooks)),
      log_(new ActivityLog(this)),
      rides_(new RideList(this)),
      gate_(std::make_shared<Gate>()) {
    gate_->app = this;
    auto gate = gate_;
    sync::EngineOptions engineOptions;
    engineOptions.interval = options.syncInterval;
    engineOptions.clock = options.engineClock;
    engineOptions.saveRetry = options.saveRetryInterval;
    engine_ = std::make_shared<sync::Engine>(
        store_, std::move(client),
        [gate](const std::string& message) {
            gate->with([&](App& live) { live.log_->logLine(message); });
        },
        engineOptions);
    noticeTimer_.setSingleShot(true);
    noticeTimer_.setInterval(options.noticeSettle);
    connect(&noticeTimer_, &QTimer::timeout, this, [this] {
        NoticeText text = failureNotice(failedRides_);
        failedRides_.clear();
        emit notice(text.title, text.text, "Activities");
    });
    connect(rides_, &RideList::ridesFailed, this, &App::onRidesFailed);
    new SummaryReader(fit::SummaryCache::PathBeside(store_->Path()), *rides_, this);
}

App* App::New(QMainWindow* win, std::shared_ptr<state::Store> store,
              std::shared_ptr<const ardvik::Client> client, std::string exe, AppOptions options) {
    auto* app =
        new App(win, std::move(store), std::move(client), std::move(exe), std::move(options));
    app->logStart();
    app->stateFile_ = new StateFileWatch(*app, *app->store_);
    app->signInNotice_ = app->stateFile_->signInNotice();
    app->connectEngine();
    // A state file that another account could have put there gives no ride to upload, nor a
    // place to record one (the state file watch tells the rider).
    if (app->store_->Notes().untrusted.empty()) {
        app->engine_->Start();
        app->engineStarted_ = true;
    }
    app->render();
    return app;
}

App::~App() {
    {
        std::lock_guard lock(gate_->mu);
        gate_->app = nullptr;
    }
    engine_->Stop();
}

void App::logStart() {
    log_->logf("Started.");
    const auto cfg = store_->Current();
    if (!cfg->TPVirtualDir.empty())
        log_->logf("Selected TrainingPeaks Virtual directory: %s", cfg->TPVirtualDir);
    if (!cfg->TPUserID.empty())
        log_->logf("Selected TrainingPeaks Virtual user id: %s", cfg->TPUserID);
    if (!cfg->Email.empty())
        log_->logf("Connected Ardvik user email: %s", cfg->Email);
}

void App::connectEngine() {
    auto gate = gate_;
    engine_->SetOnStatus([gate] { gate->with([](App& live) { live.queueEngineStatus(); }); });
    store_->SetOnChange([gate] {
        gate->with([](App& live) {
            live.log_->logf("State store changed.");
            live.queueRefresh();
        });
    });
    // The service ended the session: the engine has forgotten the token; the window follows.
    engine_->SetOnSignedOut([gate] {
        gate->with([](App& live) {
            QMetaObject::invokeMethod(
                &live, [&live] { live.onServiceSignedOut(); }, Qt::QueuedConnection);
        });
    });
    // A change in the rider's folder asks for a pass at once; the timer stays the backup.
    folderWatcher_ = new FolderWatcher([this] { engine_->Trigger(); }, this);
    // Until the engine's first pass says where it looks.
    const auto cfg = store_->Current();
    folderWatcher_->follow(tpVirtualBase(*cfg), cfg->TPUserID);
}

void App::Shutdown() {
    if (engineStarted_)
        engine_->Stop();
    store_->Save();  // a failed save leaves the last good file; nothing to tell the rider
}

void App::queueRefresh() {
    // A burst of changes (a batch of uploads) is one refresh.
    if (!refreshQueued_.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                refreshQueued_ = false;
                refresh();
            },
            Qt::QueuedConnection);
    }
}

void App::refresh() {
    takeConfig();
    // The user may have changed; the folder is the one the engine last looked in.
    if (const auto& folder = rides_->engine().dataFolder)
        folderWatcher_->follow(*folder, config_->TPUserID);
    emit configChanged();
    emit trayChanged();
}

void App::takeConfig() {
    // Shared with the store, not copied: a copy of thousands of rides on every change would
    // cost more than the rest of the refresh.
    auto [current, changes] = store_->TakeChanges();
    std::shared_ptr<const state::Config> last = std::exchange(config_, std::move(current));
    rides_->take(config_, changes);
    // Freeing the configuration replaced, thousands of rides, is left to a worker when
    // nothing else holds it any more.
    if (last.use_count() == 1)
        RunOffUi(
            this, [last = std::move(last)]() mutable { last.reset(); }, [] {});
}

void App::change(const std::function<void(state::Config&)>& mutation) {
    const std::uint64_t made = store_->Apply(mutation);
    queueRefresh();  // the window shows the change now, however slow the disk
    // Each save writes the newest configuration and the file never goes back to an older
    // one, so saves ending in any order leave every change on disk; one that exit cuts off
    // is covered by the save at shutdown.
    RunOffUi(
        this, [store = store_, made] { store->Persist(made); }, [] {});
}

void App::queueEngineStatus() {
    if (!statusQueued_.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                statusQueued_ = false;
                takeEngineStatus();
            },
            Qt::QueuedConnection);
    }
}

void App::takeEngineStatus() {
    sync::EngineStatus status = engine_->Status();
    if (status == rides_->engine())
        return;
    if (status.dataFolder && status.dataFolder != rides_->engine().dataFolder)
        folderWatcher_->follow(*status.dataFolder, config_->TPUserID);
    // The network back: a service the engine could not reach is asked at once. Watched from
    // the first time the service does not answer, as only then has its return anything to
    // hasten: the system's network backends are plugins (one of them talks to D-Bus) that
    // would cost every idle run about a megabyte.
    if (status.serviceUnreachable && networkWatch_ == nullptr)
        networkWatch_ = new NetworkWatch([this] { engine_->ProbeNow(); }, this);
    rides_->takeStatus(std::move(status));
    emit trayChanged();
}

void App::onRidesFailed(const std::vector<state::Activity>& failed) {
    failedRides_.insert(failedRides_.end(), failed.begin(), failed.end());
    if (!noticeTimer_.isActive())
        noticeTimer_.start();
}

void App::onServiceSignedOut() {
    signInNotice_ = "Your Ardvik session has ended. Sign in again to upload your rides.";
    emit notice("Signed out", signInNotice_, QString());
    render();
}

QString App::trayTooltipText() const {
    const auto [dayStart, nextDay] = localDay(QDate::currentDate());
    return trayTooltip(trayFacts(rides_->signedIn(), rides_->failedCount(),
                                 rides_->uploadedBetween(dayStart, nextDay), rides_->engine()));
}

bool App::uploadsWait() const {
    return !rides_->signedIn() || !trayFacts(true, 0, 0, rides_->engine()).waitReason.isEmpty();
}

QWidget* App::window() const {
    return win_;
}

void App::render() {
    takeConfig();
    if (config_->Token.empty()) {
        showScreen(new SignInScreen(*this, signInNotice_));
        return;
    }
    signInNotice_.clear();
    if (!tpVirtualBase(*config_).empty()) {
        showScreen(new MainView(*this));
        return;
    }
    renderTPVirtualOnboarding(*this);
}

void App::showScreen(QWidget* screen) {
    // The old screen may be the one whose button handler is running right now, so it is
    // deleted once control is back in the event loop.
    if (QWidget* old = win_->takeCentralWidget()) {
        old->hide();
        old->deleteLater();
    }
    win_->setCentralWidget(screen);
    // The first field or button of the new screen has the focus, so typing goes somewhere.
    screen->setFocus(Qt::OtherFocusReason);
}

void App::showTab(const QString& title) {
    if (auto* view = dynamic_cast<MainView*>(win_->centralWidget()))
        view->showTab(title);
}

void App::syncNow() {
    engine_->SyncNow();  // the rider asked: rides waiting for a retry go at once
}

void App::uploadAll() {
    engine_->UploadAll();
    takeEngineStatus();
}

void App::uploadOne(const std::string& externalID) {
    engine_->UploadOne(externalID);
    // The engine claimed the ride before UploadOne returned.
    takeEngineStatus();
}

namespace {

void openBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    // The text may carry the service's answer, an HTML page from a proxy for instance: shown
    // as it is, never rendered.
    box->setTextFormat(Qt::PlainText);
    // Selectable and copyable by keyboard too: an address to open by hand, a reason to send.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace

void App::showError(const QString& text) {
    QString shown = text;
    if (!shown.isEmpty())
        shown[0] = shown[0].toUpper();
    openBox(win_, QMessageBox::Critical, "Error", shown);
}

void App::showInfo(const QString& title, const QString& text) {
    openBox(win_, QMessageBox::Information, title, text);
}

void App::askYesNo(const QString& title, const QString& text, const QString& yes,
                   std::function<void()> onYes) {
    auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::NoButton, win_);
    box->setTextFormat(Qt::PlainText);
    QAbstractButton* accept =
        static_cast<QAbstractButton*>(box->addButton(yes, QMessageBox::AcceptRole));
    box->setDefaultButton(box->addButton(QMessageBox::Cancel));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [accept, onYes](QAbstractButton* clicked) {
        if (clicked == accept && onYes)
            onYes();
    });
    box->open();
}

void App::chooseFolder(QObject* asker, std::function<void(const std::string& path)> chosen) {
    // The picker answers later, when the screen that asked may be gone: then nothing happens.
    auto done = [this, alive = QPointer<QObject>(asker), chosen](
                    const std::optional<QString>& folder, const QString& error) {
        if (!error.isEmpty()) {
            QMetaObject::invokeMethod(
                this, [this, error] { showError(error); }, Qt::QueuedConnection);
            return;
        }
        if (alive && folder && !folder->isEmpty())
            chosen(folder->toStdString());
    };
    // It opens where the rider's folder is: the one in effect, else Documents, else home.
    QString startAt = QString::fromStdString(tpVirtualBase(*config_));
    if (startAt.isEmpty())
        startAt = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (startAt.isEmpty() || !QFileInfo(startAt).isDir())
        startAt = QDir::homePath();
    if (hooks_.pickFolder) {
        hooks_.pickFolder(win_, startAt, done);
        return;
    }
    // Qt's own dialog, not the platform's native one, so it never blocks the event loop.
    auto* picker = new QFileDialog(win_);
    picker->setDirectory(startAt);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    picker->setFileMode(QFileDialog::Directory);
    picker->setOption(QFileDialog::ShowDirsOnly, true);
    picker->setOption(QFileDialog::DontUseNativeDialog, true);
    connect(picker, &QFileDialog::fileSelected, this,
            [done](const QString& folder) { done(folder, QString()); });
    picker->open();
}

void App::requestCode(QObject* asker, const std::string& email,
                      std::function<void(const std::string& error)> done) {
    RunOffUi(
        asker, [account = account_, email] { return account->RequestCode(email); },
        std::move(done));
}

void App::signIn(QObject* asker, const std::string& email, const std::string& code,
                 std::function<void(const std::string& error)> done) {
    // Signed in is signed in, whether or not the screen that asked is still there.
    RunOffUi(
        this, [account = account_, email, code] { return account->SignIn(email, code); },
        [this, alive = QPointer<QObject>(asker), email,
         done = std::move(done)](const std::string& error) {
            if (alive)
                done(error);
            if (!error.empty())
                return;
            log_->logf("Logged in successfully to Ardvik with user %s", email);
            syncNow();
            render();  // replaces the sign-in screen
        });
}

void App::findUsers(QObject* asker, const std::string& folder,
                    std::function<void(std::vector<fit::User> users)> done) {
    RunOffUi(
        asker, [folder] { return fit::DiscoverUsersIn(folder); }, std::move(done));
}

void App::setStartOnLogin(QObject* asker, bool on,
                          std::function<void(const std::string& error)> done) {
    RunOffUi(
        this,
        [on, hooks = hooks_, exe = exe_] {
            if (on)
                return hooks.enableAutostart ? hooks.enableAutostart(exe)
                                             : platform::EnableAutostart(exe);
            return hooks.disableAutostart ? hooks.disableAutostart() : platform::DisableAutostart();
        },
        [this, on, alive = QPointer<QObject>(asker),
         done = std::move(done)](const std::string& error) {
            if (error.empty())
                change([on](state::Config& cfg) { cfg.StartOnLogin = on; });
            if (alive)
                done(error);
        });
}

void App::viewRide(const std::string& externalID) {
    RunOffUi(
        this,
        [engine = engine_, externalID, open = hooks_.openBrowser]() -> std::string {
            const std::string remoteID = engine->RemoteIDOf(externalID);
            if (remoteID.empty())
                return "this activity has no online ID yet — upload it first";
            // The service's ID is one path segment of the page's address, whatever it holds.
            const std::string url = std::string(ZORVELIN_WEB_ORIGIN) + "/activities/" +
                                    ardvik::EscapePathSegment(remoteID);
            const std::string error = open ? open(url) : platform::OpenBrowser(url);
            if (error.empty())
                return {};
            // The address is shown, selectable, so the rider can open it by hand.
            return "could not open a web browser (" + error + "). The ride's page is at:\n" + url;
        },
        [this](const std::string& error) {
            if (!error.empty())
                showError(QString::fromStdString(error));
        });
}

void DeclareApplication() {
    // No display name: the platform would append it to the title bar of every window, so
    // dialogs would read "Error — Ardvik Zorvelin". The main window names the program in its
    // own title.
    QApplication::setOrganizationDomain("ardvik.com");
    QApplication::setApplicationName("zorvelin");
    QApplication::setApplicationVersion("1.0.0");
    QGuiApplication::setDesktopFileName("com.ardvik.zorvelin");
}

}  // namespace zorvelin::ui
