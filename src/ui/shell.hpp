#pragma once
// What every screen of the shell may ask of the program: what to show (the configuration, the
// log, the rides), what the rider wants (sign in, a folder, a user, a ride's page, uploads,
// start on login), the screen choice, and dialogs that never block their caller. The desktop
// controller (App) is the one implementation and routes each wish to the part that owns its
// rule; screens hold a Shell& and never reach the store or the service.
//
// Interface thread only, except where a method says otherwise.
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fit/fit.hpp"
#include "state/config.hpp"

class QWidget;

namespace zorvelin::ui {

class ActivityLog;
class RideList;

// What the shell asks of the operating system. Tests replace these so that nothing opens a
// browser, touches the real login items or waits on a modal folder picker.
struct AppHooks {
    std::function<std::string(const std::string& url)> openBrowser;  // platform::OpenBrowser
    std::function<std::string(const std::string& exe)>
        enableAutostart;                            // platform::EnableAutostart
    std::function<std::string()> disableAutostart;  // platform::DisableAutostart
    // Shows a folder picker over `parent`, opened at `startAt`; calls `done` on the interface
    // thread with the chosen folder, or with nothing when cancelled, or with an error text.
    // Default: QFileDialog.
    std::function<void(QWidget* parent, const QString& startAt,
                       std::function<void(std::optional<QString> folder, QString error)> done)>
        pickFolder;
};

class Shell : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // --- What the screens show.
    // The stored configuration as of the last change the shell took up (the store's own,
    // shared; rides() shows its activities).
    virtual const state::Config& config() const = 0;
    virtual ActivityLog& log() = 0;
    virtual const RideList& rides() const = 0;
    // The main window, the parent of dialogs.
    virtual QWidget* window() const = 0;

    // --- What the rider wants. Each returns at once: whatever blocks (the service, the disk,
    // the system) runs off the interface thread, and an answer goes to `asker` on the
    // interface thread, or nowhere once the asker is gone.

    // Changes the stored configuration: the store, config() and what render() shows hold the
    // change at once; the state file is written on a worker, so the interface thread never
    // waits on the disk. Changes reach the file in the order made, none lost (a failed save
    // is the engine's to retry, and its status shows it). `mutation` runs here and must not
    // call back into the store.
    virtual void change(const std::function<void(state::Config&)>& mutation) = 0;
    // "Send code": `done` gets the error text, empty when the mail is on its way.
    virtual void requestCode(QObject* asker, const std::string& email,
                             std::function<void(const std::string& error)> done) = 0;
    // "Continue" with the mailed code: `done` gets the error text, empty when signed in; then
    // the account is stored, a pass asked for and the next screen shown.
    virtual void signIn(QObject* asker, const std::string& email, const std::string& code,
                        std::function<void(const std::string& error)> done) = 0;
    // The TrainingPeaks Virtual users in `folder` (reading its logs may take a while).
    virtual void findUsers(QObject* asker, const std::string& folder,
                           std::function<void(std::vector<fit::User> users)> done) = 0;
    // The folder picker over the window, opened at the folder in effect; `chosen` gets the
    // chosen folder (nothing happens when cancelled).
    virtual void chooseFolder(QObject* asker,
                              std::function<void(const std::string& path)> chosen) = 0;
    // "Start on login" on or off: `done` gets the system's error text, empty when it took the
    // change, which is then stored.
    virtual void setStartOnLogin(QObject* asker, bool on,
                                 std::function<void(const std::string& error)> done) = 0;
    // "View": the ride's page in the browser; what stops it is told in a dialog.
    virtual void viewRide(const std::string& externalID) = 0;
    // Asks the engine for a pass now; rides that wait for a retry go at once.
    virtual void syncNow() = 0;
    // "Upload all pending" and one ride's "Re-upload": the engine's status shows them at once.
    virtual void uploadAll() = 0;
    virtual void uploadOne(const std::string& externalID) = 0;

    // --- The window.
    // Shows the screen the configuration calls for.
    virtual void render() = 0;
    // Shows `screen` in the window instead of the screen shown (the onboarding's user screen).
    virtual void showScreen(QWidget* screen) = 0;
    // Dialogs that never block: an error (its first letter turned upper case) and a message.
    // Both show their text as it is, never as markup.
    virtual void showError(const QString& text) = 0;
    virtual void showInfo(const QString& title, const QString& text) = 0;
    // A question that never blocks: `onYes` runs if the rider presses `yes` (else Cancel).
    virtual void askYesNo(const QString& title, const QString& text, const QString& yes,
                          std::function<void()> onYes) = 0;

  signals:
    // The stored configuration changed (coalesced: one signal for a burst of changes).
    void configChanged();
};

}  // namespace zorvelin::ui
