// The sign-in screen driven through clicks against the stand-in service, and sign-out.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <ctime>

#include "fit_writer.hpp"
#include "tabs_world.hpp"

namespace zorvelin::testing {
namespace {

class SignIn : public ::testing::Test {
  protected:
    QLineEdit* entry(const char* name) { return world.screen()->findChild<QLineEdit*>(name); }
    bool codeRowsShown() {
        return entry("code")->isVisible() && world.button("Continue")->isVisible();
    }
    void type(const char* name, const QString& text) {
        entry(name)->clear();
        QTest::keyClicks(entry(name), text);
    }
    size_t requests(const std::string& path) { return world.server.requestsTo(path).size(); }

    TabsWorld world;
    const std::string loginPath = "/app/auth/email-login";
    const std::string completePath = "/app/auth/email-login/complete";
};

TEST_F(SignIn, EmptyEntriesAreRefusedWithoutARequest) {
    world.start();
    world.click("Send code");
    EXPECT_EQ(world.takeDialog().text, "Enter your email address");
    EXPECT_EQ(requests(loginPath), 0u);
    EXPECT_FALSE(codeRowsShown());

    // Only the empty text is refused: spaces are sent as they are.
    type("email", "   ");
    world.click("Send code");
    EXPECT_TRUE(WaitUi([&] { return requests(loginPath) == 1; }));
    world.takeDialog();
}

TEST_F(SignIn, FailedRequestKeepsTheRowsAsTheyWere) {
    world.start();
    type("email", QString::fromStdString(world.email));
    world.server.forceAnswer(loginPath, 500, "  mail is down \n", "text/plain", 1);
    world.click("Send code");
    auto shown = world.takeDialog();
    EXPECT_EQ(shown.title, "Error");
    EXPECT_EQ(shown.text, "Api error: mail is down");
    EXPECT_FALSE(codeRowsShown());

    world.click("Send code");
    shown = world.takeDialog();
    EXPECT_EQ(shown.title, "Code sent");
    EXPECT_EQ(shown.text, "A verification code has been emailed to you.");
    EXPECT_TRUE(codeRowsShown());

    world.server.forceAnswer(loginPath, 429, "slow down", "text/plain", 1);
    world.click("Send code");
    EXPECT_EQ(world.takeDialog().text, "Api error: slow down");
    EXPECT_TRUE(codeRowsShown());
}

// A service or proxy that answers with a page: the dialog shows its text as it is.
TEST_F(SignIn, AnAnswerInMarkupIsShownAsItIs) {
    world.start();
    type("email", QString::fromStdString(world.email));
    const std::string page = "<html><body><img src=\"file:///dev/null\"><h1>Bad gateway</h1>";
    world.server.forceAnswer(loginPath, 502, page, "text/html", 1);
    world.click("Send code");
    auto shown = world.takeDialog();
    EXPECT_EQ(shown.text.toStdString(), "Api error: " + page);
    EXPECT_EQ(shown.format, Qt::PlainText);
}

TEST_F(SignIn, ContinueNeedsBothEntriesAndAWrongCodeStoresNothing) {
    world.start();
    type("email", QString::fromStdString(world.email));
    world.click("Send code");
    world.takeDialog();
    world.click("Continue");
    EXPECT_EQ(world.takeDialog().text, "Enter your email address and the code you received");
    EXPECT_EQ(requests(completePath), 0u);

    type("code", "000000");
    if (world.server.codeFor(world.email) == "000000")
        type("code", "111111");
    world.click("Continue");
    auto shown = world.takeDialog();
    EXPECT_EQ(shown.title, "Error");
    EXPECT_TRUE(shown.text.startsWith("Api error: ")) << shown.text.toStdString();
    EXPECT_TRUE(world.store->Snapshot().Token.empty());
    EXPECT_EQ(world.logIndex("Logged in successfully to Ardvik with user rider@example.com"), -1);
    EXPECT_EQ(entry("email")->text().toStdString(), world.email);
    EXPECT_FALSE(entry("code")->text().isEmpty());
    EXPECT_TRUE(codeRowsShown());
}

// A completion the service answers with success but without a token is a failed sign-in:
// storing the empty token would only bring this screen back without a word.
TEST_F(SignIn, AnAnswerWithoutATokenIsShownAsAFailureAndStoresNothing) {
    world.start();
    type("email", QString::fromStdString(world.email));
    world.click("Send code");
    world.takeDialog();
    for (const char* body : {"{}", "{\"token\":\"\"}", ""}) {
        world.server.forceAnswer(completePath, 200, body, "application/json", 1);
        type("code", "123456");
        world.click("Continue");
        auto shown = world.takeDialog();
        EXPECT_EQ(shown.title, "Error") << body;
        EXPECT_EQ(shown.text, "Sign-in failed: the service sent no token") << body;
    }
    EXPECT_EQ(requests(completePath), 3u);
    auto cfg = world.store->Snapshot();
    EXPECT_TRUE(cfg.Token.empty());
    EXPECT_TRUE(cfg.Email.empty());
    EXPECT_EQ(world.logIndex("Logged in successfully to Ardvik with user rider@example.com"), -1);
    EXPECT_TRUE(world.hasLabel("Welcome to Ardvik Zorvelin"));
    EXPECT_TRUE(codeRowsShown());
}

TEST_F(SignIn, SuccessStoresTheAccountSyncsAndMovesOn) {
    auto dataDir = world.home / "TPVirtual";
    AddUser(dataDir, "1234");
    world.store->Update([&](state::Config& cfg) {
        cfg.TPVirtualDir = dataDir.string();
        cfg.TPUserID = "1234";
    });
    world.start();
    // The first pass only records what is there; a ride that arrives later is new.
    ASSERT_TRUE(WaitUi([&] { return world.store->Snapshot().Initialized; }));
    // A whole ride (a file that is no FIT file is never sent by itself), starting clearly
    // after the watermark that pass took a moment ago.
    RideOptions later;
    later.startUnix = std::time(nullptr) + 60;
    later.seconds = 120;
    WriteFile(dataDir / "1234" / "FITFiles" / "ride.fit", SynthesizeRide(later));

    type("email", "someone@else.example");
    world.click("Send code");
    world.takeDialog();
    // The address stored is the one in the entry when "Continue" is pressed.
    type("email", QString::fromStdString(world.email));
    world.click("Send code");
    world.takeDialog();
    type("code", QString::fromStdString(world.server.codeFor(world.email)));
    world.click("Continue");

    ASSERT_TRUE(WaitUi([&] { return world.tabs() != nullptr; }));
    auto cfg = world.store->Snapshot();
    EXPECT_EQ(cfg.Email, world.email);
    EXPECT_FALSE(cfg.Token.empty());
    EXPECT_GE(world.logIndex("Logged in successfully to Ardvik with user rider@example.com"), 0);
    // The pass asked for at sign-in uploads the new ride (the timer alone would wait an hour).
    EXPECT_TRUE(WaitUi([&] { return world.server.uploadCount() == 1; })) << world.logText();
    ASSERT_FALSE((world.find<QLabel>("authStatus") == nullptr));
    EXPECT_EQ(world.find<QLabel>("authStatus")->text(), "Logged in as rider@example.com");
    EXPECT_TRUE(world.dialogs().empty());
}

// Enter in the e-mail entry sends the code; the focus then moves to the code entry, where
// Enter completes the sign-in.
TEST_F(SignIn, EnterSendsTheCodeThenContinues) {
    world.start();
    type("email", QString::fromStdString(world.email));
    QTest::keyClick(entry("email"), Qt::Key_Return);
    auto shown = world.takeDialog();
    EXPECT_EQ(shown.title, "Code sent");
    EXPECT_EQ(requests(loginPath), 1u);
    ASSERT_TRUE(codeRowsShown());
    EXPECT_EQ(world.window->focusWidget(), entry("code"));

    // Enter in the code entry with nothing typed asks for it, like "Continue".
    QTest::keyClick(entry("code"), Qt::Key_Return);
    EXPECT_EQ(world.takeDialog().text, "Enter your email address and the code you received");
    EXPECT_EQ(requests(completePath), 0u);

    QTest::keyClicks(entry("code"), QString::fromStdString(world.server.codeFor(world.email)));
    QTest::keyClick(entry("code"), Qt::Key_Enter);  // the keypad's Enter as well
    // The token is stored by the worker; the line follows on the interface thread.
    ASSERT_TRUE(WaitUi([&] {
        return world.logIndex("Logged in successfully to Ardvik with user rider@example.com") >= 0;
    }));
    EXPECT_FALSE(world.store->Snapshot().Token.empty());
    EXPECT_EQ(requests(completePath), 1u);
}

// While a request waits for the service, its button is disabled and a line says what runs:
// a second press or Enter sends nothing, and one answer gives one dialog.
TEST_F(SignIn, ASecondPressWhileBusySendsNothing) {
    struct Case {
        const char* name;
        const char* button;
        const char* enterIn;
        std::string path;
        QString busyText;
    } cases[] = {
        {"send code", "Send code", "email", loginPath, "Sending a code to rider@example.com …"},
        {"continue", "Continue", "code", completePath, "Signing in …"},
    };
    world.start();
    type("email", QString::fromStdString(world.email));
    world.click("Send code");
    world.takeDialog();
    type("code", "000000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.server.clearRequests();
        world.server.forceAnswer(c.path, 503, "busy", "text/plain", 1);
        world.server.setDelay(c.path, std::chrono::milliseconds(800));
        QAbstractButton* button = world.button(c.button);
        auto* busy = world.screen()->findChild<QLabel*>("signInBusy");
        ASSERT_NE(busy, nullptr);
        EXPECT_FALSE(busy->isVisible());

        world.clickOnly(button);
        EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(busy->isVisible());
        EXPECT_EQ(busy->text(), c.busyText);
        world.clickOnly(button);
        QTest::keyClick(entry(c.enterIn), Qt::Key_Return);

        auto shown = world.takeDialog();
        EXPECT_EQ(shown.text, "Api error: busy");
        EXPECT_TRUE(button->isEnabled());
        EXPECT_FALSE(busy->isVisible());
        EXPECT_EQ(requests(c.path), 1u);
        WaitUi([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_TRUE(world.dialogs().empty());
        world.server.clearKnobs();
    }
}

TEST_F(SignIn, SignOutKeepsTheAddressAndShowsAFreshScreen) {
    AddUser(world.home / "TPVirtual", "1234");
    world.signIn();
    world.store->Update(
        [&](state::Config& cfg) { cfg.TPVirtualDir = (world.home / "TPVirtual").string(); });
    world.start();
    ASSERT_NE(world.tabs(), nullptr);

    world.click("Logout");
    auto cfg = world.store->Snapshot();
    EXPECT_TRUE(cfg.Token.empty());
    EXPECT_EQ(cfg.Email, world.email);
    EXPECT_TRUE(world.hasLabel("Welcome to Ardvik Zorvelin"));
    EXPECT_EQ(entry("email")->text().toStdString(), world.email);
    EXPECT_TRUE(entry("code")->text().isEmpty());
    EXPECT_FALSE(codeRowsShown());
    EXPECT_TRUE((world.find<QLabel>("authStatus") == nullptr));
}

}  // namespace
}  // namespace zorvelin::testing
