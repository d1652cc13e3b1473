// The "Activities" tab.
#include <QListView>
#include <QVBoxLayout>
#include <QWidget>

#include "state/store.hpp"
#include "ui/app.hpp"

namespace zorvelin::ui {

QWidget* App::activitiesTab() {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    auto* list = new QListView;
    activitiesList = list;
    layout->addWidget(list);
    return root;
}

void App::viewActivity(state::Activity activity) {
    (void)activity;
}

}  // namespace zorvelin::ui
