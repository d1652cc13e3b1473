// One running program per user and state file.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QSignalSpy>

#include <cstring>
#include <future>

#include "tabs_world.hpp"
#include "ui/single_instance.hpp"

namespace zorvelin::testing {
namespace {

// Each test gets its own private runtime folder, as a desktop session gives each user one.
struct RuntimeFolder {
    TempDir dir;
    ScopedEnv env{"XDG_RUNTIME_DIR", (dir / "run").string()};
    RuntimeFolder() {
        std::filesystem::create_directories(dir / "run");
        std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    }
};

// Without a runtime folder of the rider's own (none, one open to others, or another account's
// after su), the socket goes into a private folder beside the state file; a socket another
// account could plant in a shared place is never talked to.
TEST(SingleInstanceTest, TheSocketLivesOnlyInAFolderTheRiderOwns) {
    EnsureQtApp();
    TempDir dir;
    const std::string state = (dir / "config" / "config.json").string();
    const QString beside = QString::fromStdString((dir / "config" / "run").string());
    for (const char* runtime : {"", "open", "missing"}) {
        std::filesystem::create_directories(dir / "open");
        std::filesystem::permissions(dir / "open", std::filesystem::perms::all);  // 0777
        ScopedEnv env("XDG_RUNTIME_DIR", *runtime
                                             ? std::optional<std::string>((dir / runtime).string())
                                             : std::nullopt);
        const QString key = ui::SingleInstance::KeyFor(state);
        EXPECT_EQ(QFileInfo(key).absolutePath(), beside) << runtime;
        EXPECT_EQ(std::filesystem::status(beside.toStdString()).permissions() &
                      std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
    }
    // A "run" folder that others may write is not the rider's own: no key, so the program
    // runs unguarded instead of trusting whatever listens there.
    std::filesystem::permissions(beside.toStdString(), std::filesystem::perms::all);
    ScopedEnv none("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(ui::SingleInstance::KeyFor(state), "");
    auto alone = ui::SingleInstance::Claim("");
    ASSERT_NE(alone, nullptr);
    EXPECT_FALSE(alone->listening());
    EXPECT_FALSE(ui::SingleInstance::RequestQuit("", "/opt/zorvelin/zorvelin"));
}

TEST(SingleInstanceTest, ASecondClaimHandsOverAndTheFirstIsAskedToShow) {
    EnsureQtApp();
    RuntimeFolder runtime;
    TempDir dir;
    const QString key = ui::SingleInstance::KeyFor((dir / "config.json").string());
    EXPECT_NE(key, ui::SingleInstance::KeyFor((dir / "other.json").string()));

    auto first = ui::SingleInstance::Claim(key);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->listening());
    QSignalSpy shown(first.get(), &ui::SingleInstance::showRequested);
    EXPECT_EQ(ui::SingleInstance::Claim(key), nullptr);
    EXPECT_TRUE(WaitUi([&] { return shown.count() == 1; }));

    // Once the first is gone, the next start is the first again.
    first.reset();
    auto next = ui::SingleInstance::Claim(key);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->listening());
}

// The setup program's quit request names the program file it is about to replace: only the
// instance running from that file quits; a copy run from elsewhere (a portable one) stays.
TEST(SingleInstanceTest, AQuitRequestEndsOnlyTheInstanceOfTheSameProgramFile) {
    EnsureQtApp();
    RuntimeFolder runtime;
    TempDir dir;
    const QString key = ui::SingleInstance::KeyFor((dir / "config.json").string());
    auto instance = ui::SingleInstance::Claim(key);
    ASSERT_NE(instance, nullptr);
    QSignalSpy quit(instance.get(), &ui::SingleInstance::quitRequested);
    QSignalSpy shown(instance.get(), &ui::SingleInstance::showRequested);

    const QString own = QCoreApplication::applicationFilePath();
    const QString folder = QFileInfo(own).absolutePath();
    const QString name = QFileInfo(own).fileName();
    struct Case {
        QString path;
        bool quits;
    };
    const Case cases[] = {
        {"/elsewhere/Zorvelin/" + name, false},
        {folder + "/" + name.toUpper(), false},  // another file where case counts
        {folder, false},
        {"", false},
        {folder + "/./sub/../" + name, true},
        {own, true},
    };
    for (const Case& c : cases) {
        quit.clear();
        // From another thread, as another process sends it while this one runs its loop.
        auto answered = std::async(std::launch::async,
                                   [&] { return ui::SingleInstance::RequestQuit(key, c.path); });
        EXPECT_TRUE(WaitUi([&] {
            return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
        EXPECT_TRUE(answered.get()) << c.path.toStdString();
        EXPECT_EQ(quit.count(), c.quits ? 1 : 0) << c.path.toStdString();
    }
    EXPECT_EQ(shown.count(), 0);

    // With no instance running, nobody takes the request (and none is started).
    instance.reset();
    EXPECT_FALSE(ui::SingleInstance::RequestQuit(key, own));
    auto next = ui::SingleInstance::Claim(key);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->listening());
}

TEST(SingleInstanceTest, ASocketLeftByACrashedInstanceIsReplaced) {
    EnsureQtApp();
    RuntimeFolder runtime;
    TempDir dir;
    const QString key = ui::SingleInstance::KeyFor((dir / "config.json").string());
    // A bound socket nobody listens on: what a killed instance leaves behind.
    const std::string path = QDir(QDir::tempPath()).filePath(key).toStdString();
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(path));

    auto instance = ui::SingleInstance::Claim(key);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->listening());
}

// Anyone can create a socket in the shared temporary folder; one there under the program's
// name must not be taken for the running instance.
TEST(SingleInstanceTest, ASocketInTheSharedTemporaryFolderIsNotAnsweredTo) {
    EnsureQtApp();
    RuntimeFolder runtime;
    TempDir dir;
    const QString key = ui::SingleInstance::KeyFor((dir / "config.json").string());
    EXPECT_TRUE(key.startsWith(QString::fromStdString((runtime.dir / "run").string()) + "/"))
        << key.toStdString();

    QLocalServer squatter;
    QLocalServer::removeServer(QDir(key).dirName());
    ASSERT_TRUE(squatter.listen(QDir(key).dirName()));  // a bare name: the shared folder
    QSignalSpy asked(&squatter, &QLocalServer::newConnection);

    auto instance = ui::SingleInstance::Claim(key);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->listening());
    QApplication::processEvents();
    EXPECT_EQ(asked.count(), 0);
}

// Another account owns the session's runtime folder (a start after su) and listens there under
// the program's name: the program neither talks to it nor hands over, it runs with its own
// socket in its private folder beside the state file. Needs root, to hand files to another
// account (an unused user ID: no account is made).
TEST(SingleInstanceTest, ASocketPlantedByAnotherAccountIsNeverTalkedTo) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder and a socket to another account";
    EnsureQtApp();
    TempDir dir;
    const std::filesystem::path theirs = dir / "their-run";
    std::filesystem::create_directories(theirs);
    std::filesystem::permissions(theirs, std::filesystem::perms::owner_all);
    ScopedEnv env("XDG_RUNTIME_DIR", theirs.string());
    const std::string state = (dir / "config" / "config.json").string();

    // Their listener, under the name the program would take in that folder.
    const QString planted = QString::fromStdString(
        (theirs / QFileInfo(ui::SingleInstance::KeyFor(state)).fileName().toStdString()).string());
    QLocalServer squatter;
    ASSERT_TRUE(squatter.listen(planted));
    QSignalSpy asked(&squatter, &QLocalServer::newConnection);
    constexpr uid_t kOther = 54321;
    ASSERT_EQ(::chown(planted.toLocal8Bit().constData(), kOther, kOther), 0);
    ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);

    const QString key = ui::SingleInstance::KeyFor(state);
    EXPECT_EQ(QFileInfo(key).absolutePath().toStdString(), (dir / "config" / "run").string());
    auto instance = ui::SingleInstance::Claim(key);
    ASSERT_NE(instance, nullptr);
    EXPECT_TRUE(instance->listening());
    QApplication::processEvents();
    EXPECT_EQ(asked.count(), 0);
}

}  // namespace
}  // namespace zorvelin::testing
