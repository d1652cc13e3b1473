#include "ui/theme.hpp"

#include <QApplication>
#include <QFile>

// Resources of a static library are registered by hand; this must sit outside any namespace.
static void initUiResources() {
    Q_INIT_RESOURCE(zorvelin_ui);
}

namespace zorvelin::ui {

QPalette ardvikTheme(QPalette base) {
    // Selection, the current item and focus frames are all drawn in Highlight by Qt's styles.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        base.setColor(group, QPalette::Highlight, AccentColor());
    }
    return base;
}

void InstallArdvikTheme(QApplication& app) {
    initUiResources();
    app.setPalette(ardvikTheme(app.palette()));
}

QByteArray IconPng() {
    initUiResources();
    QFile file(":/zorvelin/icon.png");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QIcon TrayIcon() {
    initUiResources();
    return QIcon(":/zorvelin/icon.png");
}

}  // namespace zorvelin::ui
