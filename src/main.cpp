// The program's entry point: command line, application object and theme, service client,
// main window; then, once a worker has read the state store and seeded it, the desktop
// controller and the tray; event loop, shutdown.
#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ardvik/client.hpp"
#include "platform/core_dumps.hpp"
#include "platform/folders.hpp"
#include "platform/memory.hpp"
#include "platform/seal.hpp"
#include "startup/startup.hpp"
#include "state/store.hpp"
#include "sync/clock.hpp"
#include "ui/app.hpp"
#include "ui/main_window.hpp"
#include "ui/off_ui.hpp"
#include "ui/single_instance.hpp"
#include "ui/theme.hpp"
#include "ui/tray.hpp"

namespace {

using namespace zorvelin;

ardvik::ClientSettings clientSettings() {
    ardvik::ClientSettings settings;
    settings.baseURL = ZORVELIN_API_ORIGIN;
    settings.timeout = std::chrono::seconds(90);
#ifdef ZORVELIN_TEST_ORIGIN
    // The test build of the program only: the end-to-end tests point it at the stand-in
    // service. The real program never reads its origin from the environment.
    if (auto origin = qEnvironmentVariable("ZORVELIN_TEST_API_ORIGIN"); !origin.isEmpty()) {
        settings.baseURL = origin.toStdString();
    }
    settings.caFile = qEnvironmentVariable("ZORVELIN_TEST_CA_FILE").toStdString();
    // The soak test's lost answers would otherwise cost the whole 90 seconds each.
    if (int ms = qEnvironmentVariableIntValue("ZORVELIN_TEST_TIMEOUT_MS"); ms > 0)
        settings.timeout = std::chrono::milliseconds(ms);
#endif
    return settings;
}

ui::AppOptions appOptions() {
    ui::AppOptions options;
#ifdef ZORVELIN_TEST_ORIGIN
    // The soak test runs the engine's whole schedule this many times as fast.
    if (double rate = qEnvironmentVariable("ZORVELIN_TEST_CLOCK_RATE").toDouble(); rate > 1)
        options.engineClock = sync::FastClock(rate);
#endif
    return options;
}

#ifdef ZORVELIN_TEST_ORIGIN
// The test build of the program only: a keyring that takes its time over every seal.
class SlowSealer : public platform::Sealer {
  public:
    SlowSealer(std::shared_ptr<const platform::Sealer> inner, std::chrono::milliseconds delay)
        : inner_(std::move(inner)), delay_(delay) {}
    Result<std::string> Seal(std::string_view clear) const override {
        std::this_thread::sleep_for(delay_);
        return inner_->Seal(clear);
    }
    Result<std::string> Unseal(std::string_view sealed) const override {
        return inner_->Unseal(sealed);
    }
    bool LooksSealed(std::string_view bytes) const override { return inner_->LooksSealed(bytes); }
    std::string Notice() const override { return inner_->Notice(); }

  private:
    const std::shared_ptr<const platform::Sealer> inner_;
    const std::chrono::milliseconds delay_;
};
#endif

// The test build of the program only: waits as long as the variable `name` says (a disk or
// keyring that takes its time); nothing in the real program.
void testDelay([[maybe_unused]] const char* name) {
#ifdef ZORVELIN_TEST_ORIGIN
    if (int ms = qEnvironmentVariableIntValue(name); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#endif
}

std::shared_ptr<const platform::Sealer> sealer() {
#ifdef ZORVELIN_TEST_ORIGIN
    if (int ms = qEnvironmentVariableIntValue("ZORVELIN_TEST_SEAL_DELAY_MS"); ms > 0)
        return std::make_shared<SlowSealer>(platform::DefaultSealer(),
                                            std::chrono::milliseconds(ms));
#endif
    return platform::DefaultSealer();
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything holds the token: a crash must not write it to a core file.
    platform::DisableCoreDumps();
    platform::ReturnLargeFreedBlocks();

    // 1. The command line, before anything is created.
    const auto flags = startup::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (flags.exitNow()) {
        std::fputs(flags.output.c_str(), flags.exitStatus == 0 ? stdout : stderr);
        return flags.exitStatus;
    }
    if (flags.quit) {
        // The setup program, before it replaces or removes this file: the copy running from
        // it quits; nothing else starts here.
        QCoreApplication core(argc, argv);
        ui::SingleInstance::RequestQuit(ui::SingleInstance::KeyFor(startup::configPath()),
                                        QCoreApplication::applicationFilePath());
        return 0;
    }

    // 2. The application object and its metadata.
    QApplication app(argc, argv);
    ui::DeclareApplication();

    // 3. The theme and the icon, before any window exists.
    ui::InstallArdvikTheme(app);
    QApplication::setWindowIcon(ui::TrayIcon());

    // One instance per user and state file: a second start shows the running instance's
    // window and ends here, before the state file is read or written.
    const std::string statePath = startup::configPath();
    auto instance = ui::SingleInstance::Claim(ui::SingleInstance::KeyFor(statePath));
    if (!instance)
        return 0;

    // 6-7. The executable's path (empty when unknown) and the service client.
    std::string exe = platform::ExecutablePath().value;
    auto client = std::make_shared<const ardvik::Client>(clientSettings());

    // 8. The window.
    ui::MainWindow win;
    win.setWindowTitle("Ardvik Zorvelin");

    // 4-5, 9, 11. The store is read and seeded from discovery on a worker (a large state
    // file, a slow disk or keyring, large logs do not hold the window back); then the
    // controller puts the first screen into the window and starts the first sync pass, and
    // the tray comes. The seeding's save (every start writes the state file) follows, off the
    // interface thread too.
    ui::App* controller = nullptr;
    std::unique_ptr<ui::Tray> tray;
    ui::RunOffUi(
        &win,
        [statePath] {
            testDelay("ZORVELIN_TEST_READ_DELAY_MS");
            auto store = state::Store::Load(statePath, sealer());
            const std::uint64_t seeded = startup::seedDefaults(*store);
            return std::pair{std::move(store), seeded};
        },
        [&](std::pair<std::shared_ptr<state::Store>, std::uint64_t> loaded) {
            std::shared_ptr<state::Store> store = std::move(loaded.first);
            const std::uint64_t seeded = loaded.second;
            controller = ui::App::New(&win, store, client, exe, appOptions());
            tray = std::make_unique<ui::Tray>(controller, &win,
                                              QSystemTrayIcon::isSystemTrayAvailable());
            if (tray->available()) {
                // "Quit" ends the program, never the last window going away. (The window's
                // close only hides it, also without a tray; then a later start brings it
                // back.)
                QApplication::setQuitOnLastWindowClosed(false);
                win.onFirstClose = [controller] {
                    emit controller->notice("Zorvelin keeps running",
                                            "Zorvelin is still in the tray and uploads your "
                                            "rides. \"Quit\" in its menu ends it.",
                                            QString());
                };
            }
            ui::RunOffUi(
                controller, [store, seeded] { store->Persist(seeded); }, [] {});
        });

    // 10, 12-13. The window's size, shown at once with what it waits for (hidden again as soon as
    // the event loop runs, when started minimized).
    win.showReading();
    win.fitToScreen();  // 400×600, or smaller where the screen's free area is smaller
    QObject::connect(instance.get(), &ui::SingleInstance::showRequested, &win,
                     [&win] { win.bringToFront(); });
    if (flags.minimized)
        QTimer::singleShot(0, &win, [&win] { win.hide(); });
    win.show();
    // The setup program's request, also while the store is still being read.
    QObject::connect(instance.get(), &ui::SingleInstance::quitRequested, &win, [&controller] {
        if (controller)
            controller->Shutdown();  // as the tray's "Quit" does
        QApplication::quit();
    });

    // 14-15. The event loop, then the shutdown (the tray's "Quit" already ran it once).
    const int status = QApplication::exec();
    if (controller)
        controller->Shutdown();

    // 16. Upload workers and the engine's thread may still be running and are never waited
    // for; every change they made was saved by its own update. The process ends here without
    // running destructors under their feet.
    if (tray)
        tray->icon().hide();
    instance.reset();  // removes the local socket
    std::fflush(nullptr);
    std::_Exit(status);
}
