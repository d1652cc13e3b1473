#pragma once
// The tray icon: its menu ("Show", "Sync now", "Quit"), a tooltip with the state ("3 rides
// uploaded today · 1 failed · last checked 07:41", or "Signed out") and a notice when a ride
// fails for good or the service signs the rider out. Clicking a notice shows the window on
// the tab it is about; a click on the icon (a double click on Windows) shows the window. Where the
// desktop has no tray, the icon is never shown and notices are dropped (the log has every event);
// nothing else changes.
#include <QMainWindow>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

namespace zorvelin::ui {

class App;

class Tray : public QObject {
  public:
    // `available`: whether the desktop has a tray (QSystemTrayIcon::isSystemTrayAvailable()
    // in the program; tests choose).
    Tray(App* app, QMainWindow* win, bool available, QObject* parent = nullptr);

    bool available() const { return available_; }
    QSystemTrayIcon& icon() { return icon_; }
    QMenu& menu() { return menu_; }

    // The last notice's title and text, and the tab it leads to; empty before the first.
    QString lastNoticeTitle() const { return noticeTitle_; }
    QString lastNoticeText() const { return noticeText_; }
    // What a click on the last notice does: shows the window on the notice's tab.
    void openNotice();
    // The rider clicked the icon.
    void onActivated(QSystemTrayIcon::ActivationReason reason);

  private:
    void show(const QString& title, const QString& text, const QString& tab);

    App* app_;
    QMainWindow* win_;
    bool available_;
    bool waiting_ = false;  // the icon shows that uploads wait
    QMenu menu_;
    QSystemTrayIcon icon_;
    QString noticeTitle_, noticeText_, noticeTab_;
};

}  // namespace zorvelin::ui
