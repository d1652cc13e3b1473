// zorvelin-screens OUT_DIR: writes a PNG of every screen, tab and dialog of the program, from
// a controller in a temporary home with a sample rider, for looking at what a rider sees: the
// Activities tab with uploaded, waiting, retrying and failed rides, and again while "Upload
// all pending" runs; the Log tab after 600 lines; the tray's tooltip and a notice.
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolTip>

#include <cstdio>
#include <functional>
#include <string>

#include "fit/fit.hpp"
#include "fit_writer.hpp"
#include "tabs_world.hpp"
#include "ui/activity_list.hpp"
#include "ui/main_window.hpp"
#include "ui/ride_page.hpp"
#include "ui/signin_screen.hpp"
#include "ui/theme.hpp"
#include "ui/tray.hpp"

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

// The window as the screen shows it, frame included: a strip of the screen's whole height
// around it, so a window that runs off the bottom shows.
void saveOnScreen(QWidget* window, const char* name) {
    zt::WaitUi([] { return false; }, std::chrono::milliseconds(300));
    QScreen* screen = window->screen();
    const qreal scale = screen->devicePixelRatio();
    const QRect area = screen->geometry();
    const QRect frame = window->frameGeometry();
    const int left = std::max(area.left(), frame.left() - 16);
    const int right = std::min(area.right(), frame.right() + 16);
    QPixmap shot = screen->grabWindow(0, left, area.top(), right - left + 1, area.height());
    QString path = outDir + "/" + name + ".png";
    if (!shot.save(path)) {
        std::fprintf(stderr, "zorvelin-screens: could not write %s\n", qPrintable(path));
        ++failures;
        return;
    }
    std::printf("%s (window %dx%d at %d,%d of %dx%d, scale %.2f)\n", qPrintable(path),
                frame.width(), frame.height(), frame.x(), frame.y(), area.width(), area.height(),
                scale);
    if (!screen->availableGeometry().contains(frame)) {
        std::fprintf(stderr, "zorvelin-screens: %s: the window runs off the screen's free area\n",
                     name);
        ++failures;
    }
    if (frame == window->geometry()) {
        std::fprintf(stderr, "zorvelin-screens: %s: the window has no frame\n", name);
        ++failures;
    }
}

void show(zt::TabsWorld& w, QWidget* screen, const char* name) {
    w.app->showScreen(screen);
    saveOnScreen(w.window.get(), name);
}

QWidget* topLevel(const QString& title) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowTitle() == title && top->inherits("QDialog"))
            return top;
    }
    return nullptr;
}

Activity ride(std::string id, std::int64_t unix, std::string status, std::string remote = "",
              std::string file = "", std::string error = "") {
    Activity a;
    a.ExternalID = std::move(id);
    a.StartTime = unix == 0 ? Instant() : Instant::FromUnix(unix);
    a.Status = std::move(status);
    a.RemoteID = std::move(remote);
    a.FilePath = std::move(file);
    a.Error = std::move(error);
    return a;
}

// The part of the screen around the tray icon at `icon`, with what opened beside it.
void saveScreen(const QRect& icon, const char* name) {
    zt::WaitUi([] { return false; }, std::chrono::milliseconds(400));
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect area = screen->geometry();
    // Wide enough for the longest tooltip, which ends near the icon at the right edge.
    const int left = std::max(area.left(), icon.right() - 1000);
    QRect around(left, area.top(), icon.right() + 40 - left, 260);
    QString path = outDir + "/" + name + ".png";
    if (!screen->grabWindow(0, around.x(), around.y(), around.width(), around.height())
             .save(path)) {
        std::fprintf(stderr, "zorvelin-screens: could not write %s\n", qPrintable(path));
        ++failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorvelin-screens OUT_DIR\n");
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    ui::InstallArdvikTheme(*zt::EnsureQtApp());

    {  // What the window shows while the state file is still being read.
        ui::MainWindow reading;
        reading.setWindowTitle("Ardvik Zorvelin");
        reading.showReading();
        reading.fitToScreen();
        reading.show();
        saveOnScreen(&reading, "screen-reading");
        reading.hide();
    }

    zt::TabsWorld w;
    w.realWindow = true;
    zt::AddUser(w.home / "TPVirtual", "222", "Jane Rider");
    zt::AddUser(w.home / "TPVirtual", "333");
    auto file = [&w](const std::string& id, int minutes = 60) {
        auto path = w.home / "rides" / (id + ".fit");
        zt::RideOptions o;
        o.seconds = minutes * 60;
        o.seed = static_cast<std::uint32_t>(std::hash<std::string>{}(id));
        zt::WriteFile(path, zt::SynthesizeRide(o));
        return path.string();
    };
    const std::string retrying = "2025-03-06-17-20-00";
    w.signIn();
    w.store->Update([&](Config& cfg) {
        cfg.TPUserID = "222";
        cfg.Initialized = true;
        cfg.LatestUploaded = Instant::FromUnix(1741200000);  // 2025-03-05
        cfg.Activities = {
            ride("2025-03-01-07-15-00", 1740813300, "uploaded", "R1",
                 file("2025-03-01-07-15-00", 75)),
            ride("2025-03-02-18-40-12", 1740940812, "failed", "", file("2025-03-02-18-40-12"),
                 "upload failed: the file is not a complete FIT activity (it ends after 1,204 "
                 "of 88,310 bytes)"),
            ride("2025-03-04-06-05-00", 1741068300, "pending", "", file("2025-03-04-06-05-00")),
            ride(retrying, 1741281600, "pending", "", file(retrying)),
            ride("Saturday-long-endurance-ride-with-intervals-and-a-very-long-name", 1741335000,
                 "uploaded", "R2", file("Saturday-long", 185)),
            ride("no-start-time", 0, "pending", "", file("no-start-time")),
        };
    });
    // The service asks to come back later: the newest pending ride waits for its retry.
    w.server.forceAnswer("/app/activities", 503, "", "application/json");
    w.start();
    w.app->log().logf("Uploaded 2025-03-01-07-15-00 as R1");
    zt::WaitUi([&] { return w.engineStatus().retryAt.count(retrying) > 0; });
    // Every row's summary read from its file.
    zt::WaitUi([&] {
        auto* list = w.find<ui::ActivityListView>("activities");
        return list != nullptr && list->model()->rowCount() > 0 &&
               !list->model()
                    ->index(0, 0)
                    .data(ui::ActivityListModel::SummaryRole)
                    .toString()
                    .isEmpty();
    });

    QTabWidget* tabs = w.tabs();
    if (tabs == nullptr) {
        std::fprintf(stderr, "zorvelin-screens: the main tabs did not show\n");
        return 1;
    }
    const char* tabNames[] = {"tab-settings", "tab-activities", "tab-log"};
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        saveOnScreen(w.window.get(), tabNames[i]);
    }
    // The keyboard on a row's "Re-upload", and the whole reason of a ride shown on a click.
    tabs->setCurrentIndex(1);
    if (auto* list = w.find<ui::ActivityListView>("activities")) {
        w.window->activateWindow();
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Tab);  // its View
        QTest::keyClick(list, Qt::Key_Tab);  // its Re-upload
        save(w.window.get(), "tab-activities-focus");
        QRect row = list->visualRect(list->currentIndex());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.topLeft() + QPoint(20, 30));
        saveOnScreen(w.window.get(), "tab-activities-reason");
        QToolTip::hideText();
    }

    // A ride's page: the top ride opened by Enter on its row, its chart drawn.
    if (auto* list = w.find<ui::ActivityListView>("activities")) {
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentIndex(list->model()->index(0, 0));
        QTest::keyClick(list, Qt::Key_Return);
        zt::WaitUi([&] {
            auto* chart =
                dynamic_cast<ui::RideChart*>(w.screen()->findChild<QWidget*>("rideChart"));
            return chart != nullptr && !chart->samples().empty();
        });
        saveOnScreen(w.window.get(), "ride-page");
        if (QWidget* page = w.screen()->findChild<QWidget*>("ridePage"))
            QTest::keyClick(page->focusWidget() ? page->focusWidget() : page, Qt::Key_Escape);
    }

    // "Upload all pending" under way, each upload held a while by the stand-in.
    w.server.clearKnobs();
    w.server.setDelay("/app/activities", std::chrono::seconds(4));
    tabs->setCurrentIndex(1);
    if (QAbstractButton* all = w.button("Upload all pending"))
        all->click();
    zt::WaitUi([&] {
        auto* busy = w.screen()->findChild<QLabel*>("activitiesBusy");
        return busy != nullptr && busy->text().startsWith("Uploading 2 of ");
    });
    save(w.window.get(), "tab-activities-busy");

    // The Log tab opened after 600 lines were logged while it was hidden.
    tabs->setCurrentIndex(0);
    for (int i = 1; i <= 600; ++i)
        w.app->log().logf(
            "Line %d of 600: Skipping %s: file not found", i,
            "/home/rider/Documents/TPVirtual/222/FITFiles/ride-" + std::to_string(i) + ".fit");
    tabs->setCurrentIndex(2);
    save(w.window.get(), "tab-log-600");

    // The tray's tooltip and a notice, where the display has a tray (the script starts one).
    ui::Tray tray(w.app, w.window.get(), QSystemTrayIcon::isSystemTrayAvailable());
    if (!tray.available()) {
        std::fprintf(stderr, "zorvelin-screens: no system tray on this display: no tray shots\n");
        ++failures;
    } else {
        // Placed once the tray has taken the icon in (at the screen's top right).
        zt::WaitUi([&] { return tray.icon().geometry().x() > 0; }, std::chrono::seconds(5));
        const QRect icon = tray.icon().geometry();
        QToolTip::showText(icon.bottomLeft() + QPoint(0, 4), tray.icon().toolTip());
        saveScreen(icon, "tray-tooltip");
        QToolTip::hideText();
        w.store->Update([](Config& cfg) {
            cfg.SetActivityStatus("2025-03-04-06-05-00", "failed", "",
                                  "upload failed: the service refused the file");
        });
        zt::WaitUi([] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->isVisible() && top->inherits("QBalloonTip"))
                    return true;
            }
            return false;
        });
        saveScreen(icon, "tray-notice");

        // The service away: the tooltip says uploads wait and for how many, the icon a dot.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->inherits("QBalloonTip"))
                top->hide();
        }
        w.server.pause();
        w.app->uploadAll();
        zt::WaitUi([&] { return tray.icon().toolTip().startsWith("Uploads wait"); });
        QToolTip::showText(icon.bottomLeft() + QPoint(0, 4), tray.icon().toolTip());
        saveScreen(icon, "tray-tooltip-waiting");
        QToolTip::hideText();
        (void)w.server.resume();
    }

    // The question before an uploaded ride goes again.
    tabs->setCurrentIndex(1);
    if (auto* list = w.find<ui::ActivityListView>("activities")) {
        auto* delegate = static_cast<ui::ActivityRowDelegate*>(list->itemDelegate());
        const QModelIndex top = list->model()->index(0, 0);
        list->scrollTo(top);
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {},
            delegate->buttonRect(list, top, ui::ActivityRowDelegate::Button::Reupload).center());
        zt::WaitUi([&] { return topLevel("Upload again?") != nullptr; });
        saveOnScreen(w.window.get(), "dialog-upload-again");
        if (QWidget* d = topLevel("Upload again?"))
            d->close();
    }

    tabs->setCurrentIndex(0);
    ui::detectUsers(*w.app, w.app);
    zt::WaitUi([&] { return topLevel("Select user") != nullptr; });
    save(topLevel("Select user"), "dialog-select-user");
    if (QWidget* d = topLevel("Select user"))
        d->close();

    show(w, new ui::SignInScreen(*w.app, QString()), "screen-signin");
    // The code step: "Send code" for the address shown, the stand-in sends one.
    if (auto* email = w.find<QLineEdit>("email"); email != nullptr && email->text().isEmpty())
        email->setText(QString::fromStdString(w.email));
    if (QAbstractButton* send = w.find<QPushButton>("sendCode"))
        send->click();
    zt::WaitUi([&] {
        auto* code = w.find<QLineEdit>("code");
        return code != nullptr && code->isVisible() && w.find<QPushButton>("sendCode")->isEnabled();
    });
    saveOnScreen(w.window.get(), "screen-code-sent");
    w.closeDialogs();
    saveOnScreen(w.window.get(), "screen-code");
    show(w,
         new ui::FindFolderScreen(*w.app,
                                  "We couldn't find your TrainingPeaks Virtual documents "
                                  "folder. Please select it to continue.",
                                  false),
         "screen-find-folder");
    show(w,
         new ui::FindFolderScreen(*w.app,
                                  "We found your TrainingPeaks Virtual folder but no logs "
                                  "yet. Launch TrainingPeaks Virtual once, then try again.",
                                  true),
         "screen-find-folder-try-again");
    show(w, new ui::FitFolderScreen(*w.app, "222"), "screen-fit-folder");
    show(w,
         new ui::UserScreen(*w.app,
                            zorvelin::fit::DiscoverUsersIn(ui::tpVirtualBase(*w.store->Current()))),
         "screen-select-user");

    w.app->showError("select a user to continue");
    save(topLevel("Error"), "dialog-error");
    w.closeDialogs();
    return failures == 0 ? 0 : 1;
}
