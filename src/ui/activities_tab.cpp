#include "ui/activities_tab.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "ui/activity_list.hpp"
#include "ui/ride_list.hpp"
#include "ui/ride_page.hpp"
#include "ui/ride_state.hpp"
#include "ui/shell.hpp"
#include "ui/widgets.hpp"

namespace zorvelin::ui {

ActivitiesTab::ActivitiesTab(Shell& shell, QWidget* parent) : QWidget(parent), shell_(shell) {
    setObjectName("activitiesTab");
    refresh_ = new QPushButton("Refresh");
    refresh_->setObjectName("refresh");
    named(refresh_, "Refresh", "Looks for new rides now and retries waiting uploads");
    connect(refresh_, &QPushButton::clicked, this, [this] { shell_.syncNow(); });
    uploadAll_ = new QPushButton("Upload all pending");
    uploadAll_->setObjectName("uploadAll");
    named(uploadAll_, "Upload all pending", "Uploads every ride that is not uploaded yet");
    connect(uploadAll_, &QPushButton::clicked, this, [this] { uploadAll(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refresh_);
    buttons->addWidget(uploadAll_);

    busy_ = wrappingLabel(QString());
    busy_->setObjectName("activitiesBusy");
    waiting_ = wrappingLabel(QString());
    waiting_->setObjectName("waitingRides");
    noUser_ = wrappingLabel(
        "No TrainingPeaks Virtual user is chosen, so no ride is found. Choose yours with "
        "\"Change user\" on the Settings tab.");
    noUser_->setObjectName("noUserHint");
    noFolder_ = wrappingLabel(
        "No TrainingPeaks Virtual folder is found, so no ride is found. Choose the folder on "
        "the Settings tab.");
    noFolder_->setObjectName("noFolderHint");

    list_ = new ActivityListView;
    list_->setObjectName("activities");
    named(list_, "Activities");
    const RideList& rides = shell_.rides();
    list_->setItemDelegate(new ActivityRowDelegate(rides, list_));
    list_->setModel(new ActivityListModel(rides, list_));
    list_->onOpen = [this](const std::string& id) { open(id); };
    list_->onButton = [this](ActivityListView::Button button, const std::string& id) {
        if (button == ActivityListView::Button::View)
            view(id);
        else
            reupload(id);
    };

    auto* listPage = new QWidget;
    auto* layout = new QVBoxLayout(listPage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    // The list never moves under the pointer: the line under the buttons keeps two lines' room
    // whatever it says, and the hints that come and go sit under the list.
    busy_->setMinimumHeight(2 * busy_->fontMetrics().lineSpacing());
    busy_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(busy_);
    layout->addWidget(list_, 1);
    layout->addWidget(waiting_);
    layout->addWidget(noUser_);
    layout->addWidget(noFolder_);
    pages_ = new QStackedLayout(this);
    pages_->addWidget(listPage);
    setFocusProxy(refresh_);

    // Every change of the rides comes with configChanged: following that alone reads the list
    // once per change, not once more for its rows.
    connect(&rides, &RideList::statusChanged, this, &ActivitiesTab::follow);
    connect(&shell_, &Shell::configChanged, this, &ActivitiesTab::follow);
    follow();
}

void ActivitiesTab::follow() {
    const RideList& rides = shell_.rides();
    busy_->setText(busyText(rides.engine()));
    const int waiting = rides.waitingForRider();
    waiting_->setText(waitingRidesText(waiting));
    // A running "Upload all pending" is taking them up: the line asking for it goes meanwhile.
    waiting_->setVisible(waiting > 0 && !rides.engine().uploadAllRunning);
    noUser_->setVisible(shell_.config().TPUserID.empty());
    // Where the engine's last pass looked for rides: nowhere.
    const auto& folder = rides.engine().dataFolder;
    noFolder_->setVisible(folder && folder->empty());
    const bool running = rides.engine().uploadAllRunning;
    // A disabled button loses the focus: it goes to "Refresh" beside it, not on into the list.
    if (running && uploadAll_->hasFocus())
        refresh_->setFocus(Qt::OtherFocusReason);
    uploadAll_->setEnabled(!running);
}

void ActivitiesTab::open(const std::string& externalID) {
    const state::Activity* ride = shell_.rides().find(externalID);
    if (ride == nullptr)
        return;
    closeRide();
    const fit::CachedSummary* known = shell_.rides().summary(externalID);
    ridePage_ = new RidePage(*ride, known ? known->summary : std::nullopt, [this] {
        const std::string id = openRide_;
        closeRide();
        list_->showRide(id);
    });
    openRide_ = externalID;
    pages_->addWidget(ridePage_);
    pages_->setCurrentWidget(ridePage_);
    ridePage_->setFocus(Qt::OtherFocusReason);
}

void ActivitiesTab::closeRide() {
    if (ridePage_ == nullptr)
        return;
    pages_->setCurrentIndex(0);
    pages_->removeWidget(ridePage_);
    // Its Back button may be the one whose handler runs right now.
    ridePage_->deleteLater();
    ridePage_ = nullptr;
}

void ActivitiesTab::uploadAll() {
    shell_.uploadAll();
    // Disabled at once, so a second press sends nothing; the engine's status decides from
    // here on.
    if (uploadAll_->hasFocus())
        refresh_->setFocus(Qt::OtherFocusReason);
    // follow() enables the button again once it sees uploadAllRunning false.
    uploadAll_->setEnabled(false);
}

void ActivitiesTab::reupload(const std::string& externalID) {
    if (shell_.rides().find(externalID) == nullptr || !shell_.rides().reuploadEnabled(externalID))
        return;
    // The engine's status keeps the row's button disabled until the upload ends. A ride that
    // is on the service already goes again only once the rider says so.
    if (shell_.rides().find(externalID)->Status == state::StatusUploaded) {
        shell_.askYesNo("Upload again?", "This ride is already on Ardvik. Upload it again?",
                        "Upload again", [&s = shell_, externalID] { s.uploadOne(externalID); });
        return;
    }
    shell_.uploadOne(externalID);
}

void ActivitiesTab::view(const std::string& externalID) {
    if (shell_.rides().find(externalID) != nullptr)
        shell_.viewRide(externalID);
}

}  // namespace zorvelin::ui
