#pragma once
// What the shell tells the rider about loading the state file: one another account could have
// put there, a saved sign-in that does not open here, a file that could not be read. (Saves
// that fail are the engine's to retry; its status shows them.)
#include <QObject>
#include <QString>

namespace zorvelin::state {
class Store;
}
namespace zorvelin::ui {

class Shell;

class StateFileWatch : public QObject {
  public:
    // Logs and shows what loading `store`'s file found.
    StateFileWatch(Shell& shell, const state::Store& store);

    // The sign-in screen's line when the saved sign-in could not be opened; else empty.
    QString signInNotice() const { return signInNotice_; }

  private:
    Shell& shell_;
    QString signInNotice_;
};

}  // namespace zorvelin::ui
