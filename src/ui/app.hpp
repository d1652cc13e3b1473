#pragma once
// The desktop controller: owns the sync engine, chooses the screen the window shows, keeps
// the sorted activity list and the in-memory activity log.
//
// Threads: everything here runs on the interface thread except logf, currentLogText and the
// workers the screens start; workers hand results back with runOnUi (a queued call).
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "fit/fit.hpp"
#include "state/config.hpp"
#include "sync/engine.hpp"

class QApplication;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QMainWindow;
class QPushButton;
class QTabWidget;
class QTimer;
class QWidget;

namespace zorvelin::state {
class Store;
}
namespace zorvelin::ardvik {
class Client;
}
namespace zorvelin::ui {

class FolderWatcher;
class LogView;

// What the controller asks of the operating system. Tests replace these so that nothing
// opens a browser, touches the real login items or waits on a modal folder picker.
struct AppHooks {
    std::function<std::string(const std::string& url)> openBrowser;  // platform::OpenBrowser
    std::function<std::string(const std::string& exe)>
        enableAutostart;                            // platform::EnableAutostart
    std::function<std::string()> disableAutostart;  // platform::DisableAutostart
    // Shows a folder picker over `parent`; calls `done` on the interface thread with the chosen
    // folder, or with nothing when cancelled, or with an error text. Default: QFileDialog.
    std::function<void(QWidget* parent,
                       std::function<void(std::optional<QString> folder, QString error)> done)>
        pickFolder;
};

struct AppOptions {
    std::chrono::milliseconds syncInterval = std::chrono::seconds(30);
    // While saves of the state file fail, one is tried again this often.
    std::chrono::milliseconds saveRetryInterval = std::chrono::seconds(5);
    AppHooks hooks;  // empty members fall back to the real platform services
};

class App : public QObject {
    Q_OBJECT

  public:
    static App* New(QApplication* a, QMainWindow* win, std::shared_ptr<state::Store> store,
                    std::shared_ptr<const ardvik::Client> client, std::string exe,
                    AppOptions options = {});
    ~App() override;

    void Shutdown();
    void SyncNow();

    void render();
    void refresh();
    void syncData();
    void clearMainWidgets();
    QTabWidget* mainTabs();

    // The log sink: printf-style format and arguments; callable from any thread.
    template <class... Args>
    void logf(const char* format, const Args&... args) {
        logLine(fmt::sprintf(format, args...));
    }
    void logLine(const std::string& message);
    std::string currentLogText() const;
    std::string logTextLocked() const;  // caller holds logMu
    void clearLog();

    // Sign-in (signin.cpp).
    QWidget* onboardingLogin();
    // `onFinished` runs on the interface thread when the request has ended, either way,
    // before its dialog opens.
    void sendCode(const QString& email, std::function<void()> onSent,
                  std::function<void()> onFinished = {});
    void verifyLogin(const QString& email, const QString& code,
                     std::function<void()> onFinished = {});
    void logout();
    void updateAuthStatus();

    // Onboarding (onboarding.cpp).
    std::string tpVirtualBase() const;
    void renderTPVirtualOnboarding();
    QWidget* onboardingFindTPVirtual(const QString& message, bool offerTryAgain);
    QWidget* onboardingDirectories(const std::string& userID);
    QWidget* onboardingSelectUser(const std::vector<fit::User>& users);
    void onTPVirtualDirSelected(const std::string& path);
    void applyTPUser(const std::string& userID);
    void chooseFolder(std::function<void(const std::string& path)> action);
    void detectUsers();
    void showUserSelectDialog(const std::vector<fit::User>& users);

    // Main tabs (activities_tab.cpp, settings_tab.cpp, log_tab.cpp).
    QWidget* activitiesTab();
    void viewActivity(state::Activity activity);
    // "Re-upload" of one ride, and whether its button takes a press now: not while the ride
    // is being uploaded, nor between the press and the engine taking it up.
    void reupload(const std::string& externalID);
    bool reuploadEnabled(const std::string& externalID) const;
    // The Activities tab's lines and buttons that follow the engine: what runs, the rides that
    // wait for "Upload all pending", whether "Upload all pending" takes a press, the rows.
    void updateActivitiesInfo();
    // The tray's tooltip for the state shown now.
    QString trayTooltipText() const;
    // Brings the main tab titled `title` to the front, when the main tabs are shown.
    void showTab(const QString& title);
    QWidget* settingsTab();
    std::string tpVirtualUserID() const;
    void toggleAutostart(bool on);
    QWidget* logTab();

    // The state file (state_file.cpp): what loading it found, told once, and failed saves,
    // logged once per run of failures and tried again on a timer until one succeeds.
    void watchStateFile(std::chrono::milliseconds retryInterval);
    void onSaveProblem(const std::string& error);

    // Dialogs that never block their caller. showError turns the first letter upper case.
    void showError(const QString& text);
    void showInfo(const QString& title, const QString& text);
    // Runs `fn` later on the interface thread; callable from any thread.
    void runOnUi(std::function<void()> fn);
    // The same queue for a worker thread that may outlive this App: once the App is gone,
    // the functions handed to it are dropped instead of running on a dead object.
    std::function<void(std::function<void()>)> uiQueue() const;

    // Shared with the screens and read by tests.
    QApplication* a = nullptr;
    QMainWindow* win = nullptr;
    std::shared_ptr<state::Store> store;
    std::shared_ptr<const ardvik::Client> client;
    std::unique_ptr<sync::Engine> engine;
    std::string exe;
    AppHooks hooks;

    // Widgets of the shown screen; each may be empty and is checked before use.
    QPointer<QLabel> authStatus;
    QPointer<QLineEdit> tpDirectoryEntry;
    QPointer<QCheckBox> autostartCheck;
    QPointer<QListView> activitiesList;
    QPointer<LogView> logLabel;   // the Log tab's read-only text view
    QTimer* saveRetry = nullptr;  // runs while saves fail

    std::vector<state::Activity> activities;  // newest first
    // From the same snapshot as `activities`: whether a token is stored, and the upload
    // watermark once the first pass has set it (else the zero instant).
    bool signedIn = false;
    state::Instant watermark;
    // The engine's status as last seen on the interface thread.
    sync::EngineStatus engineStatus;
    // Widgets of the Activities tab that follow the engine; each may be empty.
    QPointer<QPushButton> uploadAllButton;
    QPointer<QLabel> busyLine;     // "Uploading 2 of 5 …", "Last checked 07:41"
    QPointer<QLabel> waitingLine;  // rides that wait for "Upload all pending"

    // One line the sign-in screen shows under its title, saying why the rider must sign in
    // again (the service ended the session, the saved sign-in could not be opened). Empty:
    // no line. Cleared by a successful sign-in.
    QString signInNotice;

    // Guards logLines and logCount only; nothing else is locked while it is held.
    mutable std::mutex logMu;
    std::deque<std::string> logLines;
    std::uint64_t logCount = 0;  // lines logged since start, the dropped ones included

  signals:
    // Emitted on the interface thread after the activity list was rebuilt (the list model
    // listens).
    void activitiesChanged();
    // Emitted on the interface thread when the tray's tooltip may read differently.
    void trayChanged();
    // A tray notice: rides failed for good, or the service signed the rider out. Clicking it
    // shows the window on `tab` (a tab's title; empty for the screen shown).
    void notice(const QString& title, const QString& text, const QString& tab);

  private:
    struct Gate;  // what the engine, the store's callback and workers reach the App through
    // The service refused the token and the engine forgot it: back to the sign-in screen,
    // with a line saying why.
    void onServiceSignedOut();
    FolderWatcher* folderWatcher_ = nullptr;  // a child of this App
    void followRidesFolder();
    App() = default;
    void setContent(QWidget* content);
    // Brings the Log tab's view up to the kept lines (interface thread).
    void updateLogView();
    // The engine's status changed (any thread): one queued update at a time.
    void queueEngineStatus();
    void onEngineStatus();
    std::atomic<bool> statusQueued_{false};
    bool activitiesSeen_ = false;  // the first list read sets the baseline for notices
    std::atomic<bool> logUpdateQueued_{false};
    std::uint64_t logShown_ = 0;  // logCount when the view last took its lines
    bool engineStarted = false;
    std::shared_ptr<Gate> gate_;
};

// The application's identifier, name and version, declared right after the application
// object is made.
void DeclareApplication();

// A copy of `list`, newest start time first.
std::vector<state::Activity> sortedActivities(std::vector<state::Activity> list);
// The bold, leading-aligned, non-wrapping title of every screen and section.
QWidget* sectionTitle(const QString& text);
// `content` in a frameless area that scrolls vertically when the window is too small for it
// (a window shrunk to fit a small screen); the sign-in and onboarding screens use it.
QWidget* scrollingScreen(QWidget* content);
// "Name (ID)", or the ID alone when there is no name.
QString userLabel(const fit::User& user);

}  // namespace zorvelin::ui
