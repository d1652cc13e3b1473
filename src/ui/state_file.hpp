#pragma once
// What the shell tells the rider about the state file: one another account could have put
// there, a saved sign-in that does not open here, a file that could not be read, and saves that
// fail (logged once per run of failures and tried again on a timer until one succeeds).
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <string>

namespace zorvelin::ui {

class Shell;

class StateFileWatch : public QObject {
  public:
    // Logs and shows what loading the file found.
    StateFileWatch(Shell& shell, std::chrono::milliseconds retryInterval);

    // The sign-in screen's line when the saved sign-in could not be opened; else empty.
    QString signInNotice() const { return signInNotice_; }
    // A save failed (`error`) or succeeded again (empty); interface thread.
    void onSaveProblem(const std::string& error);

  private:
    Shell& shell_;
    QTimer retry_;  // runs while saves fail
    QString signInNotice_;
};

}  // namespace zorvelin::ui
