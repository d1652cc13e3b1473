// zorvelin-screens OUT_DIR: writes a PNG of every screen, tab and dialog of the program, from
// a controller in a temporary home with a sample rider, for looking at what a rider sees.
#include <QDialog>
#include <QListView>
#include <QMessageBox>
#include <QTabWidget>

#include <cstdio>
#include <string>

#include "fit/fit.hpp"
#include "tabs_world.hpp"
#include "ui/theme.hpp"

namespace zt = zorvelin::testing;
namespace ui = zorvelin::ui;
using zorvelin::state::Activity;
using zorvelin::state::Config;
using zorvelin::state::Instant;

namespace {

QString outDir;
int failures = 0;

void save(QWidget* widget, const char* name) {
    zt::WaitUi([] { return false; }, std::chrono::milliseconds(150));
    QString path = outDir + "/" + name + ".png";
    if (widget == nullptr || !widget->grab().save(path)) {
        std::fprintf(stderr, "zorvelin-screens: could not write %s\n", qPrintable(path));
        ++failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

void show(zt::TabsWorld& w, QWidget* screen, const char* name) {
    w.app->clearMainWidgets();
    w.window->setCentralWidget(screen);
    save(w.window.get(), name);
}

QWidget* topLevel(const QString& title) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowTitle() == title && top->inherits("QDialog"))
            return top;
    }
    return nullptr;
}

Activity ride(std::string id, std::int64_t unix, std::string status, std::string remote = "") {
    Activity a;
    a.ExternalID = std::move(id);
    a.StartTime = unix == 0 ? Instant() : Instant::FromUnix(unix);
    a.Status = std::move(status);
    a.RemoteID = std::move(remote);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorvelin-screens OUT_DIR\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    ui::InstallArdvikTheme(*zt::EnsureQtApp());

    zt::TabsWorld w;
    zt::AddUser(w.home / "TPVirtual", "222", "Jane Rider");
    zt::AddUser(w.home / "TPVirtual", "333");
    w.signIn();
    w.store->Update([](Config& cfg) {
        cfg.TPUserID = "222";
        cfg.Initialized = true;
        cfg.LatestUploaded = Instant::FromUnix(2000000000);
        cfg.Activities = {
            ride("2025-03-01-07-15-00", 1740813300, "uploaded", "R1"),
            ride("2025-03-02-18-40-12", 1740940812, "failed"),
            ride("2025-03-04-06-05-00", 1741068300, "pending"),
            ride("Saturday-long-endurance-ride-with-intervals-and-a-very-long-name", 1741335000,
                 "uploaded", "R2"),
            ride("no-start-time", 0, "pending"),
        };
    });
    w.start();
    w.app->logf("Uploaded 2025-03-01-07-15-00 as R1");

    QTabWidget* tabs = w.tabs();
    if (tabs == nullptr) {
        std::fprintf(stderr, "zorvelin-screens: the main tabs did not show\n");
        return 1;
    }
    const char* tabNames[] = {"tab-settings", "tab-activities", "tab-log"};
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        save(w.window.get(), tabNames[i]);
    }

    tabs->setCurrentIndex(0);
    w.app->detectUsers();
    save(topLevel("Select user"), "dialog-select-user");
    if (QWidget* d = topLevel("Select user"))
        d->close();

    show(w, w.app->onboardingLogin(), "screen-signin");
    show(w,
         w.app->onboardingFindTPVirtual("We couldn't find your TrainingPeaks Virtual documents "
                                        "folder. Please select it to continue.",
                                        false),
         "screen-find-folder");
    show(w,
         w.app->onboardingFindTPVirtual("We found your TrainingPeaks Virtual folder but no logs "
                                        "yet. Launch TrainingPeaks Virtual once, then try again.",
                                        true),
         "screen-find-folder-try-again");
    show(w, w.app->onboardingDirectories("222"), "screen-fit-folder");
    show(w, w.app->onboardingSelectUser(zorvelin::fit::DiscoverUsersIn(w.app->tpVirtualBase())),
         "screen-select-user");

    w.app->showError("select a user to continue");
    save(topLevel("Error"), "dialog-error");
    w.closeDialogs();
    return failures == 0 ? 0 : 1;
}
