#pragma once
// Asks for a sync pass as soon as something changes in the rider's FITFiles folder, so a new
// ride is found within moments instead of at the next timed pass. The engine's timer stays
// the backup for what a watcher cannot report (some network drives, a folder that cannot be
// watched). Folders below FITFiles are watched too, and so are the folders above it up to
// the data folder, so that a FITFiles folder made later is noticed.
//
// Interface thread only.
#include <QFileSystemWatcher>
#include <QObject>

#include <functional>
#include <string>

namespace zorvelin::ui {

class FolderWatcher : public QObject {
    Q_OBJECT

  public:
    FolderWatcher(std::function<void()> onChange, QObject* parent = nullptr);

    // Watches `dataDir`/`userID`/FITFiles from now on; the same folder again changes nothing.
    void follow(const std::string& dataDir, const std::string& userID);
    QStringList watched() const { return watcher_.directories(); }

  private:
    void rewatch();

    std::function<void()> onChange_;
    QFileSystemWatcher watcher_;
    QString dataDir_;
    QString fitDir_;
};

}  // namespace zorvelin::ui
