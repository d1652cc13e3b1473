#include "ui/app.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>

#include <algorithm>
#include <ctime>

#include "ardvik/client.hpp"
#include "state/store.hpp"
#include "sync/engine.hpp"
#include "ui/folder_watcher.hpp"
#include "ui/log_view.hpp"
#include "ui/ride_state.hpp"

namespace zorvelin::ui {

namespace {
constexpr size_t maxLogLines = 500;

// "HH:MM:SS" in local time, 24-hour clock.
std::string clockNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}
}  // namespace

// The engine's log sink, the store's change callback and sign-in workers may run after the
// App is gone (the engine's thread is never joined). They reach the App only through this
// gate, which the App closes in its destructor.
// Lock order: mu before logMu.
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

App* App::New(QApplication* a, QMainWindow* win, std::shared_ptr<state::Store> store,
              std::shared_ptr<const ardvik::Client> client, std::string exe, AppOptions options) {
    auto* app = new App();
    app->a = a;
    app->win = win;
    app->store = std::move(store);
    app->client = std::move(client);
    app->exe = std::move(exe);
    app->hooks = std::move(options.hooks);
    app->gate_ = std::make_shared<Gate>();
    app->gate_->app = app;

    auto gate = app->gate_;
    app->engine = std::make_unique<sync::Engine>(
        app->store, app->client,
        [gate](const std::string& message) {
            gate->with([&](App& live) { live.logLine(message); });
        },
        options.syncInterval);

    app->logf("Started.");
    const auto cfg = app->store->Snapshot();
    if (!cfg.TPVirtualDir.empty()) {
        app->logf("Selected TrainingPeaks Virtual directory: %s", cfg.TPVirtualDir);
    }
    if (!cfg.TPUserID.empty()) {
        app->logf("Selected TrainingPeaks Virtual user id: %s", cfg.TPUserID);
    }
    if (!cfg.Email.empty())
        app->logf("Connected Ardvik user email: %s", cfg.Email);

    app->engine->SetOnStatus([gate] { gate->with([](App& live) { live.queueEngineStatus(); }); });

    app->store->SetOnChange([gate] {
        gate->with([](App& live) {
            live.logf("State store changed.");
            live.runOnUi([&live] { live.refresh(); });
        });
    });

    // The service ended the session: the engine has forgotten the token; the window follows.
    app->engine->SetOnSignedOut([gate] {
        gate->with([](App& live) { live.runOnUi([&live] { live.onServiceSignedOut(); }); });
    });
    // A change in the rider's folder asks for a pass at once; the timer stays the backup.
    app->folderWatcher_ = new FolderWatcher(
        [app] {
            if (app->engine)
                app->engine->Trigger();
        },
        app);
    app->followRidesFolder();

    app->watchStateFile(options.saveRetryInterval);

    // A state file that another account could have put there gives no ride to upload, nor a
    // place to record one (watchStateFile tells the rider).
    if (app->store->Notes().untrusted.empty()) {
        app->engine->Start();
        app->engineStarted = true;
    }
    app->render();
    return app;
}

App::~App() {
    if (gate_) {
        std::lock_guard lock(gate_->mu);
        gate_->app = nullptr;
    }
    if (engine)
        engine->Stop();
}

void App::Shutdown() {
    if (engineStarted && engine)
        engine->Stop();
    store->Save();  // a failed save leaves the last good file; nothing to tell the user
}

void App::SyncNow() {
    if (engine)
        engine->SyncNow();  // the rider asked: rides waiting for a retry go at once
}

void App::onServiceSignedOut() {
    signInNotice = "Your Ardvik session has ended. Sign in again to upload your rides.";
    emit notice("Signed out", signInNotice, QString());
    render();
}

void App::followRidesFolder() {
    if (!folderWatcher_)
        return;
    const auto cfg = store->Snapshot();
    folderWatcher_->follow(cfg.TPVirtualDir, cfg.TPUserID);
}

void App::setContent(QWidget* content) {
    // The old screen may be the one whose button handler is running right now, so it is
    // deleted once control is back in the event loop.
    if (QWidget* old = win->takeCentralWidget()) {
        old->hide();
        old->deleteLater();
    }
    win->setCentralWidget(content);
}

void App::render() {
    syncData();
    if (store->Snapshot().Token.empty()) {
        clearMainWidgets();
        setContent(onboardingLogin());
        return;
    }
    if (!tpVirtualBase().empty()) {
        setContent(mainTabs());
        return;
    }
    clearMainWidgets();
    renderTPVirtualOnboarding();
}

void App::refresh() {
    syncData();
    followRidesFolder();  // the data folder or the user may have changed
    updateActivitiesInfo();
    emit trayChanged();
    if (authStatus)
        updateAuthStatus();
    if (tpDirectoryEntry) {
        tpDirectoryEntry->setText(QString::fromStdString(store->Snapshot().TPVirtualDir));
    }
}

void App::syncData() {
    const state::Config snap = store->Snapshot();
    std::vector<state::Activity> fresh = sortedActivities(snap.Activities);
    // A ride that failed for good since the last look is worth a tray notice; the list as
    // found at start is not news.
    if (activitiesSeen_) {
        std::vector<state::Activity> failed = newlyFailed(activities, fresh);
        if (!failed.empty()) {
            NoticeText text = failureNotice(failed);
            emit notice(text.title, text.text, "Activities");
        }
    }
    activitiesSeen_ = true;
    activities = std::move(fresh);
    signedIn = !snap.Token.empty();
    watermark = snap.Initialized ? snap.LatestUploaded : state::Instant();
    emit activitiesChanged();
}

void App::queueEngineStatus() {
    if (!statusQueued_.exchange(true)) {
        runOnUi([this] {
            statusQueued_ = false;
            onEngineStatus();
        });
    }
}

void App::onEngineStatus() {
    if (!engine)
        return;
    engineStatus = engine->Status();
    updateActivitiesInfo();
    emit trayChanged();
}

QString App::trayTooltipText() const {
    return trayTooltip(trayFacts(signedIn, activities, engineStatus, QDate::currentDate()));
}

void App::showTab(const QString& title) {
    auto* tabs = qobject_cast<QTabWidget*>(win->centralWidget());
    if (tabs == nullptr)
        return;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title)
            tabs->setCurrentIndex(i);
    }
}

void App::clearMainWidgets() {
    authStatus = nullptr;
    tpDirectoryEntry = nullptr;
    autostartCheck = nullptr;
    activitiesList = nullptr;
    logLabel = nullptr;
    uploadAllButton = nullptr;
    busyLine = nullptr;
    waitingLine = nullptr;
}

QTabWidget* App::mainTabs() {
    auto* tabs = new QTabWidget;
    tabs->addTab(settingsTab(), "Settings");
    tabs->addTab(activitiesTab(), "Activities");
    tabs->addTab(logTab(), "Log");
    return tabs;
}

void App::logLine(const std::string& message) {
    std::string line = clockNow() + "  " + message;
    {
        std::lock_guard lock(logMu);
        logLines.push_back(std::move(line));
        ++logCount;
        while (logLines.size() > maxLogLines)
            logLines.pop_front();
    }
    // One queued update at a time: a burst of lines is shown in one go. The view takes the
    // lines as they are when the update runs, so a "Clear log" in between is not undone.
    if (!logUpdateQueued_.exchange(true)) {
        runOnUi([this] {
            logUpdateQueued_ = false;
            updateLogView();
        });
    }
}

void App::updateLogView() {
    if (!logLabel)
        return;
    QStringList fresh;
    bool replace = false;
    {
        std::lock_guard lock(logMu);
        const std::uint64_t unseen = logCount - logShown_;
        if (unseen == 0)
            return;
        // When every kept line is new the view's lines are all gone from the log.
        replace = unseen >= logLines.size();
        const size_t first = replace ? 0 : logLines.size() - static_cast<size_t>(unseen);
        for (size_t i = first; i < logLines.size(); ++i)
            fresh.push_back(QString::fromStdString(logLines[i]));
        logShown_ = logCount;
    }
    if (replace)
        logLabel->setLines(fresh);
    else
        logLabel->appendLines(fresh);
}

std::string App::logTextLocked() const {
    std::string text;
    for (const auto& line : logLines) {
        text += line;
        text += '\n';
    }
    return text;
}

std::string App::currentLogText() const {
    std::lock_guard lock(logMu);
    return logTextLocked();
}

void App::clearLog() {
    {
        std::lock_guard lock(logMu);
        logLines.clear();
        logShown_ = logCount;
    }
    if (logLabel)
        logLabel->setLines({});
}

void App::showError(const QString& text) {
    QString shown = text;
    if (!shown.isEmpty())
        shown[0] = shown[0].toUpper();
    auto* box = new QMessageBox(QMessageBox::Critical, "Error", shown, QMessageBox::Ok, win);
    // An error may carry the service's answer body, an HTML page from a proxy for instance:
    // shown as it is, never rendered.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void App::showInfo(const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, win);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void App::runOnUi(std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

std::function<void(std::function<void()>)> App::uiQueue() const {
    return [gate = gate_](std::function<void()> fn) {
        gate->with([&](App& live) { live.runOnUi(std::move(fn)); });
    };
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

QWidget* scrollingScreen(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

std::vector<state::Activity> sortedActivities(std::vector<state::Activity> list) {
    std::sort(list.begin(), list.end(), [](const state::Activity& x, const state::Activity& y) {
        return x.StartTime > y.StartTime;
    });
    return list;
}

}  // namespace zorvelin::ui
