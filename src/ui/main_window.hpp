#pragma once
// The program's main window: closing it only hides it, and the program goes on in the tray.
#include <QCloseEvent>
#include <QMainWindow>

namespace zorvelin::ui {

class MainWindow : public QMainWindow {
  public:
    using QMainWindow::QMainWindow;

    // Shows the window and asks for the input focus ("Show" in the tray, a second start).
    void bringToFront() {
        // show() alone leaves a window the rider minimised to the task bar minimised.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
    }

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        hide();
    }
};

}  // namespace zorvelin::ui
