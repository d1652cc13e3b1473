// The "Settings" tab.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "state/store.hpp"
#include "ui/app.hpp"

namespace zorvelin::ui {

QWidget* App::settingsTab() {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    auto* status = new QLabel;
    authStatus = status;
    layout->addWidget(status);
    return root;
}

std::string App::tpVirtualUserID() const {
    return store->Snapshot().TPUserID;
}

void App::toggleAutostart(bool on) {
    (void)on;
}

}  // namespace zorvelin::ui
