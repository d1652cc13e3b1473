/*
 * Keeps the tray icon in step with the App and turns clicks into calls on the App and the window.
 * App signals drive the tooltip, the icon and the notices; the last notice is stored so that a
 * later click can lead to its tab.
 */
#include "ui/tray.hpp"

#include <QApplication>

#include "ui/app.hpp"
#include "ui/main_window.hpp"
#include "ui/theme.hpp"

namespace zorvelin::ui {

Tray::Tray(App* app, QMainWindow* win, bool available, QObject* parent)
    : QObject(parent), app_(app), win_(win), available_(available), menu_("Ardvik Zorvelin") {
    waiting_ = app_->uploadsWait();
    icon_.setIcon(waiting_ ? WaitingTrayIcon() : TrayIcon());
    icon_.setToolTip(app_->trayTooltipText());
    connect(app_, &App::trayChanged, this, [this] {
        const QString tip = app_->trayTooltipText();
        if (icon_.toolTip() != tip)
            icon_.setToolTip(tip);
        // Changed just when the flag flips, since either call builds the icon anew from the PNG.
        if (const bool waiting = app_->uploadsWait(); waiting != waiting_) {
            waiting_ = waiting;
            icon_.setIcon(waiting ? WaitingTrayIcon() : TrayIcon());
        }
    });
    // Connected before the tray check, so the last notice is recorded even where there is no tray
    // to show it.
    connect(app_, &App::notice, this, &Tray::show);
    connect(&icon_, &QSystemTrayIcon::activated, this, &Tray::onActivated);
    if (!available_)
        return;

    menu_.addAction("Show", win_, [this] { BringToFront(win_); });
    menu_.addAction("Sync now", app_, [this] { app_->syncNow(); });
    menu_.addAction("Quit", app_, [this] {
        app_->Shutdown();
        QApplication::quit();
    });
    // The icon does not take ownership of the menu; menu_ is declared before icon_ and so is
    // destroyed after it.
    icon_.setContextMenu(&menu_);
    connect(&icon_, &QSystemTrayIcon::messageClicked, this, &Tray::openNotice);

    icon_.show();
}

void Tray::show(const QString& title, const QString& text, const QString& tab) {
    noticeTitle_ = title;
    noticeText_ = text;
    noticeTab_ = tab;
    if (available_ && QSystemTrayIcon::supportsMessages())
        icon_.showMessage(title, text, QSystemTrayIcon::Warning);
}

void Tray::onActivated(QSystemTrayIcon::ActivationReason reason) {
    // What riders do on each desktop: a double click on Windows, a click elsewhere.
#ifdef _WIN32
    const auto shows = QSystemTrayIcon::DoubleClick;
#else
    const auto shows = QSystemTrayIcon::Trigger;
#endif
    // On Windows a single click (Trigger) does nothing here; elsewhere either reason brings the
    // window up.
    if (reason == shows || reason == QSystemTrayIcon::DoubleClick)
        BringToFront(win_);
}

void Tray::openNotice() {
    BringToFront(win_);
    if (!noticeTab_.isEmpty())
        app_->showTab(noticeTab_);
}

}  // namespace zorvelin::ui
