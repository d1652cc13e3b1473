// The sign-in screen (e-mail one-time code), sign-out and the account status line. Each
// service call runs on a worker thread of its own; its result is handled on the interface
// thread.
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <thread>

#include "ardvik/client.hpp"
#include "state/store.hpp"
#include "ui/app.hpp"

namespace zorvelin::ui {

// Plain text shows a title that contains tags as typed, instead of letting Qt take it for rich
// text.
QWidget* sectionTitle(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    label->setWordWrap(false);
    return label;
}

// The screen keeps its state in its widgets alone: the click handlers read the entries and pass
// the values, with callbacks for this screen, to sendCode and verifyLogin, which know nothing of
// the widgets.
QWidget* App::onboardingLogin() {
    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);

    auto* intro = new QLabel("Sign in to your Ardvik account to start uploading your activities.");
    intro->setWordWrap(true);
    // Prefilled from the stored address, which logout keeps because it clears only the token.
    auto* email = new QLineEdit(QString::fromStdString(store->Snapshot().Email));
    email->setPlaceholderText("Email address");
    email->setObjectName("email");
    auto* send = new QPushButton("Send code");

    auto* codeLabel = new QLabel("Verification code");
    auto* code = new QLineEdit;
    code->setPlaceholderText("6-digit code");
    code->setObjectName("code");
    auto* proceed = new QPushButton("Continue");

    // What runs now, while a request waits for the service's answer.
    auto* busy = new QLabel;
    busy->setObjectName("signInBusy");
    busy->setTextFormat(Qt::PlainText);
    busy->setWordWrap(true);
    busy->hide();

    layout->addWidget(sectionTitle("Welcome to Ardvik Zorvelin"));
    // The notice stays until verifyLogin has stored a token, so a screen built again after a
    // failed attempt still shows it.
    if (!signInNotice.isEmpty()) {
        auto* notice = new QLabel(signInNotice);
        notice->setObjectName("signInNotice");
        notice->setTextFormat(Qt::PlainText);
        notice->setWordWrap(true);
        layout->addWidget(notice);
    }
    layout->addWidget(intro);
    layout->addWidget(new QLabel("Email"));
    layout->addWidget(email);
    layout->addWidget(send);
    for (QWidget* w : std::initializer_list<QWidget*>{codeLabel, code, proceed}) {
        layout->addWidget(w);
        // An explicit hide outlasts the showing of the parent: these rows stay hidden when the
        // screen appears, until the callback given to sendCode shows them.
        w->hide();
    }
    layout->addWidget(busy);
    layout->addStretch();

    // A button stays disabled while its request runs, so a second press sends nothing and
    // no second error dialog can follow.
    QPointer<QLabel> busyLine = busy;
    auto startBusy = [busyLine](QPushButton* button, const QString& what) {
        button->setEnabled(false);
        if (busyLine) {
            busyLine->setText(what);
            busyLine->show();
        }
    };
    // Makes the callback for the end of a request. The button is turned into a QPointer here,
    // while it still exists; if the screen is deleted before the answer arrives, both pointers
    // read null and the callback does nothing.
    auto endBusy = [busyLine](QPointer<QPushButton> button) {
        return [busyLine, button] {
            if (button)
                button->setEnabled(true);
            if (busyLine)
                busyLine->hide();
        };
    };

    QObject::connect(send, &QPushButton::clicked, root,
                     [this, email, send, codeLabel, code, proceed, startBusy, endBusy] {
                         // An empty address skips startBusy: sendCode then shows its error and
                         // returns without calling either callback, so a button disabled here
                         // would stay disabled.
                         if (email->text().isEmpty()) {
                             sendCode(email->text(), {});
                             return;
                         }
                         startBusy(send, "Sending a code to " + email->text() + " …");
                         // The screen may be gone by the time the answer arrives.
                         QPointer<QWidget> rows[] = {codeLabel, code, proceed};
                         QPointer<QLineEdit> codeEntry = code;
                         sendCode(
                             email->text(),
                             [rows, codeEntry] {
                                 for (const auto& row : rows) {
                                     if (row)
                                         row->show();
                                 }
                                 if (codeEntry)
                                     codeEntry->setFocus();
                             },
                             endBusy(send));
                     });
    QObject::connect(proceed, &QPushButton::clicked, root,
                     [this, email, code, proceed, startBusy, endBusy] {
                         if (email->text().isEmpty() || code->text().isEmpty()) {
                             verifyLogin(email->text(), code->text());
                             return;
                         }
                         startBusy(proceed, "Signing in …");
                         verifyLogin(email->text(), code->text(), endBusy(proceed));
                     });
    // Enter sends the code from the e-mail entry and continues from the code entry, as the
    // buttons would: not while their request runs.
    QObject::connect(email, &QLineEdit::returnPressed, send, [send] {
        if (send->isEnabled())
            send->click();
    });
    QObject::connect(code, &QLineEdit::returnPressed, proceed, [proceed] {
        if (proceed->isEnabled() && proceed->isVisible())
            proceed->click();
    });
    return scrollingScreen(root);
}

// Runs the request on a detached thread and brings the outcome back through uiQueue. `onFinished`
// runs after success and failure alike, `onSent` only after success. Neither runs for an empty
// address.
void App::sendCode(const QString& email, std::function<void()> onSent,
                   std::function<void()> onFinished) {
    if (email.isEmpty()) {
        showError("enter your email address");
        return;
    }
    // The captures are copies made before the thread starts, so the worker does not depend on the
    // caller's `email` reference. It uses only `client`, `email` and `post` itself; `self` is
    // merely passed on to the posted function.
    std::thread([client = client, post = uiQueue(), email = email.toStdString(),
                 onSent = std::move(onSent), onFinished = std::move(onFinished), self = this] {
        std::string error = client->RequestEmailOTP(email);
        post([self, error, onSent, onFinished] {
            if (onFinished)
                onFinished();
            if (!error.empty()) {
                self->showError(QString::fromStdString(error));
                return;
            }
            self->showInfo("Code sent", "A verification code has been emailed to you.");
            if (onSent)
                onSent();
        });
    }).detach();
}

// Follows sendCode's path, but success needs two things: a result that is ok and a token that is
// not empty. Until both hold, the stored configuration and the notice stay unchanged.
void App::verifyLogin(const QString& email, const QString& code, std::function<void()> onFinished) {
    if (email.isEmpty() || code.isEmpty()) {
        showError("enter your email address and the code you received");
        return;
    }
    std::thread([client = client, post = uiQueue(), email = email.toStdString(),
                 code = code.toStdString(), onFinished = std::move(onFinished), self = this] {
        auto token = client->CompleteEmailLogin(email, code);
        post([self, email, token, onFinished] {
            if (onFinished)
                onFinished();
            if (!token.ok()) {
                self->showError(QString::fromStdString(token.error));
                return;
            }
            // Storing an empty token would only bring the sign-in screen back without a word.
            if (token.value.empty()) {
                self->showError("sign-in failed: the service sent no token");
                return;
            }
            // The mutation borrows `email` and `token` by reference, so it must run before this
            // callback ends. It sets both fields together, since updateAuthStatus shows the
            // address as the signed-in account whenever a token is stored.
            self->store->Update([&](state::Config& cfg) {
                cfg.Email = email;
                cfg.Token = token.value;
            });
            self->signInNotice.clear();
            self->logf("Logged in successfully to Ardvik with user %s", email);
            self->SyncNow();
            self->render();
        });
    }).detach();
}

// An empty token is what updateAuthStatus reads as signed out. It is cleared before render, so
// that the screen is chosen after the change.
void App::logout() {
    store->Update([](state::Config& cfg) { cfg.Token.clear(); });
    render();
}

// Does nothing while no label is set. The token decides the text, not the address: after logout
// Email may still be filled, yet the line reads "Not logged in".
void App::updateAuthStatus() {
    if (!authStatus)
        return;
    const auto cfg = store->Snapshot();
    authStatus->setText(cfg.Token.empty() ? QString("Not logged in")
                                          : "Logged in as " + QString::fromStdString(cfg.Email));
    authStatus->update();
}

}  // namespace zorvelin::ui
