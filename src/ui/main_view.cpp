#include "ui/main_view.hpp"

#include <QTabBar>

#include "ui/activities_tab.hpp"
#include "ui/log_tab.hpp"
#include "ui/settings_tab.hpp"
#include "ui/shell.hpp"

namespace zorvelin::ui {

MainView::MainView(Shell& shell, QWidget* parent) : QTabWidget(parent) {
    setObjectName("mainView");
    settings_ = new SettingsTab(shell);
    activities_ = new ActivitiesTab(shell);
    log_ = new LogTab(shell.log());
    addTab(settings_, "Settings");
    addTab(activities_, "Activities");
    addTab(log_, "Log");
    tabBar()->setAccessibleName("Tabs");
    // The tab bar keeps the focus as the rider moves between tabs; Tab then enters the tab.
    setFocusProxy(tabBar());
}

void MainView::showTab(const QString& title) {
    for (int i = 0; i < count(); ++i) {
        if (tabText(i) == title)
            setCurrentIndex(i);
    }
}

}  // namespace zorvelin::ui
