// The program's window with three rides on the Activities tab, on a real X display with the
// session's accessibility bus, for tests/ui/atspi_rows.py to read and press through AT-SPI.
// Prints "ready" once the rides show, then a line for each page the "View" buttons open
// ("opened <address>") and each ride a "Re-upload" sends ("uploaded <id>", as the service stored
// it). Ends when its standard input closes.
#include <QAccessible>
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <string>

#include "fit_writer.hpp"
#include "tabs_world.hpp"

namespace zt = zorvelin::testing;
namespace state = zorvelin::state;

int main() {
    // Made before the world hides the session bus from the rest of the program: the
    // accessibility bridge finds the bus when the application starts.
    zt::EnsureQtApp();
    QAccessible::isActive();  // the bridge is made on first use
    zt::TabsWorld w;
    zt::AddUser(w.home / "TPVirtual", "222", "Jane");
    // The pending ride's file, for its "Re-upload" to send.
    zt::RideOptions ride;
    ride.seconds = 120;
    zt::WriteFile(w.home / "rides" / "ride-3.fit", zt::SynthesizeRide(ride));
    w.signIn();
    w.store->Update([&w](state::Config& cfg) {
        cfg.TPUserID = "222";
        cfg.Initialized = true;
        // The older rides are below the watermark: the engine leaves them to the rider.
        cfg.LatestUploaded = state::Instant::FromUnix(1767250000);
        const char* statuses[] = {"uploaded", "failed", "pending"};
        for (int i = 0; i < 3; ++i) {
            state::Activity a;
            a.ExternalID = "ride-" + std::to_string(i + 1);
            a.FilePath = (w.home / "rides" / (a.ExternalID + ".fit")).string();
            a.StartTime = state::Instant::FromUnix(1767250000 - i * 86400);
            a.Status = statuses[i];
            a.RemoteID = i == 0 ? "R-1" : "";
            if (i == 1)
                a.Error = "upload failed: the file is not a FIT file";
            cfg.Activities.push_back(a);
        }
    });
    w.start();
    w.tabs()->setCurrentIndex(1);
    w.window->resize(700, 500);
    w.window->raise();
    QApplication::processEvents();
    std::printf("ready\n");
    std::fflush(stdout);

    std::size_t opened = 0;
    std::size_t uploads = 0;
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        const auto pages = w.openedPages();
        for (; opened < pages.size(); ++opened)
            std::printf("opened %s\n", pages[opened].c_str());
        for (const auto& stored = w.server.activities(); uploads < stored.size(); ++uploads)
            std::printf("uploaded %s\n", stored[uploads].externalID.c_str());
        std::fflush(stdout);
    });
    report.start(20);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (std::fread(buffer, 1, 1, stdin) == 0)
            QApplication::quit();
    });
    // Never left running by a test that lost it.
    QTimer::singleShot(120000, [] { QApplication::quit(); });
    QApplication::exec();
    return 0;
}
