/*
 * Builds the form that signs a rider in with a mailed one-time code, and runs its two requests
 * through the shell. The first asks for a code for the typed address; its success reveals the code
 * entry and "Continue", which start the second request with address and code. Both steps check
 * their input, mark their button busy, and finish in a callback that first ends the busy state and
 * then shows any error text in a dialog. After a failure the typed text stays, so the rider can
 * correct it and press again.
 */
#include "ui/signin_screen.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/shell.hpp"
#include "ui/widgets.hpp"

namespace zorvelin::ui {

SignInScreen::SignInScreen(Shell& shell, const QString& notice, QWidget* parent)
    : QWidget(parent), shell_(shell) {
    setObjectName("signInScreen");
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(sectionTitle("Welcome to Ardvik Zorvelin"));
    if (!notice.isEmpty()) {
        QLabel* line = wrappingLabel(notice);
        line->setObjectName("signInNotice");
        layout->addWidget(line);
    }
    layout->addWidget(
        wrappingLabel("Sign in to your Ardvik account to start uploading your activities."));

    auto* emailLabel = plainLabel("Email");
    // Starts with the stored address, so a rider who must sign in again need not retype it; with
    // none stored the entry is empty.
    email_ = new QLineEdit(QString::fromStdString(shell_.config().Email));
    email_->setObjectName("email");
    email_->setPlaceholderText("Email address");
    emailLabel->setBuddy(email_);
    named(email_, "Email address");
    send_ = new QPushButton("Send code");
    send_->setObjectName("sendCode");
    named(send_, "Send code", "Mails a one-time code to the address above");

    codeLabel_ = plainLabel("Verification code");
    code_ = new QLineEdit;
    code_->setObjectName("code");
    code_->setPlaceholderText("6-digit code");
    codeLabel_->setBuddy(code_);
    named(code_, "Verification code");
    proceed_ = new QPushButton("Continue");
    proceed_->setObjectName("continue");
    named(proceed_, "Continue", "Signs in with the code from the mail");

    busy_ = wrappingLabel(QString());
    busy_->setObjectName("signInBusy");
    busy_->hide();

    // The order of this list is the order of the rows from top to bottom. The casts give the
    // braced list one element type, which the loop needs to deduce it.
    for (QWidget* w : {static_cast<QWidget*>(emailLabel), static_cast<QWidget*>(email_),
                       static_cast<QWidget*>(send_), static_cast<QWidget*>(codeLabel_),
                       static_cast<QWidget*>(code_), static_cast<QWidget*>(proceed_),
                       static_cast<QWidget*>(busy_)}) {
        layout->addWidget(w);
    }
    // The code rows are in the layout from the start but stay hidden, taking no room, until
    // showCodeRows() reveals them.
    codeLabel_->hide();
    code_->hide();
    proceed_->hide();
    layout->addStretch();
    fillWith(this, scrollingScreen(content));
    setFocusProxy(email_);

    connect(send_, &QPushButton::clicked, this, [this] { sendCode(); });
    connect(proceed_, &QPushButton::clicked, this, [this] { verify(); });
    // Enter sends the code from the e-mail entry and continues from the code entry, as the
    // buttons would: not while their request runs.
    connect(email_, &QLineEdit::returnPressed, this, [this] {
        if (send_->isEnabled())
            send_->click();
    });
    connect(code_, &QLineEdit::returnPressed, this, [this] {
        if (proceed_->isEnabled() && proceed_->isVisible())
            proceed_->click();
    });
}

void SignInScreen::startBusy(QPushButton* button, const QString& what) {
    // Disabled while its request runs, so a second press sends nothing and no second error
    // dialog can follow.
    button->setEnabled(false);
    busy_->setText(what);
    busy_->show();
}

void SignInScreen::endBusy(QPushButton* button) {
    button->setEnabled(true);
    busy_->hide();
}

void SignInScreen::sendCode() {
    const QString email = email_->text();
    if (email.isEmpty()) {
        shell_.showError("enter your email address");
        return;
    }
    startBusy(send_, "Sending a code to " + email + " …");
    // The screen is passed as the asker, so the answer is dropped if the screen is gone by then;
    // that is what makes capturing `this` sound.
    shell_.requestCode(this, email.toStdString(), [this](const std::string& error) {
        endBusy(send_);
        if (!error.empty()) {
            shell_.showError(QString::fromStdString(error));
            return;
        }
        shell_.showInfo("Code sent", "A verification code has been emailed to you.");
        showCodeRows();
    });
}

// Runs after each successful request for a code, so it must also work when the rows are already
// visible: showing them again changes nothing, while a half-typed "123" is cleared.
void SignInScreen::showCodeRows() {
    codeLabel_->show();
    code_->show();
    proceed_->show();
    // A code asked for again replaces the one typed before.
    code_->clear();
    code_->setFocus();
}

void SignInScreen::verify() {
    const QString email = email_->text();
    const QString code = code_->text();
    if (email.isEmpty() || code.isEmpty()) {
        shell_.showError("enter your email address and the code you received");
        return;
    }
    startBusy(proceed_, "Signing in …");
    // Once signed in, the shell shows the next screen in place of this one.
    shell_.signIn(this, email.toStdString(), code.toStdString(), [this](const std::string& error) {
        // Runs on success too, before the shell replaces the screen, so the members are still
        // there to use.
        endBusy(proceed_);
        if (!error.empty())
            shell_.showError(QString::fromStdString(error));
    });
}

}  // namespace zorvelin::ui
