#include "ui/main_window.hpp"

#include <QLabel>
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

void MainWindow::showReading() {
    auto* reading = new QLabel(QStringLiteral("Reading your rides…"));
    reading->setAlignment(Qt::AlignCenter);
    setCentralWidget(reading);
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
    if (!settling_.isActive()) {
        connect(&settling_, &QTimer::timeout, this, &MainWindow::settle, Qt::UniqueConnection);
        settling_.start(kSettleCheck);
    }
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    settle();
}

void MainWindow::settle() {
    if (!isVisible() || windowHandle() == nullptr) {
        settling_.stop();
        return;
    }
    // A window placed before it was framed keeps its inside where it was put and gets its
    // frame around it, partly off the free area, without a move: the frame is looked for
    // while the window settles, not only when it moves.
    if (windowHandle()->frameMargins() != fittedFrame_) {
        fitToScreen();
        return;
    }
    if (!shown_.isValid() || shown_.elapsed() >= kSettleTime.count()) {
        settling_.stop();
        return;
    }
    // Placed by the window manager with a frame the last fit did not know yet: brought inside
    // once. Only just after showing, so a window the rider drags is left where it is dragged.
    const QRect outer = frameGeometry();
    if (screen() != nullptr && !screen()->availableGeometry().contains(outer) &&
        outer.topLeft() != corrected_) {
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
