#pragma once
// The program's look: the toolkit's default look with the accent green as the highlight
// (selection and focus) colour, and the program icon built in as a resource.
#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QPalette>

class QApplication;

namespace zorvelin::ui {

// Opaque green, 12B981.
inline QColor AccentColor() {
    return QColor(18, 185, 129, 255);
}

// `base` with the accent as its highlight colour in the active and inactive groups; every
// other colour is left as it was, so a light or dark base stays light or dark.
QPalette ardvikTheme(QPalette base);

// Applies ardvikTheme to the application's palette; called before any window exists.
void InstallArdvikTheme(QApplication& app);

// The program icon's PNG bytes, and the icon made from them (window and tray).
QByteArray IconPng();
QIcon TrayIcon();
// The tray's icon while uploads wait: the same with an orange dot in its corner.
QIcon WaitingTrayIcon();

}  // namespace zorvelin::ui
