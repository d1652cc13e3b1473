// What the shell tells the rider about the state file: one another account could have put
// there, a saved sign-in that does not open here, a file that could not be read, and saves
// that fail.
#include <QString>
#include <QTimer>

#include "state/store.hpp"
#include "ui/app.hpp"

namespace zorvelin::ui {

namespace {

QString unreadableText(const state::LoadNotes& notes, const std::string& path) {
    const QString file = QString::fromStdString(path);
    const QString reason = QString::fromStdString(notes.unreadable);
    const QString keptAs = QString::fromStdString(notes.keptAs);
    if (notes.notMoved.empty()) {
        return QString(
                   "could not read the state file %1 (%2). The old file is kept as %3; "
                   "Zorvelin starts afresh, so sign in again.")
            .arg(file, reason, keptAs);
    }
    return QString(
               "could not read the state file %1 (%2), nor move it aside (%3). Zorvelin "
               "does not write over it: nothing is saved until it can be moved to %4.")
        .arg(file, reason, QString::fromStdString(notes.notMoved), keptAs);
}

// The store read nothing and writes nothing; New starts no engine, so no ride goes up.
QString untrustedText(const state::LoadNotes& notes, const std::string& path) {
    return QString(
               "will not read the state file %1: %2. Another account could have put a sign-in "
               "of its own there. Nothing is saved and no ride is uploaded until the folder and "
               "the file are yours and writable by you alone (for example chmod 700 on the "
               "folder and chmod 600 on the file); then start Zorvelin again.")
        .arg(QString::fromStdString(path), QString::fromStdString(notes.untrusted));
}

}  // namespace

void App::watchStateFile(std::chrono::milliseconds retryInterval) {
    const state::LoadNotes& notes = store->Notes();
    if (!notes.untrusted.empty()) {
        const QString text = untrustedText(notes, store->Path());
        logf("%s", text.toStdString());
        runOnUi([this, text] { showError(text); });  // once the window shows, over it
    }
    if (!notes.keyNotice.empty())
        logf("%s", notes.keyNotice);
    if (notes.tokenLost) {
        signInNotice = "The saved sign-in could not be opened on this computer. Sign in again.";
        logf("The saved sign-in could not be opened on this computer; sign in again.");
    }
    if (!notes.unreadable.empty()) {
        const QString text = unreadableText(notes, store->Path());
        logf("%s", text.toStdString());
        // Once the window shows, over it.
        runOnUi([this, text] { showError(text); });
    }

    saveRetry = new QTimer(this);
    saveRetry->setInterval(retryInterval);
    // The save tells the watcher below when it succeeds, which stops the timer.
    connect(saveRetry, &QTimer::timeout, this, [this] { store->Save(); });
    // Told on the saving thread, after the store's lock is released; the queue drops the
    // call once this App is gone.
    store->SetOnSaveProblem([this, queue = uiQueue()](const std::string& error) {
        queue([this, error] { onSaveProblem(error); });
    });
}

void App::onSaveProblem(const std::string& error) {
    if (error.empty()) {
        logf("The state file is saved again.");
        saveRetry->stop();
        return;
    }
    // The program goes on with what it holds in memory; the next change and the timer try
    // again.
    logf("Could not save the state file: %s", error);
    saveRetry->start();
}

}  // namespace zorvelin::ui
