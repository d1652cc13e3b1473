// The longest time the interface thread is kept from its events (a stall the rider feels as
// a frozen window) while
//   1. a screen is built over a data folder whose three logs hold 30 MB each (the main view's
//      user line and "Change user" read them to find the users), and
//   2. saves of the state file fail while the token's seal takes 400 ms (a slow keyring):
//      failed saves are tried again, and the rider's changes keep coming.
// Goal: under 16 ms, one frame. Prints one line per case.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tabs_world.hpp"

namespace zt = zorvelin::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Fires on every turn of the event loop and keeps the longest gap between two turns.
class StallMeter {
  public:
    StallMeter() {
        tick_.setInterval(0);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.nsecsElapsed());
            clock_.restart();
        });
        clock_.start();
        tick_.start();
    }
    void reset() {
        longest_ = 0;
        clock_.restart();
    }
    double longestMs() const { return static_cast<double>(longest_) / 1e6; }

  private:
    QTimer tick_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Serves the event loop for `span`, or until `done` holds.
void Serve(
    std::chrono::milliseconds span, const std::function<bool()>& done = [] { return false; }) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until && !done())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void WriteLog(const fs::path& file, const std::string& named, std::size_t bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    const std::string filler =
        "[12:00:00] Physics step 0.0166 s, 412 W, 93 rpm, 36.2 km/h on the climb; nothing else\n";
    for (std::size_t written = 0; written < bytes; written += filler.size())
        out << filler;
    out << "[12:00:01] Remembered Account: " << named << "\n";
}

double ScreenOverLargeLogs(StallMeter& meter) {
    zt::TabsWorld w;
    const fs::path data = w.home / "TPVirtual";
    const char* users[][2] = {{"222", "Jane"}, {"333", "Lee"}, {"444", "Kim"}};
    for (int i = 0; i < 3; ++i) {
        fs::create_directories(data / users[i][0] / "FITFiles");
        WriteLog(data / "LogFiles" / ("PlayerLog" + std::to_string(i + 1) + ".log"),
                 std::string(users[i][1]) + " (" + users[i][0] + ")", 30u << 20);
    }
    w.signIn();
    w.store->Update([](zorvelin::state::Config& cfg) { cfg.TPUserID = "222"; });
    w.start();
    const auto userDialog = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == "userDialog" && top->isVisible())
                return top;
        }
        return static_cast<QWidget*>(nullptr);
    };
    // Three times over: the main view is built (its user line names the user from the logs),
    // then "Change user" lists the users the logs name.
    meter.reset();
    for (int i = 0; i < 3; ++i) {
        w.app->render();
        Serve(100ms);
        if (QAbstractButton* change = w.button("Change user"))
            change->click();
        Serve(20s, [&] { return userDialog() != nullptr; });
        if (QWidget* dialog = userDialog())
            dialog->close();
        else
            std::fprintf(stderr, "the user dialog did not come\n");
        Serve(100ms);
    }
    return meter.longestMs();
}

// A seal that takes its time, as a locked or remote keyring may.
class SlowSealer : public zorvelin::platform::Sealer {
  public:
    zorvelin::Result<std::string> Seal(std::string_view clear) const override {
        std::this_thread::sleep_for(400ms);
        return zorvelin::Result<std::string>::success(std::string(clear));
    }
    zorvelin::Result<std::string> Unseal(std::string_view sealed) const override {
        return zorvelin::Result<std::string>::success(std::string(sealed));
    }
};

double FailingSavesWithASlowSeal(StallMeter& meter) {
    zt::TabsWorld w;
    zt::AddUser(w.home / "TPVirtual", "222", "Jane");
    const fs::path folder = w.home / "state";
    w.store = zorvelin::state::Store::Load((folder / "config.json").string(),
                                           std::make_shared<SlowSealer>());
    w.signIn();
    w.store->Update([](zorvelin::state::Config& cfg) { cfg.TPUserID = "222"; });
    w.saveRetryInterval = 1s;
    w.start();
    // A folder where the new file is written first: every save fails after its seal.
    fs::create_directories(folder / "config.json.tmp");
    meter.reset();
    for (int i = 0; i < 6; ++i) {
        w.app->change([i](zorvelin::state::Config& cfg) { cfg.StartOnLogin = i % 2 == 0; });
        Serve(1500ms);
    }
    const double longest = meter.longestMs();
    fs::remove(folder / "config.json.tmp");
    return longest;
}

}  // namespace

int main() {
    zt::EnsureQtApp();
    StallMeter meter;
    std::printf("screen built over three 30 MB logs: longest interface-thread stall %.1f ms\n",
                ScreenOverLargeLogs(meter));
    std::printf("saves failing with a 400 ms seal: longest interface-thread stall %.1f ms\n",
                FailingSavesWithASlowSeal(meter));
    return 0;
}
