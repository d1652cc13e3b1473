#pragma once
// What every screen of the shell may ask of the program: the store, the service client, the
// engine, the log and the shown rides, the screen choice, and dialogs that never block their
// caller. The desktop controller (App) is the one implementation; screens hold a Shell& and
// never reach the controller's own parts.
//
// Interface thread only, except where a method says otherwise.
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "state/config.hpp"

class QWidget;

namespace zorvelin::state {
class Store;
}
namespace zorvelin::ardvik {
class Client;
}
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

    // Shared with workers, which may outlive the screen that started them.
    virtual std::shared_ptr<state::Store> store() const = 0;
    virtual std::shared_ptr<const ardvik::Client> client() const = 0;
    // The stored configuration as of the last change the shell took up (the store's own,
    // shared; rides() shows its activities).
    virtual const state::Config& config() const = 0;
    virtual ActivityLog& log() = 0;
    virtual const RideList& rides() const = 0;
    virtual const AppHooks& hooks() const = 0;
    // The program's executable (empty when unknown), for start on login.
    virtual const std::string& exe() const = 0;
    // The main window, the parent of dialogs.
    virtual QWidget* window() const = 0;

    // Changes the stored configuration: the store, config() and what render() shows hold the
    // change at once; the state file is written on a worker, so the interface thread never
    // waits on the disk. Changes reach the file in the order made, none lost (a failed save
    // is told as every save's is, and retried). `mutation` runs here and must not call back
    // into the store.
    virtual void change(const std::function<void(state::Config&)>& mutation) = 0;

    // Shows the screen the configuration calls for.
    virtual void render() = 0;
    // Shows `screen` in the window instead of the screen shown (the onboarding's user screen).
    virtual void showScreen(QWidget* screen) = 0;
    // Asks the engine for a pass now; rides that wait for a retry go at once.
    virtual void syncNow() = 0;
    // "Upload all pending" and one ride's "Re-upload": the engine's status shows them at once.
    virtual void uploadAll() = 0;
    virtual void uploadOne(const std::string& externalID) = 0;

    // Dialogs that never block: an error (its first letter turned upper case) and a message.
    // Both show their text as it is, never as markup.
    virtual void showError(const QString& text) = 0;
    virtual void showInfo(const QString& title, const QString& text) = 0;
    // A question that never blocks: `onYes` runs if the rider presses `yes` (else Cancel).
    virtual void askYesNo(const QString& title, const QString& text, const QString& yes,
                          std::function<void()> onYes) = 0;
    // The folder picker over the window; `chosen` runs with the chosen folder.
    virtual void chooseFolder(std::function<void(const std::string& path)> chosen) = 0;

  signals:
    // The stored configuration changed (coalesced: one signal for a burst of changes).
    void configChanged();
};

}  // namespace zorvelin::ui
