#pragma once
// The main view: the tabs "Settings", "Activities" and "Log", "Settings" in front.
#include <QTabWidget>

namespace zorvelin::ui {

class ActivitiesTab;
class LogTab;
class SettingsTab;
class Shell;

class MainView : public QTabWidget {
  public:
    explicit MainView(Shell& shell, QWidget* parent = nullptr);

    // Brings the tab titled `title` to the front.
    void showTab(const QString& title);

    SettingsTab* settings() const { return settings_; }
    ActivitiesTab* activities() const { return activities_; }
    LogTab* log() const { return log_; }

  private:
    SettingsTab* settings_;
    ActivitiesTab* activities_;
    LogTab* log_;
};

}  // namespace zorvelin::ui
