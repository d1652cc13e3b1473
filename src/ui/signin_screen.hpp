#pragma once
// The sign-in screen: e-mail address, "Send code", then the one-time code and "Continue".
// Each service request runs off the interface thread; a button stays disabled while its
// request runs and a line says what runs. A completed sign-in stores the account and asks
// the shell for the next screen.
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zorvelin::ui {

class Shell;

class SignInScreen : public QWidget {
  public:
    // `notice`: a line under the title saying why the rider must sign in again; empty: none.
    SignInScreen(Shell& shell, const QString& notice, QWidget* parent = nullptr);

  private:
    void sendCode();
    void verify();
    void startBusy(QPushButton* button, const QString& what);
    void endBusy(QPushButton* button);
    void showCodeRows();

    Shell& shell_;
    QLineEdit* email_;
    QPushButton* send_;
    QLabel* codeLabel_;
    QLineEdit* code_;
    QPushButton* proceed_;
    QLabel* busy_;
};

}  // namespace zorvelin::ui
