// The "Activities" tab: every activity newest first, with "View" and "Re-upload" on each row,
// and "Refresh" and "Upload all pending" on top, a line saying what the engine does and one
// counting the rides that wait for "Upload all pending".
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <thread>

#include "ardvik/client.hpp"
#include "ardvik/path_escape.hpp"
#include "platform/browser.hpp"
#include "state/store.hpp"
#include "sync/engine.hpp"
#include "ui/activity_list.hpp"
#include "ui/app.hpp"
#include "ui/ride_state.hpp"

namespace zorvelin::ui {

QWidget* App::activitiesTab() {
    auto* refreshButton = new QPushButton("Refresh");
    connect(refreshButton, &QPushButton::clicked, this, [this] { SyncNow(); });
    auto* uploadAll = new QPushButton("Upload all pending");
    connect(uploadAll, &QPushButton::clicked, this, [this] {
        if (!engine)
            return;
        engine->UploadAll();
        // Disabled at once, so a second press sends nothing; the engine's status decides
        // from here on.
        if (uploadAllButton)
            uploadAllButton->setEnabled(false);
        engineStatus = engine->Status();
    });
    uploadAllButton = uploadAll;
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refreshButton);
    buttons->addWidget(uploadAll);

    auto* busy = new QLabel;
    busy->setObjectName("activitiesBusy");
    busy->setTextFormat(Qt::PlainText);
    busyLine = busy;
    auto* waiting = new QLabel;
    waiting->setObjectName("waitingRides");
    waiting->setTextFormat(Qt::PlainText);
    waiting->setWordWrap(true);
    waitingLine = waiting;

    auto* list = new ActivityListView;
    auto* model = new ActivityListModel(this, list);
    list->setItemDelegate(new ActivityRowDelegate(this, list));
    list->setModel(model);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Every row has the same height, so the view need not measure each one.
    list->setUniformItemSizes(true);
    connect(this, &App::activitiesChanged, model, &ActivityListModel::reload);
    activitiesList = list;

    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    layout->addLayout(buttons);
    layout->addWidget(busy);
    layout->addWidget(waiting);
    layout->addWidget(list, 1);
    updateActivitiesInfo();
    return root;
}

void App::reupload(const std::string& externalID) {
    if (!engine || !reuploadEnabled(externalID))
        return;
    engine->UploadOne(externalID);
    // The engine claimed the ride before UploadOne returned: its status keeps the button
    // disabled from this press until the upload ends.
    engineStatus = engine->Status();
    updateActivitiesInfo();
}

bool App::reuploadEnabled(const std::string& externalID) const {
    return engineStatus.uploading.count(externalID) == 0;
}

void App::updateActivitiesInfo() {
    if (busyLine)
        busyLine->setText(busyText(engineStatus));
    if (waitingLine) {
        const int waiting = ridesWaitingForRider(activities, watermark, engineStatus);
        waitingLine->setText(waitingRidesText(waiting));
        waitingLine->setVisible(waiting > 0);
    }
    if (uploadAllButton)
        uploadAllButton->setEnabled(!engineStatus.uploadAllRunning);
    if (activitiesList)
        activitiesList->viewport()->update();
}

void App::viewActivity(state::Activity activity) {
    // The worker holds its own references to the store and the client, and reaches the App
    // only through the interface queue, which drops its work once the App is gone.
    std::thread([this, activity, store = store, client = client, open = hooks.openBrowser,
                 queue = uiQueue()] {
        std::string remoteID = activity.RemoteID;
        std::string token = store->Snapshot().Token;
        if (remoteID.empty() && !token.empty() && client) {
            Result<ardvik::Activity> found = client->GetActivity(token, activity.ExternalID);
            if (found.ok() && !found.value.ID.empty()) {
                remoteID = found.value.ID;
                store->Update(
                    [&](state::Config& cfg) { cfg.SetRemoteID(activity.ExternalID, remoteID); });
            }
        }
        if (remoteID.empty()) {
            queue([this] { showError("this activity has no online ID yet — upload it first"); });
            return;
        }
        // The service's ID is one path segment of the page's address, whatever it holds.
        std::string url =
            std::string(ZORVELIN_WEB_ORIGIN) + "/activities/" + ardvik::EscapePathSegment(remoteID);
        std::string err = open ? open(url) : platform::OpenBrowser(url);
        if (!err.empty())
            queue([this, err] { showError(QString::fromStdString(err)); });
    }).detach();
}

}  // namespace zorvelin::ui
