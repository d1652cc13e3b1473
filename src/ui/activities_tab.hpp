#pragma once
// The "Activities" tab: "Refresh" and "Upload all pending", a line saying what the engine does
// (or why rides wait and when they are tried next), a line counting the
// rides that wait for "Upload all pending", a hint when no user is chosen, and every ride
// newest first with "View" and "Re-upload".
#include <QWidget>

#include <string>

#include "state/config.hpp"

class QLabel;
class QPushButton;
class QStackedLayout;

namespace zorvelin::ui {

class ActivityListView;
class Shell;

class ActivitiesTab : public QWidget {
  public:
    explicit ActivitiesTab(Shell& shell, QWidget* parent = nullptr);

    ActivityListView* list() const { return list_; }
    // The ride page shown instead of the list, or null.
    QWidget* ridePage() const { return ridePage_; }

  private:
    void uploadAll();
    void reupload(const std::string& externalID);
    void view(const std::string& externalID);
    // The ride's page in place of the list, and back to the list at that ride.
    void open(const std::string& externalID);
    void closeRide();
    // The lines and buttons that follow the engine and the stored user.
    void follow();

    Shell& shell_;
    QPushButton* refresh_;
    QPushButton* uploadAll_;
    QLabel* busy_;
    QLabel* waiting_;
    QLabel* noUser_;
    QLabel* noFolder_;
    ActivityListView* list_;
    QStackedLayout* pages_;
    QWidget* ridePage_ = nullptr;
    std::string openRide_;
};

}  // namespace zorvelin::ui
