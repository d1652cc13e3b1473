/*
 * Turns what the store noted while loading its file into log lines, errors shown by the shell and
 * a line for the sign-in screen. All of this is set off once, in the constructor: log lines go out
 * at once, while the errors are queued for the event loop. The findings are tested independently,
 * so one load can report several.
 */
#include "ui/state_file.hpp"

#include "state/store.hpp"
#include "ui/activity_log.hpp"
#include "ui/shell.hpp"

namespace zorvelin::ui {

namespace {

// An empty notMoved means the old file now lies at keptAs; otherwise keptAs is just the name it
// could not be given. The single arg call fills the markers in one pass, so a path that itself
// holds "%2" stays as it is.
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

StateFileWatch::StateFileWatch(Shell& shell, const state::Store& store)
    : QObject(&shell), shell_(shell) {
    // The queued calls hold their own copies of the text, so the notes are not needed after
    // construction.
    const state::LoadNotes& notes = store.Notes();
    ActivityLog& log = shell_.log();
    if (!notes.untrusted.empty()) {
        const QString text = untrustedText(notes, store.Path());
        // Passed as an argument, not as the format, so a percent sign in the path stays plain
        // text.
        log.logf("%s", text.toStdString());
        // Once the window shows, over it.
        QMetaObject::invokeMethod(
            this, [this, text] { shell_.showError(text); }, Qt::QueuedConnection);
    }
    if (!notes.keyNotice.empty())
        log.logf("%s", notes.keyNotice);
    // Set before the constructor returns, so signInNotice() can be asked straight away.
    if (notes.tokenLost) {
        signInNotice_ = "The saved sign-in could not be opened on this computer. Sign in again.";
        log.logf("The saved sign-in could not be opened on this computer; sign in again.");
    }
    if (!notes.unreadable.empty()) {
        const QString text = unreadableText(notes, store.Path());
        log.logf("%s", text.toStdString());
        // Once the window shows, over it.
        QMetaObject::invokeMethod(
            this, [this, text] { shell_.showError(text); }, Qt::QueuedConnection);
    }
}

}  // namespace zorvelin::ui
