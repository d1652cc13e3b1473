#pragma once
// The "Settings" tab: the account with "Logout", the data folder with a folder picker, the
// rider's user with "Change user", and "Start on login". The account line, the folder and
// the user line follow the stored configuration.
#include <QWidget>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace zorvelin::ui {

class Shell;

class SettingsTab : public QWidget {
  public:
    explicit SettingsTab(Shell& shell, QWidget* parent = nullptr);

  private:
    void follow();  // brings the lines up to the stored configuration
    void updateUserLine(const std::string& folder, const std::string& userID);
    void toggleAutostart(bool on);
    void changeAutostart(bool on, bool undo);

    Shell& shell_;
    QLabel* account_;
    QLineEdit* folder_;
    QLabel* user_;
    QCheckBox* autostart_;
    // The folder and user the user line was made for: it is made again when they change.
    std::string userLineFolder_, userLineID_;
    bool userLineMade_ = false;
    int userLineAsked_ = 0;       // the latest discovery asked for; older answers are dropped
    bool autostartBusy_ = false;  // a registration or removal runs
};

}  // namespace zorvelin::ui
