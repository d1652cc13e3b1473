/*
 * Turns a data folder and user ID into a set of directory watches and keeps that set matched to
 * the disk. follow() stores the target paths, and rewatch() works out which folders to watch.
 * Every reported directory change runs rewatch() again before the callback, so the watches move
 * down the path as missing folders appear.
 */
#include "ui/folder_watcher.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace zorvelin::ui {
namespace {

// No watcher should grow without bound on a folder tree nobody expected.
constexpr int kMostFolders = 256;

}  // namespace

FolderWatcher::FolderWatcher(std::function<void()> onChange, QObject* parent)
    : QObject(parent), onChange_(std::move(onChange)) {
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        rewatch();  // a folder may have come or gone
        if (onChange_)
            onChange_();
    });
}

void FolderWatcher::follow(const std::string& dataDir, const std::string& userID) {
    QString data = dataDir.empty() ? QString() : QString::fromStdString(dataDir);
    // Without a user ID the path stays empty, and rewatch() then drops every watch.
    QString fit = data.isEmpty() || userID.empty()
                      ? QString()
                      : data + "/" + QString::fromStdString(userID) + "/FITFiles";
    if (data == dataDir_ && fit == fitDir_)
        return;
    dataDir_ = data;
    fitDir_ = fit;
    rewatch();
}

void FolderWatcher::rewatch() {
    QStringList wanted;
    if (!fitDir_.isEmpty()) {
        // FITFiles, else the nearest folder above it that exists, up to the data folder.
        QString dir = fitDir_;
        // With data folder /d and user u, this tries /d/u/FITFiles, /d/u, then /d; the length
        // check stops it climbing further.
        while (!QFileInfo(dir).isDir() && dir.size() > dataDir_.size())
            dir = QFileInfo(dir).path();
        if (QFileInfo(dir).isDir())
            wanted << dir;
        if (dir == fitDir_) {
            QDirIterator below(fitDir_, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                               QDirIterator::Subdirectories);
            // FITFiles itself counts towards the limit, leaving room for 255 folders below it.
            while (below.hasNext() && wanted.size() < kMostFolders)
                wanted << below.next();
        }
    }
    // Only the differences are applied, so folders still wanted stay watched without a gap.
    const QStringList now = watcher_.directories();
    QStringList gone, added;
    for (const auto& d : now) {
        if (!wanted.contains(d))
            gone << d;
    }
    for (const auto& d : wanted) {
        if (!now.contains(d))
            added << d;
    }
    if (!gone.isEmpty())
        watcher_.removePaths(gone);
    if (!added.isEmpty())
        watcher_.addPaths(added);
}

}  // namespace zorvelin::ui
