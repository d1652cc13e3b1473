#pragma once
// The data-folder and user onboarding: which screen comes while no data folder is found, the
// three onboarding screens, and the steps the Settings tab reuses (a folder the rider chose,
// storing a user, "Change user").
#include <QWidget>

#include <string>
#include <vector>

#include "fit/fit.hpp"

namespace zorvelin::state {
struct Config;
}
namespace zorvelin::ui {

class Shell;
class UserChoice;

// The data folder in effect: the stored one when it names a folder, else the default one
// (may be empty).
std::string tpVirtualBase(const state::Config& config);

// Shows the onboarding screen that fits (a token is stored, no data folder was found).
void renderTPVirtualOnboarding(Shell& shell);
// A folder the rider chose (onboarding or Settings): stored when it holds users; one user is
// taken at once, several bring the user screen.
// `asker`: the screen the rider chose it on; nothing follows once it is gone.
void onTPVirtualDirSelected(Shell& shell, QObject* asker, const std::string& path);
// Stores `userID` as the rider's user and asks for a pass.
void applyTPUser(Shell& shell, const std::string& userID);
// "Change user": the users of the data folder in effect are read off the interface thread,
// then chooseUser follows, unless `asker` is gone by then.
void detectUsers(Shell& shell, QObject* asker);
// The user dialog over the window, the current user marked; a message when there are none.
void chooseUser(Shell& shell, const std::vector<fit::User>& users);

// "Find TrainingPeaks Virtual": the message, "Try again" when offered, the folder picker.
class FindFolderScreen : public QWidget {
  public:
    FindFolderScreen(Shell& shell, const QString& message, bool offerTryAgain);
};

// "Find your FIT files", for a stored user whose data folder is missing.
class FitFolderScreen : public QWidget {
  public:
    FitFolderScreen(Shell& shell, const std::string& userID);

  private:
    void useDefaults(const std::string& userID);
    Shell& shell_;
};

// "Select your user" with one option per user and "Continue".
class UserScreen : public QWidget {
  public:
    UserScreen(Shell& shell, std::vector<fit::User> users);

  private:
    void proceed();
    Shell& shell_;
    std::vector<fit::User> users_;
    UserChoice* choice_;
};

}  // namespace zorvelin::ui
