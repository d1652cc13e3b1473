#include "ui/main_window.hpp"

#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace zorvelin::ui {

namespace {
// Below this the screens are of no use; a smaller free area gets a window that overflows.
constexpr QSize kSmallest{240, 240};
}  // namespace

QSize FittedWindowSize(QSize wanted, QSize available, QMargins frame) {
    const int width = available.width() - frame.left() - frame.right();
    const int height = available.height() - frame.top() - frame.bottom();
    return {std::clamp(width, kSmallest.width(), wanted.width()),
            std::clamp(height, kSmallest.height(), wanted.height())};
}

void MainWindow::fitToScreen() {
    QScreen* on = screen();
    if (on == nullptr)
        return;
    watch(on);
    fitInto(on->availableGeometry());
}

void MainWindow::fitInto(const QRect& available) {
    // The frame (title bar, borders) is known once the window has been shown; before that
    // it counts as none, and the fit is made again when the window shows.
    const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    fittedFrame_ = frame;
    setFixedSize(FittedWindowSize(kSize, available.size(), frame));

    if (!isVisible())
        return;
    QRect outer = frameGeometry();
    if (available.contains(outer))
        return;
    const int x = std::clamp(outer.left(), available.left(),
                             std::max(available.left(), available.right() + 1 - outer.width()));
    const int y = std::clamp(outer.top(), available.top(),
                             std::max(available.top(), available.bottom() + 1 - outer.height()));
    move(x, y);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    shown_.start();
    if (!watchingWindow_ && windowHandle() != nullptr) {
        watchingWindow_ = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this] { fitToScreen(); });
    }
    // The window manager adds the frame after the window is mapped.
    QTimer::singleShot(0, this, [this] { fitToScreen(); });
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (!isVisible() || windowHandle() == nullptr)
        return;
    if (windowHandle()->frameMargins() != fittedFrame_) {
        fitToScreen();
        return;
    }
    // Placed by the window manager with a frame the last fit did not know yet: brought inside
    // once. Only just after showing, so a window the rider drags is left where it is dragged.
    const QRect outer = frameGeometry();
    if (shown_.isValid() && shown_.elapsed() < 2000 && screen() != nullptr &&
        !screen()->availableGeometry().contains(outer) && outer.topLeft() != corrected_) {
        corrected_ = outer.topLeft();
        fitToScreen();
    }
}

void MainWindow::watch(QScreen* screen) {
    if (watched_ == screen)
        return;
    if (watched_)
        disconnect(watched_, nullptr, this, nullptr);
    watched_ = screen;
    connect(screen, &QScreen::availableGeometryChanged, this, [this] { fitToScreen(); });
}

}  // namespace zorvelin::ui
