#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "case_name.hpp"
#include "state/base64.hpp"
#include "state/codec.hpp"
#include "state/store.hpp"
#include "temp_dir.hpp"
#include "test_sealer.hpp"

namespace zorvelin::state {
namespace {

namespace fs = std::filesystem;

std::string golden(const char* name) {
    return testing::ReadFile(std::string(ZORVELIN_STATE_GOLDEN) + "/" + name);
}

Activity activity(const std::string& id) {
    return Activity{
        id,       "/rides/" + id + ".fit", Instant::FromUnix(1710054930), StatusPending, "", "",
        Instant()};
}

void addActivity(Store& store, const std::string& id) {
    store.Update([&](Config& cfg) { cfg.Activities.push_back(activity(id)); });
}

class StoreTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    std::string path = (dir / "config" / "zorvelin" / "config.json").string();
    std::shared_ptr<const platform::Sealer> sealer = std::make_shared<testing::PrefixSealer>();

    std::shared_ptr<Store> load() { return Store::Load(path, sealer); }

    // Loads the state file in a child process, which must set it aside as unreadable, and
    // checks that process's peak memory stays under 256 MiB.
    void expectSetAsideWithLittleMemory() {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto loaded = load();
            ::_exit(loaded->Notes().unreadable.empty() ? 1 : 0);
        }
        int status = 0;
        rusage usage{};
        ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_LT(usage.ru_maxrss, 256L * 1024) << "peak kilobytes";
    }
};

// A save copies the activities that did not change from the last encoding: after every kind
// of change, and after a save that could not be written, the file is byte for byte the one a
// save from scratch of the same configuration writes.
TEST_F(StoreTest, ASaveAfterAChangeIsTheSaveFromScratch) {
    auto store = load();
    store->Update([](Config& cfg) {
        cfg.Token = "tok";
        for (int i = 0; i < 6; ++i)
            cfg.Activities.push_back(activity("ride-" + std::to_string(i)));
    });
    const auto fromScratch = [&] { return EncodeConfig(*store->Current(), *sealer).value; };
    ASSERT_EQ(testing::ReadFile(path), fromScratch());
    const struct {
        const char* name;
        std::function<void(Config&)> change;
    } changes[] = {
        {"a status in the middle",
         [](Config& c) { c.SetActivityStatus("ride-3", StatusFailed, "", "boom <&>"); }},
        {"a ride appended", [](Config& c) { c.Activities.push_back(activity("ride-6")); }},
        {"the first ride removed", [](Config& c) { c.Activities.erase(c.Activities.begin()); }},
        {"two rides swapped", [](Config& c) { std::swap(c.Activities[0], c.Activities[4]); }},
        {"the last ride removed", [](Config& c) { c.Activities.pop_back(); }},
        {"nothing but the e-mail", [](Config& c) { c.Email = "new@example.com"; }},
        {"a ride inserted first",
         [](Config& c) { c.Activities.insert(c.Activities.begin(), activity("early")); }},
        {"every ride gone", [](Config& c) { c.Activities.clear(); }},
        {"rides again",
         [](Config& c) {
             c.Activities = {activity("a"), activity("b")};
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(store->Update(c.change), "");
        EXPECT_EQ(testing::ReadFile(path), fromScratch());
    }

    // Saves that fail (a folder where the new file is written first) change nothing of that.
    fs::create_directories(path + ".tmp");
    ASSERT_NE(store->Update([](Config& c) { c.SetActivityStatus("a", StatusUploaded, "R1", ""); }),
              "");
    ASSERT_NE(store->Update([](Config& c) { c.Activities.push_back(activity("c")); }), "");
    fs::remove(path + ".tmp");
    ASSERT_EQ(store->Update([](Config& c) { c.SetActivityStatus("b", StatusFailed, "", "x"); }),
              "");
    EXPECT_EQ(testing::ReadFile(path), fromScratch());
    EXPECT_EQ(store->Current()->ActivityByID("a")->RemoteID, "R1");
}

// A save copies unchanged activities from the file the last save wrote, never from a file
// someone else put there since, even one of the same size and time.
TEST_F(StoreTest, ASaveNeverCopiesFromAFileWrittenByAnotherHand) {
    const struct {
        const char* name;
        std::function<void(const std::string& altered)> write;
    } hands[] = {
        {"written in place",
         [&](const std::string& altered) {
             std::ofstream(path, std::ios::binary | std::ios::in) << altered;
         }},
        {"replaced by a file of the same size and time",
         [&](const std::string& altered) {
             const auto time = fs::last_write_time(path);
             testing::WriteFile(path + ".other", altered);
             fs::last_write_time(path + ".other", time);
             fs::rename(path + ".other", path);
         }},
    };
    for (const auto& hand : hands) {
        SCOPED_TRACE(hand.name);
        fs::remove(path);
        auto store = load();
        store->Update([](Config& cfg) {
            for (int i = 0; i < 3; ++i)
                cfg.Activities.push_back(activity("ride-" + std::to_string(i)));
        });
        std::string altered = testing::ReadFile(path);
        for (auto at = altered.find("ride-1"); at != std::string::npos;
             at = altered.find("ride-1", at))
            altered.replace(at, 6, "ride-X");
        hand.write(altered);
        ASSERT_EQ(testing::ReadFile(path), altered);
        ASSERT_EQ(
            store->Update([](Config& c) { c.SetActivityStatus("ride-2", StatusFailed, "", "x"); }),
            "");
        EXPECT_EQ(testing::ReadFile(path), EncodeConfig(*store->Current(), *sealer).value);
    }
}

TEST_F(StoreTest, WithoutAFileLoadsEmptyAndTheFirstSaveCreatesFolderAndFile) {
    auto store = load();
    EXPECT_EQ(store->Snapshot(), Config{});
    EXPECT_FALSE(fs::exists(path));

    store->Update([](Config&) {});
    EXPECT_EQ(testing::ReadFile(path), golden("fresh.json"));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    // Owner-only permissions on the new folder and the file.
    EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StoreTest, UnreadableOrUnparsableFilesLoadEmpty) {
    fs::create_directories(path);  // the path is a folder
    EXPECT_EQ(load()->Snapshot(), Config{});
    fs::remove(path);
    for (const char* content : {"", " \n", "null"}) {
        testing::WriteFile(path, content);
        EXPECT_EQ(load()->Snapshot(), Config{}) << content;
        EXPECT_FALSE(fs::exists(path + ".unreadable")) << content;
    }
    // Content that is not a configuration is kept aside before a save can overwrite it.
    // (A byte-order mark is not part of the text, so after one the rest must still parse.)
    for (const char* content : {"\xEF\xBB\xBF[1,2]", "\xEF\xBB\xBF\xEF\xBB\xBF{\"token\":\"t\"}",
                                "[1,2]", "{\"email\":"}) {
        testing::WriteFile(path, content);
        auto store = load();
        EXPECT_EQ(store->Snapshot(), Config{}) << content;
        store->Update([](Config&) {});
        EXPECT_EQ(testing::ReadFile(path + ".unreadable"), content);
    }
}

TEST_F(StoreTest, LoadsWhatWasSaved) {
    testing::WriteFile(path, golden("activities.json"));
    auto store = load();
    const Config cfg = store->Snapshot();
    EXPECT_EQ(cfg.Token, "secret-token");
    ASSERT_EQ(cfg.Activities.size(), 3u);
    EXPECT_EQ(store->Save(), "");
    EXPECT_EQ(testing::ReadFile(path), golden("activities.json"));
}

TEST_F(StoreTest, AByteOrderMarkAtTheStartIsNotPartOfTheFile) {
    // Notepad on Windows writes one when the rider saves the file by hand.
    testing::WriteFile(path, "\xEF\xBB\xBF" + golden("activities.json"));
    auto store = load();
    const Config cfg = store->Snapshot();
    EXPECT_EQ(cfg.Token, "secret-token");
    EXPECT_EQ(cfg.Activities.size(), 3u);
    EXPECT_FALSE(fs::exists(path + ".unreadable"));
    // The next save writes plain UTF-8, otherwise the same file.
    EXPECT_EQ(store->Save(), "");
    EXPECT_EQ(testing::ReadFile(path), golden("activities.json"));
}

// A snapshot is the caller's own; the shared current configuration is never changed, only
// replaced by the next Update.
TEST_F(StoreTest, SnapshotIsAPrivateCopyAndTheCurrentConfigurationNeverChanges) {
    auto store = load();
    addActivity(*store, "a");
    Config before = store->Snapshot();
    const std::shared_ptr<const Config> shared = store->Current();
    EXPECT_EQ(store->Current(), shared);  // handed out again, not copied

    store->Update([](Config& cfg) {
        cfg.Email = "new@example.com";
        cfg.Activities[0].Status = StatusUploaded;
        cfg.Activities.push_back(activity("b"));
    });
    EXPECT_EQ(before.Email, "");
    ASSERT_EQ(before.Activities.size(), 1u);
    EXPECT_EQ(before.Activities[0].Status, StatusPending);

    EXPECT_EQ(*shared, before);
    EXPECT_NE(store->Current(), shared);

    before.Activities.clear();
    before.Email = "changed";
    const Config now = store->Snapshot();
    EXPECT_EQ(now.Email, "new@example.com");
    EXPECT_EQ(now.Activities.size(), 2u);
    EXPECT_EQ(*store->Current(), now);
}

TEST_F(StoreTest, EveryUpdateSavesAndNotifiesAfterReleasingTheLock) {
    auto store = load();
    int calls = 0;
    std::thread::id callbackThread;
    Config seenByCallback;
    store->SetOnChange([&] {
        ++calls;
        callbackThread = std::this_thread::get_id();
        seenByCallback = store->Snapshot();  // would wait forever if the lock were still held
    });

    store->Update([](Config& cfg) { cfg.Email = "a"; });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(callbackThread, std::this_thread::get_id());
    EXPECT_EQ(seenByCallback.Email, "a");

    // A mutation that changes nothing, or names an unknown activity, still saves and notifies.
    fs::remove(path);
    store->Update([](Config& cfg) { cfg.SetActivityStatus("missing", StatusUploaded, "1", ""); });
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(fs::exists(path));

    int replaced = 0;
    store->SetOnChange([&] { ++replaced; });
    store->Update([](Config&) {});
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(replaced, 1);

    store->SetOnChange(nullptr);
    store->Update([](Config&) {});
    EXPECT_EQ(replaced, 1);
}

// Apply publishes a change at once and writes nothing; Persist writes it and notifies, as
// Update would have. Changes applied together are written by the first Persist; the others
// find them on disk already.
TEST_F(StoreTest, ApplyPublishesAndPersistWritesAndNotifies) {
    auto store = load();
    store->Update([](Config& cfg) { cfg.Email = "a"; });
    int calls = 0;
    store->SetOnChange([&] { ++calls; });

    const std::uint64_t first = store->Apply([](Config& cfg) { cfg.Email = "b"; });
    const std::uint64_t second = store->Apply([](Config& cfg) { cfg.TPUserID = "222"; });
    EXPECT_EQ(store->Current()->Email, "b");
    EXPECT_EQ(store->Current()->TPUserID, "222");
    EXPECT_EQ(load()->Snapshot().Email, "a");
    EXPECT_EQ(calls, 0);

    EXPECT_EQ(store->Persist(first), "");
    EXPECT_EQ(calls, 1);
    const Config onDisk = load()->Snapshot();
    EXPECT_EQ(onDisk.Email, "b");
    EXPECT_EQ(onDisk.TPUserID, "222");
    fs::remove(path);
    EXPECT_EQ(store->Persist(second), "");  // written already: not again
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(fs::exists(path));
}

// Tests may run as root, where permission bits stop nothing: the save is made to fail by
// putting a regular file where the state file's folder should be.
TEST_F(StoreTest, FailedSaveKeepsTheChangeAndIsReportedByUpdateAndSave) {
    const std::string blocked = (dir / "blocked" / "config.json").string();
    testing::WriteFile(dir / "blocked", "a file, not a folder");
    auto store = Store::Load(blocked, sealer);
    int calls = 0;
    store->SetOnChange([&] { ++calls; });

    const std::string updateErr =
        store->Update([](Config& cfg) { cfg.Email = "kept@example.com"; });
    EXPECT_NE(updateErr.find("not a directory"), std::string::npos) << updateErr;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(store->Snapshot().Email, "kept@example.com");
    const std::string err = store->Save();
    EXPECT_NE(err.find("not a directory"), std::string::npos) << err;

    // Once the folder can be made, the next save writes the whole configuration.
    fs::remove(dir / "blocked");
    EXPECT_EQ(store->Update([](Config&) {}), "");
    EXPECT_EQ(Store::Load(blocked, sealer)->Snapshot().Email, "kept@example.com");
}

TEST_F(StoreTest, FailedEncodingLeavesThePreviousFileWhole) {
    auto store = load();
    store->Update([](Config& cfg) { cfg.Email = "saved"; });
    const std::string before = testing::ReadFile(path);

    store->Update([](Config& cfg) {
        cfg.Email = "not saved";
        cfg.LatestUploaded = Instant::FromUnix(253402300800);  // year 10000
    });
    EXPECT_NE(store->Save().find("year"), std::string::npos);
    EXPECT_EQ(testing::ReadFile(path), before);
    EXPECT_EQ(store->Snapshot().Email, "not saved");
}

TEST_F(StoreTest, StaleTemporaryFileIsOverwritten) {
    testing::WriteFile(path + ".tmp", std::string(100000, 'x'));
    auto store = load();
    EXPECT_EQ(store->Save(), "");
    EXPECT_EQ(testing::ReadFile(path), golden("fresh.json"));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST_F(StoreTest, TokenIsSealedUnderTheUsersKeyAndClearTextIsResealed) {
    auto keyed = platform::KeyFileSealer((dir / "keys" / "token.key").string());
    testing::WriteFile(path, R"({"email":"a@example.com","token":"clear-token"})");

    auto store = Store::Load(path, keyed);
    EXPECT_EQ(store->Snapshot().Token, "clear-token");  // read as signed in
    ASSERT_EQ(store->Save(), "");
    const std::string file = testing::ReadFile(path);
    EXPECT_EQ(file.find("clear-token"), std::string::npos);

    // The value in the file is Base64 of bytes that unseal under the key.
    const auto start = file.find("\"token\": \"") + 10;
    const auto sealed = Base64Decode(file.substr(start, file.find('"', start) - start));
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(keyed->Unseal(*sealed).value, "clear-token");
    EXPECT_EQ(Store::Load(path, keyed)->Snapshot().Token, "clear-token");
}

// A sealed token that does not open here (the key file gone, another computer, a keyring
// locked at this start) is no token: the rider signs in again, nothing else is lost, and the
// sealed text is written back unchanged until a new sign-in replaces it.
TEST_F(StoreTest, SealedTokenThatDoesNotOpenIsNoToken) {
    auto keyed = platform::KeyFileSealer((dir / "keys" / "token.key").string());
    auto signedIn = Store::Load(path, keyed);
    signedIn->Update([](Config& cfg) {
        cfg.Email = "a@example.com";
        cfg.Token = "bearer-token";
        cfg.Activities.push_back(activity("ride"));
    });
    EXPECT_TRUE(signedIn->Notes().unreadable.empty());
    EXPECT_FALSE(Store::Load(path, keyed)->Notes().tokenLost);

    auto other = platform::KeyFileSealer((dir / "other.key").string());
    auto store = Store::Load(path, other);
    const Config seen = store->Snapshot();
    EXPECT_EQ(seen.Token, "");
    EXPECT_TRUE(store->Notes().tokenLost);
    EXPECT_EQ(seen.Email, "a@example.com");
    ASSERT_EQ(seen.Activities.size(), 1u);
    store->Update([](Config& cfg) { cfg.TPUserID = "42"; });
    EXPECT_EQ(Store::Load(path, keyed)->Snapshot().Token, "bearer-token");  // the key is back

    // A new sign-in replaces it for good; signing out then leaves no token at all.
    store->Update([](Config& cfg) { cfg.Token = "second-token"; });
    EXPECT_EQ(Store::Load(path, other)->Snapshot().Token, "second-token");
    store->Update([](Config& cfg) { cfg.Token.clear(); });
    EXPECT_EQ(Store::Load(path, keyed)->Snapshot().Token, "");
    EXPECT_FALSE(Store::Load(path, keyed)->Notes().tokenLost);
}

// A token holding control characters (here a carriage return and a line feed that would
// start a request header of its own) is dropped on reading, sealed or in the clear.
TEST_F(StoreTest, TokenWithControlCharactersIsNoToken) {
    // As the file holds them: JSON escapes of a carriage return, a line feed and a NUL.
    for (const std::string token : {R"(t\r\nX-Injected: 1)", R"(a\u0000b)"}) {
        testing::WriteFile(path, R"({"email":"a@example.com","token":")" + token + R"("})");
        auto store = load();
        EXPECT_EQ(store->Snapshot().Token, "") << token;
        EXPECT_TRUE(store->Notes().tokenLost) << token;
        EXPECT_EQ(store->Snapshot().Email, "a@example.com");
    }
    auto clear = load();
    clear->Update([](Config& cfg) { cfg.Token = "t\nX-Injected: 1"; });
    EXPECT_EQ(load()->Snapshot().Token, "");
}

// Ways a state file can be there and yet not readable, including as root (a test run by root
// reads files whatever their permission bits).
struct Unreadable {
    const char* name;
    void (*make)(const fs::path& path);
    bool needsNonRoot = false;
};
const Unreadable kUnreadable[] = {
    {"link that loops", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
    {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"no read permission",
     [](const fs::path& p) {
         testing::WriteFile(p, R"({"email":"kept@example.com"})");
         fs::permissions(p, fs::perms::none);
     },
     true},
};

// What stands at `p`, as a text to compare before and after.
std::string describe(const fs::path& p) {
    const auto st = fs::symlink_status(p);
    if (fs::is_symlink(st))
        return "link to " + fs::read_symlink(p).string();
    if (fs::is_fifo(st))
        return "pipe";
    if (fs::is_regular_file(st))
        return "file of " + std::to_string(fs::file_size(p)) + " bytes";
    return "nothing";
}

// A state file that exists but cannot be read is never written over: it is moved aside as
// config.json.unreadable and the store starts empty (so the program keeps recording and
// uploading rides, and the first pass's watermark keeps old rides from being sent again).
class UnreadableStateFile : public StoreTest, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableStateFile, IsMovedAsideAndNeverWrittenOver) {
    const Unreadable& c = GetParam();
    if (c.needsNonRoot && ::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    fs::create_directories(fs::path(path).parent_path());
    c.make(path);
    const std::string before = describe(path);

    auto store = load();
    EXPECT_EQ(store->Snapshot(), Config{});
    EXPECT_NE(store->Notes().unreadable, "");
    EXPECT_EQ(store->Notes().keptAs, path + ".unreadable");
    EXPECT_EQ(store->Notes().notMoved, "");
    EXPECT_EQ(describe(path + ".unreadable"), before);

    store->Update([](Config& cfg) { cfg.Email = "new@example.com"; });
    EXPECT_EQ(load()->Snapshot().Email, "new@example.com");
    EXPECT_EQ(describe(path + ".unreadable"), before);
}

INSTANTIATE_TEST_SUITE_P(Ways, UnreadableStateFile, ::testing::ValuesIn(kUnreadable),
                         testing::ByCaseName());

// When the unreadable file cannot be moved aside (here a folder holds the name it would take),
// no save writes over it: every save fails, saying why, and tries the move again first.
TEST_F(StoreTest, UnreadableStateFileThatCannotBeMovedIsNotSavedOver) {
    fs::create_directories(fs::path(path).parent_path());
    fs::create_symlink("config.json", path);  // reading it loops
    fs::create_directories(path + ".unreadable/inside");

    auto store = load();
    EXPECT_NE(store->Notes().unreadable, "");
    EXPECT_NE(store->Notes().notMoved, "");
    store->Update([](Config& cfg) { cfg.Email = "new@example.com"; });
    const std::string err = store->Save();
    EXPECT_NE(err.find("cannot be read and is not written over"), std::string::npos) << err;
    EXPECT_EQ(describe(path), "link to config.json");
    EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".tmp")));

    fs::remove_all(path + ".unreadable");
    EXPECT_EQ(store->Save(), "");
    EXPECT_EQ(describe(path + ".unreadable"), "link to config.json");
    EXPECT_EQ(load()->Snapshot().Email, "new@example.com");
}

// The save watcher hears of each run of failures once, with the first error, and of the
// save that ends it; a watcher installed during a run is told at once.
TEST_F(StoreTest, SaveWatcherIsToldWhenSavesStartAndStopFailing) {
    auto store = load();
    store->Update([](Config& cfg) { cfg.Email = "saved"; });
    std::vector<std::string> told;
    store->SetOnSaveProblem([&](const std::string& error) { told.push_back(error); });
    EXPECT_TRUE(told.empty());

    // The folder is replaced by a file: nothing can be saved into it.
    const fs::path folder = fs::path(path).parent_path();
    fs::rename(folder, dir / "away");
    testing::WriteFile(folder, "a file, not a folder");
    for (const char* email : {"one", "two", "three"})
        store->Update([&](Config& cfg) { cfg.Email = email; });
    EXPECT_NE(store->Save(), "");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("not a directory"), std::string::npos) << told[0];
    EXPECT_EQ(store->Snapshot().Email, "three");  // kept in memory

    std::vector<std::string> late;
    store->SetOnSaveProblem([&](const std::string& error) { late.push_back(error); });
    EXPECT_EQ(late, told);

    fs::remove(folder);
    fs::rename(dir / "away", folder);
    EXPECT_EQ(store->Save(), "");
    ASSERT_EQ(late.size(), 2u);
    EXPECT_EQ(late[1], "");
    EXPECT_EQ(load()->Snapshot().Email, "three");
    store->Update([](Config&) {});
    EXPECT_EQ(late.size(), 2u);

    // A save that fails at the rename leaves no partial temporary file behind.
    fs::remove(path);
    fs::create_directories(fs::path(path) / "inside");
    EXPECT_NE(store->Save().find("rename"), std::string::npos);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_EQ(late.size(), 3u);
}

// Another account, for files given away; nothing when this process cannot give files away.
std::optional<uid_t> otherAccount() {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr)
        return std::nullopt;
    return nobody->pw_uid;
}

// A state file or folder that another account owns or may write is not read, not written
// over, not moved, and every save fails saying why: another account could have put a sign-in
// of its own there. Real folders, real modes, real owners.
struct Untrusted {
    const char* name;
    bool withFile;
    void (*spoil)(const fs::path& folder, const fs::path& file, uid_t other);
    bool needsOtherAccount;
    const char* told;  // how the rider is told, after the path
};
const Untrusted kUntrusted[] = {
    {"folder writable by everyone", true,
     [](const fs::path& d, const fs::path&, uid_t) { ::chmod(d.c_str(), 0777); }, false,
     "can be written by other accounts (mode 0777)"},
    {"folder writable by the group, no file yet", false,
     [](const fs::path& d, const fs::path&, uid_t) { ::chmod(d.c_str(), 0770); }, false,
     "can be written by other accounts (mode 0770)"},
    {"file writable by everyone", true,
     [](const fs::path&, const fs::path& f, uid_t) { ::chmod(f.c_str(), 0666); }, false,
     "can be written by other accounts (mode 0666)"},
    {"file of another account", true,
     [](const fs::path&, const fs::path& f, uid_t other) {
         ASSERT_EQ(::chown(f.c_str(), other, static_cast<gid_t>(-1)), 0);
     },
     true, "belongs to another account (nobody)"},
    {"folder of another account", true,
     [](const fs::path& d, const fs::path&, uid_t other) {
         ASSERT_EQ(::chown(d.c_str(), other, static_cast<gid_t>(-1)), 0);
     },
     true, "belongs to another account (nobody)"},
    {"link of another account to the rider's own file", true,
     [](const fs::path& d, const fs::path& f, uid_t other) {
         fs::rename(f, d / "real.json");
         fs::create_symlink("real.json", f);
         ASSERT_EQ(::lchown(f.c_str(), other, static_cast<gid_t>(-1)), 0);
     },
     true, "is a link that belongs to another account (nobody)"},
};

class UntrustedStateFile : public StoreTest, public ::testing::WithParamInterface<Untrusted> {};

TEST_P(UntrustedStateFile, IsNeitherReadNorWritten) {
    const Untrusted& c = GetParam();
    const fs::path folder = fs::path(path).parent_path();
    const auto other = otherAccount();
    if (c.needsOtherAccount && !other)
        GTEST_SKIP() << "only root can give a file to another account";
    fs::remove_all(folder);
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    if (c.withFile) {
        testing::WriteFile(path, R"({"email":"planted@example.com","token":"theirs"})");
        ::chmod(path.c_str(), 0600);
    }
    c.spoil(folder, path, other.value_or(0));
    const std::string before = c.withFile ? testing::ReadFile(path) : "";

    auto store = load();
    const std::string& told = store->Notes().untrusted;
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    EXPECT_EQ(store->Snapshot(), Config{});
    const std::string err = store->Update([](Config& cfg) { cfg.Email = "mine@example.com"; });
    EXPECT_NE(err.find("not written while it is not trusted: " + told), std::string::npos) << err;
    EXPECT_NE(store->Save(), "");
    EXPECT_EQ(testing::ReadFile(path), before);
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), c.withFile);
    EXPECT_FALSE(fs::exists(path + ".unreadable"));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_EQ(store->Notes().unreadable, "");
}

INSTANTIATE_TEST_SUITE_P(Ways, UntrustedStateFile, ::testing::ValuesIn(kUntrusted),
                         testing::ByCaseName());

// Mended (the rider's own, writable by the rider alone, and a folder others may read), a
// state file is read again.
TEST_F(StoreTest, AStateFileMendedByTheRiderIsReadAgain) {
    const fs::path folder = fs::path(path).parent_path();
    fs::remove_all(folder);
    testing::WriteFile(path, R"({"email":"mine@example.com"})");
    ::chmod(folder.c_str(), 0755);
    ::chmod(path.c_str(), 0644);
    auto store = load();
    EXPECT_EQ(store->Notes().untrusted, "");
    EXPECT_EQ(store->Snapshot().Email, "mine@example.com");
    EXPECT_EQ(store->Update([](Config&) {}), "");
}

std::uint64_t bytesReadByThisProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return 0;
}

// A state file past the bound (here 1 GiB, sparse, so it costs no disk) is set aside as an
// unreadable one without being read: the reading costs no memory worth the name. A file at
// the bound is still read.
TEST_F(StoreTest, StateFileLargerThanTheBoundIsSetAsideUnread) {
    const auto sparse = [](const std::string& p, std::uintmax_t size) {
        fs::create_directories(fs::path(p).parent_path());
        testing::WriteFile(p, "");
        fs::resize_file(p, size);
    };
    const std::uintmax_t huge = std::uintmax_t{1} << 30;
    sparse(path, huge);
    const std::uint64_t readBefore = bytesReadByThisProcess();
    auto store = load();
    EXPECT_LT(bytesReadByThisProcess() - readBefore, std::uint64_t{1} << 20);
    EXPECT_NE(store->Notes().unreadable.find("larger than 64 MiB"), std::string::npos)
        << store->Notes().unreadable;
    EXPECT_EQ(store->Notes().keptAs, path + ".unreadable");
    EXPECT_EQ(store->Snapshot(), Config{});
    EXPECT_EQ(fs::file_size(path + ".unreadable"), huge);
    EXPECT_EQ(store->Update([](Config& cfg) { cfg.Email = "new@example.com"; }), "");
    EXPECT_EQ(load()->Snapshot().Email, "new@example.com");

    // At the bound the file is read (and holds no state file); one byte more is too large.
    for (const std::uintmax_t size : {std::uintmax_t{kMaxStateFileBytes}, kMaxStateFileBytes + 1}) {
        fs::remove(path + ".unreadable");
        sparse(path, size);
        const std::string why = load()->Notes().unreadable;
        EXPECT_EQ(why, size > kMaxStateFileBytes
                           ? "it is larger than 64 MiB, more than any state file holds"
                           : "it does not hold a state file");
    }

    // The peak memory of a process that loads a huge file stays far below the file's size
    // (256 MiB, a quarter of it).
    sparse(path, huge);
    expectSetAsideWithLittleMemory();
}

// A small file can hold what no state file does: a million and one empty activities (3 MB),
// or values nested deeper than the format's. Each is set aside, saying why, before anything
// is decoded, so loading it costs little memory; a hundred thousand activities still load.
TEST_F(StoreTest, AFileBeyondTheFormatsLimitsIsSetAsideUndecoded) {
    const auto activities = [](std::size_t n) {
        std::string text = R"({"email":"a@example.com","activities":[)";
        for (std::size_t i = 0; i < n; ++i)
            text += i == 0 ? "{}" : ",{}";
        return text + "]}";
    };
    struct {
        std::string content;
        std::string why;  // empty: it loads
    } cases[] = {
        {activities(kMaxActivities + 1), "it holds more than 1000000 activities"},
        {R"({"activities":[{"external_id":["deeper"]}]})", "it is nested deeper than a state file"},
        {R"({"email":"a@example.com","later":[[1]]})", ""},
        {activities(100'000), ""},
    };
    for (const auto& c : cases) {
        fs::remove(path + ".unreadable");
        testing::WriteFile(path, c.content);
        auto store = load();
        EXPECT_EQ(store->Notes().unreadable, c.why) << c.content.substr(0, 60);
        EXPECT_EQ(fs::exists(path + ".unreadable"), !c.why.empty());
        EXPECT_EQ(store->Snapshot().Email.empty(), !c.why.empty());
    }
    EXPECT_EQ(load()->Snapshot().Activities.size(), 100'000u);

    // The peak memory of a process that loads the million and one stays low.
    testing::WriteFile(path, activities(kMaxActivities + 1));
    expectSetAsideWithLittleMemory();
}

// The program never writes a file it would set aside at its next start: a save past the size
// bound (an answer's 4 MB texts, say) is refused with the reason, and the file on disk stays.
TEST_F(StoreTest, ASaveLargerThanTheLoadBoundIsRefusedAndTheFileKept) {
    auto store = load();
    ASSERT_EQ(store->Update([](Config& cfg) { cfg.Email = "kept@example.com"; }), "");
    const std::string before = testing::ReadFile(path);
    const std::string error = store->Update([](Config& cfg) {
        for (int i = 0; i < 18; ++i) {
            cfg.Activities.push_back(activity("ride" + std::to_string(i)));
            cfg.Activities.back().Error = std::string(4'000'000, 'x');
        }
    });
    EXPECT_NE(error.find("the state file is not written: "), std::string::npos) << error;
    EXPECT_NE(error.find("more than it can read back (64 MiB)"), std::string::npos) << error;
    EXPECT_EQ(testing::ReadFile(path), before);
    EXPECT_EQ(load()->Snapshot().Email, "kept@example.com");
}

TEST(ConfigTest, LookupsAndStatusChangesActOnTheFirstMatch) {
    Config cfg;
    cfg.Activities = {activity("a"), activity("dup"), activity("b"), activity("dup")};
    cfg.Activities[1].FilePath = "first";
    cfg.Activities[3].FilePath = "second";
    const Instant earlier = Instant::FromUnix(1600000000);
    cfg.Activities[1].UploadedAt = earlier;

    EXPECT_EQ(cfg.ActivityByID("dup")->FilePath, "first");
    EXPECT_FALSE(cfg.ActivityByID("none").has_value());
    EXPECT_EQ(cfg.ActivitiesByID().at("dup").FilePath, "second");
    EXPECT_EQ(cfg.ActivitiesByID().size(), 3u);

    cfg.SetActivityStatus("dup", StatusFailed, "", "upload failed: boom");
    EXPECT_EQ(cfg.Activities[1].Status, StatusFailed);
    EXPECT_EQ(cfg.Activities[1].Error, "upload failed: boom");
    EXPECT_TRUE(cfg.Activities[1].UploadedAt.Identical(earlier));  // kept on failure
    EXPECT_EQ(cfg.Activities[3].Status, StatusPending);

    const Instant before = Instant::Now();
    cfg.SetActivityStatus("dup", StatusUploaded, "r-1", "");
    EXPECT_EQ(cfg.Activities[1].RemoteID, "r-1");
    EXPECT_EQ(cfg.Activities[1].Error, "");  // cleared
    EXPECT_GE(cfg.Activities[1].UploadedAt, before);
    EXPECT_EQ(cfg.Activities[1].UploadedAt.OffsetSeconds(), Instant::Now().OffsetSeconds());

    cfg.SetActivityStatus("dup", StatusFailed, "", "again");
    EXPECT_EQ(cfg.Activities[1].RemoteID, "");  // whatever the caller passes

    cfg.SetRemoteID("dup", "r-2");
    EXPECT_EQ(cfg.Activities[1].RemoteID, "r-2");
    EXPECT_EQ(cfg.Activities[1].Status, StatusFailed);
    EXPECT_EQ(cfg.Activities[3].RemoteID, "");

    const Config unchanged = cfg;
    cfg.SetActivityStatus("none", StatusUploaded, "x", "");
    cfg.SetRemoteID("none", "x");
    EXPECT_EQ(cfg, unchanged);
}

}  // namespace
}  // namespace zorvelin::state
