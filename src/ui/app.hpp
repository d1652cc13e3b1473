#pragma once
// The desktop controller: owns the sync engine, the activity log and the shown rides, and
// chooses the screen the window shows (sign-in, onboarding or the main view). The screens are
// classes of their own that reach the rest through the Shell interface this implements.
//
// Threads: the engine's callbacks and the store's change callback may come from any thread;
// each hands its work to the interface thread, coalesced: one queued update at a time.
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "state/config.hpp"
#include "ui/shell.hpp"

class QMainWindow;

namespace zorvelin::state {
class Store;
}
namespace zorvelin::ardvik {
class Client;
}
namespace zorvelin::sync {
class Account;
class Clock;
class Engine;
}  // namespace zorvelin::sync
namespace zorvelin::ui {

class FolderWatcher;
class NetworkWatch;
class StateFileWatch;

struct AppOptions {
    std::chrono::milliseconds syncInterval = std::chrono::seconds(30);
    // The engine's clock; empty: the computer's (the test build of the program may run it faster).
    std::shared_ptr<const sync::Clock> engineClock;
    // While saves of the state file fail, the engine tries one again this often.
    std::chrono::milliseconds saveRetryInterval = std::chrono::seconds(5);
    // Rides that fail for good within this time of each other get one notice.
    std::chrono::milliseconds noticeSettle = std::chrono::seconds(2);
    AppHooks hooks;  // empty members fall back to the real platform services
};

class App : public Shell {
    Q_OBJECT

  public:
    static App* New(QMainWindow* win, std::shared_ptr<state::Store> store,
                    std::shared_ptr<const ardvik::Client> client, std::string exe,
                    AppOptions options = {});
    ~App() override;

    // Stops the engine's loop and saves the store; may run twice.
    void Shutdown();
    // Brings the main view's tab titled `title` to the front, when the main view is shown.
    void showTab(const QString& title);
    // The tray's tooltip for the state shown now.
    QString trayTooltipText() const;
    // Whether uploads wait (signed out, the service away or asking to wait, the state file
    // not saved): the tray's icon says so.
    bool uploadsWait() const;

    // Shell
    const state::Config& config() const override { return *config_; }
    ActivityLog& log() override { return *log_; }
    const RideList& rides() const override { return *rides_; }
    QWidget* window() const override;
    void change(const std::function<void(state::Config&)>& mutation) override;
    void requestCode(QObject* asker, const std::string& email,
                     std::function<void(const std::string& error)> done) override;
    void signIn(QObject* asker, const std::string& email, const std::string& code,
                std::function<void(const std::string& error)> done) override;
    void findUsers(QObject* asker, const std::string& folder,
                   std::function<void(std::vector<fit::User> users)> done) override;
    void chooseFolder(QObject* asker, std::function<void(const std::string& path)> chosen) override;
    void setStartOnLogin(QObject* asker, bool on,
                         std::function<void(const std::string& error)> done) override;
    void viewRide(const std::string& externalID) override;
    void syncNow() override;
    void uploadAll() override;
    void uploadOne(const std::string& externalID) override;
    void render() override;
    void showScreen(QWidget* screen) override;
    void showError(const QString& text) override;
    void showInfo(const QString& title, const QString& text) override;
    void askYesNo(const QString& title, const QString& text, const QString& yes,
                  std::function<void()> onYes) override;

  signals:
    // The tray's tooltip may read differently.
    void trayChanged();
    // A tray notice: rides failed for good, or the service signed the rider out. Clicking it
    // shows the window on `tab` (a tab's title; empty for the screen shown).
    void notice(const QString& title, const QString& text, const QString& tab);

  private:
    struct Gate;  // what the engine, the store and the folder watcher reach the App through
    App(QMainWindow* win, std::shared_ptr<state::Store> store,
        std::shared_ptr<const ardvik::Client> client, std::string exe, AppOptions options);
    void logStart();
    void connectEngine();
    // A store change (any thread): one queued refresh at a time.
    void queueRefresh();
    void refresh();
    void takeConfig();
    // The engine's status changed (any thread): one queued update at a time.
    void queueEngineStatus();
    void takeEngineStatus();
    void onRidesFailed(const std::vector<state::Activity>& failed);
    void onServiceSignedOut();

    QMainWindow* win_;
    std::shared_ptr<state::Store> store_;
    std::shared_ptr<const sync::Account> account_;
    std::string exe_;
    AppHooks hooks_;
    // The store's configuration as of the last change taken up.
    std::shared_ptr<const state::Config> config_ = std::make_shared<const state::Config>();
    ActivityLog* log_;
    RideList* rides_;
    // Shared with the workers that ask it for a ride's remote ID.
    std::shared_ptr<sync::Engine> engine_;
    FolderWatcher* folderWatcher_ = nullptr;
    NetworkWatch* networkWatch_ = nullptr;  // none until the service first does not answer
    StateFileWatch* stateFile_ = nullptr;
    std::shared_ptr<Gate> gate_;
    std::atomic<bool> refreshQueued_{false};
    std::atomic<bool> statusQueued_{false};
    bool engineStarted_ = false;
    // Rides that failed for good, gathered for one notice.
    std::vector<state::Activity> failedRides_;
    QTimer noticeTimer_;
    // One line the sign-in screen shows under its title, saying why the rider must sign in
    // again (the service ended the session, the saved sign-in could not be opened). Cleared
    // once a token is stored.
    QString signInNotice_;
};

// The application's identifier, name and version, declared right after the application
// object is made.
void DeclareApplication();

}  // namespace zorvelin::ui
