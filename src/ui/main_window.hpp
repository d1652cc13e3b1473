#pragma once
// The program's main window: closing it only hides it, and the program goes on in the tray.
// It is 400 by 600 units, fixed, unless the free area of its screen is smaller (a laptop
// at 150 % scaling): then it shrinks to fit and its screens scroll.
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>

#include <chrono>
#include <functional>

class QScreen;

namespace zorvelin::ui {

// The window's size without its frame: `wanted` when the window with its frame fits into the
// free area `available`, else as much of it as fits (never below a usable minimum).
QSize FittedWindowSize(QSize wanted, QSize available, QMargins frame);

// Shows `window` and asks for the input focus ("Show" in the tray, a second start, a click on
// a tray notice).
inline void BringToFront(QWidget* window) {
    // show() alone leaves a window the rider minimised to the task bar minimised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

class MainWindow : public QMainWindow {
  public:
    static constexpr QSize kSize{400, 600};

    using QMainWindow::QMainWindow;

    void bringToFront() { BringToFront(this); }

    // What the window shows until the state file is read and the first screen is chosen
    // (a large file, a slow disk or keyring): "Reading your rides…".
    void showReading();

    // Runs the first time the rider closes the window in this run (it only hides): the tray
    // then says once that the program keeps running there.
    std::function<void()> onFirstClose;

    // Fixes the window's size for the free area of the screen it is on, and keeps it inside
    // that area. Runs again when the window shows (its frame is known only then) and when
    // its screen or the screen's free area changes.
    void fitToScreen();
    // The same for a given free area.
    void fitInto(const QRect& available);

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        hide();
        if (!closedOnce_ && onFirstClose) {
            closedOnce_ = true;
            onFirstClose();
        }
    }
    void showEvent(QShowEvent* event) override;
    // The window manager frames the window some time after it is mapped (a move follows):
    // a fit made before counted no frame and is made again.
    void moveEvent(QMoveEvent* event) override;

  private:
    // How long after showing the window manager's placement is checked, and how often.
    static constexpr std::chrono::milliseconds kSettleTime{2000};
    static constexpr std::chrono::milliseconds kSettleCheck{50};

    // Refits when the frame is new and brings a placement off the free area inside once,
    // while the window settles after showing.
    void settle();
    void watch(QScreen* screen);
    QPointer<QScreen> watched_;
    bool watchingWindow_ = false;
    QMargins fittedFrame_;  // the frame the last fit counted
    bool closedOnce_ = false;
    QElapsedTimer shown_;  // since the window was last shown
    QPoint corrected_;     // where the last placement was brought inside
    QTimer settling_;      // checks the placement while the window settles
};

}  // namespace zorvelin::ui
