#pragma once
// One running program per user and state file. Two instances would share the state file,
// each rewriting it whole from its own memory, so one's upload results would be lost and
// rides uploaded twice. A second start therefore asks the running instance to show its
// window, and ends before it has read or written anything. A start with the hidden flag
// --quit (which the setup program uses before it replaces or removes the program's files)
// asks it to quit instead.
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <memory>
#include <string>

namespace zorvelin::ui {

class SingleInstance : public QObject {
    Q_OBJECT

  public:
    // The local socket for this user and state file: a path in a folder that is the user's
    // alone (the session's runtime folder when it is private, else "run" beside the state
    // file, made private); on Windows a pipe name. Empty where no such folder can be had: the
    // program then runs unguarded rather than talk to a socket in a shared place.
    static QString KeyFor(const std::string& statePath);

    // Hands over to a running instance when one answers (and returns nullptr), else starts
    // listening for later starts. Never fails: when listening is impossible, the returned
    // object listens for nothing and the program runs on unguarded.
    static std::unique_ptr<SingleInstance> Claim(const QString& key);

    // Asks the instance listening on `key` to quit on behalf of the program file `exePath`.
    // It quits only when it runs from that same file: a copy run from elsewhere (a portable
    // one) is not the one being replaced. Returns whether an instance took the request.
    static bool RequestQuit(const QString& key, const QString& exePath);

    bool listening() const { return server_.isListening(); }

  signals:
    // A later start asked for the window.
    void showRequested();
    // A start of this instance's own program file asked it to quit.
    void quitRequested();

  private:
    SingleInstance() = default;
    void listen(const QString& key);
    QLocalServer server_;
};

}  // namespace zorvelin::ui
