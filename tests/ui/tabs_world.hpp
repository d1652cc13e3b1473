#pragma once
// A whole desktop controller in a temporary home: a real store, the real client against the
// stand-in service on 127.0.0.1, a shown main window on the offscreen platform, and hooks
// that record the browser, start-on-login and folder-picker calls instead of doing them.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ardvik/client.hpp"
#include "platform/seal.hpp"
#include "qstring_printer.hpp"
#include "scoped_env.hpp"
#include "state/store.hpp"
#include "stub_server.hpp"
#include "sync/exit_guard.hpp"
#include "temp_dir.hpp"
#include "ui/activity_log.hpp"
#include "ui/app.hpp"
#include "ui/log_view.hpp"
#include "ui/main_window.hpp"
#include "ui/off_ui.hpp"
#include "ui/onboarding.hpp"
#include "ui/ride_list.hpp"
#include "ui/widgets.hpp"
#include "user_sealer.hpp"
#include "wait.hpp"

namespace zorvelin::testing {

inline QApplication* EnsureQtApp() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return existing;
    }
    // Offscreen unless the caller chose a platform (the screenshot script runs under Xvfb).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "zorvelin-ui-test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

// Waits, serving the event loop, until `condition` holds.
inline bool WaitUi(const std::function<bool()>& condition,
                   std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    return WaitFor(
        [&] {
            QApplication::processEvents();
            return condition();
        },
        deadline);
}

// Waits until the shell's work off the interface thread has ended and its answers are taken
// (a reading of the rider's folder, a sign-in), as a rider would see its outcome; at most
// `deadline`, for a test that holds a job on purpose.
inline void SettleUi(std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
    WaitUi(
        [] {
            if (ui::detail::OffUiJobsInFlight() != 0)
                return false;
            // An answer may queue more work (a render reads the folder again).
            QApplication::processEvents();
            return ui::detail::OffUiJobsInFlight() == 0;
        },
        deadline);
    QApplication::processEvents();
}

// A shown dialog: its window title and text.
struct ShownDialog {
    QString title;
    QString text;
    Qt::TextFormat format = Qt::PlainText;
};

// Adds a user to a TrainingPeaks Virtual data folder: its FITFiles folder, and, with a name,
// a log line naming it.
inline void AddUser(const std::filesystem::path& dataDir, const std::string& id,
                    const std::string& name = "") {
    std::filesystem::create_directories(dataDir / id / "FITFiles");
    if (name.empty())
        return;
    auto log = dataDir / "LogFiles" / "PlayerLog1.log";
    std::string text = ReadFile(log);
    text += "[12:00:00] Remembered Account: " + name + " (" + id + ")\n";
    WriteFile(log, text);
}

class TabsWorld {
  public:
    TabsWorld()
        : envHome("HOME", home.str()),
          envConfig("XDG_CONFIG_HOME", (home / ".config").string()),
          envData("XDG_DATA_HOME", (home / ".local/share").string()),
          envCache("XDG_CACHE_HOME", (home / ".cache").string()),
          envBus("DBUS_SESSION_BUS_ADDRESS", "disabled:"),
          envRuntime("XDG_RUNTIME_DIR", (home / "run").string()),
          envProfile("USERPROFILE", home.str()) {
        std::filesystem::create_directories(home / "run");
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        EnsureQtApp();
        server.start();
        store = state::Store::Load((home / "config.json").string(),
                                   UserSealer((home / "seal.key").string()));
    }

    ~TabsWorld() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w != window.get() && w->isWindow() && w->isVisible())
                w->close();
        }
        if (app != nullptr) {
            app->Shutdown();
            // The screen's lists read the app's rides: the screen goes before the app.
            if (window != nullptr)
                delete window->takeCentralWidget();
            delete app;
        }
        window.reset();
        QApplication::processEvents();
        server.stop();
    }

    // Signs the rider in (a token the stand-in knows) before the App starts.
    void signIn() {
        token = server.issueToken(email);
        store->Update([&](state::Config& cfg) {
            cfg.Email = email;
            cfg.Token = token;
        });
    }

    void start() {
        client = std::make_shared<const ardvik::Client>(ardvik::ClientSettings{server.origin()});
        ui::AppOptions options;
        options.syncInterval = std::chrono::hours(1);
        options.saveRetryInterval = saveRetryInterval;
        options.noticeSettle = noticeSettle;
        options.hooks.openBrowser = [this](const std::string& url) {
            std::lock_guard lock(mu);
            opened.push_back(url);
            return browserError;
        };
        options.hooks.enableAutostart = [this](const std::string& exe) {
            std::lock_guard lock(mu);
            autostartCalls.push_back("enable " + exe);
            return enableError;
        };
        options.hooks.disableAutostart = [this] {
            std::lock_guard lock(mu);
            autostartCalls.push_back("disable");
            return disableError;
        };
        options.hooks.pickFolder = [this](QWidget*, const QString& startAt, auto done) {
            ++pickerOpened;
            pickerStartedAt = startAt;
            if (holdPicker)
                heldPicker = done;  // the rider takes their time; the test answers later
            else
                done(nextFolder, QString());
        };
        if (realWindow) {
            window = std::make_unique<ui::MainWindow>();
            window->setWindowTitle("Ardvik Zorvelin");
        } else {
            window = std::make_unique<QMainWindow>();
            window->resize(400, 600);
        }
        window->show();
        const long passesBefore = sync::detail::PassesStarted();
        app = ui::App::New(window.get(), store, client, "/opt/zorvelin/zorvelin", options);
        // The engine's first pass starts inside New and logs and updates the store on its own
        // thread; let it finish so each test sees only the lines and changes it causes. (A
        // state file the store does not trust starts no engine.)
        if (store->Notes().untrusted.empty() && !WaitUi([&] {
                return sync::detail::PassesStarted() > passesBefore &&
                       sync::detail::BusyThreads() == 0;
            })) {
            throw std::runtime_error("the engine's first pass did not finish");
        }
        SettleUi();
    }

    // --- looking at the window
    QWidget* screen() const { return window->centralWidget(); }
    QTabWidget* tabs() const { return qobject_cast<QTabWidget*>(screen()); }

    // The widget named `name` on the shown screen, or null.
    template <class W>
    W* find(const char* name) const {
        if (screen() == nullptr)
            return nullptr;
        if (screen()->objectName() == name)
            return dynamic_cast<W*>(screen());
        return screen()->findChild<W*>(name);
    }
    // The Log tab's view, its tab brought to the front: the view takes the log's lines only
    // while in sight.
    ui::LogView* logView() const {
        if (app != nullptr)
            app->showTab("Log");
        return find<ui::LogView>("log");
    }
    // The button with `text` (or that accessible name) on the shown screen (any tab), or null.
    QAbstractButton* button(const QString& text) const {
        for (auto* b : screen()->findChildren<QAbstractButton*>()) {
            if (b->text() == text || (b->text().isEmpty() && b->accessibleName() == text))
                return b;
        }
        return nullptr;
    }
    bool hasLabel(const QString& text) const {
        for (auto* l : screen()->findChildren<QLabel*>()) {
            if (l->text() == text)
                return true;
        }
        return false;
    }
    // Brings the tab holding `w` to the front, clicks it like a rider would, and waits for the
    // work the click started off the interface thread.
    void click(QWidget* w) {
        clickOnly(w);
        SettleUi();
    }
    // The click alone: the work it started may still run.
    void clickOnly(QWidget* w) {
        // GoogleTest reports the exception as the test's failure.
        if (w == nullptr)
            throw std::logic_error("no such widget to click");
        if (QTabWidget* t = tabs()) {
            for (int i = 0; i < t->count(); ++i) {
                if (t->widget(i)->isAncestorOf(w))
                    t->setCurrentIndex(i);
            }
        }
        QApplication::processEvents();
        // Check boxes and options react to their indicator and text only, which need not
        // cover the middle of a widget the layout stretched.
        QPoint at = w->rect().center();
        if (w->inherits("QCheckBox") || w->inherits("QRadioButton"))
            at.setX(6);
        QTest::mouseClick(w, Qt::LeftButton, {}, at);
        QApplication::processEvents();
    }
    void click(const QString& text) { click(button(text)); }

    // The message boxes shown now.
    std::vector<ShownDialog> dialogs() const {
        std::vector<ShownDialog> shown;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box != nullptr && box->isVisible())
                shown.push_back({box->windowTitle(), box->text(), box->textFormat()});
        }
        return shown;
    }
    // Waits for exactly one message box, closes it and returns it.
    ShownDialog takeDialog() {
        WaitUi([&] { return !dialogs().empty(); });
        std::vector<ShownDialog> shown = dialogs();
        closeDialogs();
        return shown.size() == 1 ? shown[0] : ShownDialog{"(none or several)", ""};
    }
    // Waits until `count` message boxes have been shown, closing each as it appears, and
    // returns their texts. Boxes that open between two looks come back in no set order.
    std::vector<QString> takeDialogs(size_t count) {
        std::vector<QString> texts;
        WaitUi([&] {
            for (const ShownDialog& d : dialogs())
                texts.push_back(d.text);
            closeDialogs();
            return texts.size() >= count;
        });
        return texts;
    }
    void closeDialogs() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                box->close();
            }
        }
        QApplication::processEvents();
    }

    std::vector<std::string> logLines() const { return app->log().lines(); }
    std::string logText() const { return app->log().text(); }
    const sync::EngineStatus& engineStatus() const { return app->rides().engine(); }
    // The position of the first log line ending in `message`, or -1.
    int logIndex(const std::string& message) const {
        auto lines = logLines();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].size() >= message.size() &&
                lines[i].compare(lines[i].size() - message.size(), message.size(), message) == 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    std::vector<std::string> openedPages() {
        std::lock_guard lock(mu);
        return opened;
    }
    std::vector<std::string> autostart() {
        std::lock_guard lock(mu);
        return autostartCalls;
    }

    TempDir home;
    // USERPROFILE: the home folder on Windows.
    ScopedEnv envHome, envConfig, envData, envCache, envBus, envRuntime, envProfile;
    stub::Server server;
    std::shared_ptr<state::Store> store;
    std::shared_ptr<const ardvik::Client> client;
    std::unique_ptr<QMainWindow> window;
    ui::App* app = nullptr;
    const std::string email = "rider@example.com";
    std::string token;

    // The program's own window, sized to fit its screen, instead of a plain one of 400×600
    // (for screenshots of the real window).
    bool realWindow = false;
    // How often a failed save is tried again.
    std::chrono::milliseconds saveRetryInterval = std::chrono::seconds(5);
    // Rides failing within this time of each other get one notice.
    std::chrono::milliseconds noticeSettle = std::chrono::milliseconds(300);

    // Hook behaviour and records.
    std::optional<QString> nextFolder;  // what the folder picker answers; empty = cancelled
    bool holdPicker = false;            // the picker keeps its answer in heldPicker
    QString pickerStartedAt;            // where the picker opened last
    std::string browserError;           // what opening a browser answers (empty: it opened)
    std::function<void(std::optional<QString>, QString)> heldPicker;
    int pickerOpened = 0;
    std::string enableError, disableError;
    std::mutex mu;
    std::vector<std::string> opened;
    std::vector<std::string> autostartCalls;
};

}  // namespace zorvelin::testing
