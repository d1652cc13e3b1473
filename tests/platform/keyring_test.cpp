// The program's side of the keyring's helper: only a whole answer of a helper that ended well
// counts as a key; anything else, a helper that does not answer in time included, is no
// keyring (and the key file is used).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "case_name.hpp"
#include "child_process.hpp"
#include "platform/keyring_linux.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"
#include "wait.hpp"

namespace zorvelin::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Helper {
    const char* name;
    const char* script;  // the helper's shell script; empty: no helper there
    bool executable;
    std::optional<std::string> find, findOrCreate;  // its answers, as AskKeyring gives them
};

const Helper kHelpers[] = {
    {"answers", "printf 'key for %s\\n' \"$1\"", true, "key for find", "key for find-or-create"},
    {"answers without a newline", "printf abc", true, "abc", "abc"},
    {"has no key", "exit 1", true, std::nullopt, std::nullopt},
    {"answers and fails", "echo key; exit 1", true, std::nullopt, std::nullopt},
    {"sends too much", "head -c 4096 /dev/zero | tr '\\0' k", true, std::nullopt, std::nullopt},
    {"is killed", "echo key; kill -9 $$", true, std::nullopt, std::nullopt},
    {"never answers", "exec sleep 30", true, std::nullopt, std::nullopt},
    {"is not executable", "echo key", false, std::nullopt, std::nullopt},
    {"is missing", "", false, std::nullopt, std::nullopt},
};

class KeyringHelperTest : public ::testing::TestWithParam<Helper> {};

TEST_P(KeyringHelperTest, OnlyAWholeAnswerIsAKey) {
    const Helper& h = GetParam();
    testing::TempDir dir;
    const fs::path helper = dir / "zorvelin-keyring";
    if (*h.script != '\0') {
        testing::WriteFile(helper, std::string("#!/bin/sh\n") + h.script + "\n");
        if (h.executable)
            fs::permissions(helper, fs::perms::owner_all);
    }
    // A helper that never answers is stopped when the time is up, not waited for.
    EXPECT_EQ(AskKeyring(helper.string(), false, 500ms), h.find);
    EXPECT_EQ(AskKeyring(helper.string(), true, 500ms), h.findOrCreate);
}

INSTANTIATE_TEST_SUITE_P(Ways, KeyringHelperTest, ::testing::ValuesIn(kHelpers),
                         testing::ByCaseName());

// The real helper, with no session bus for a keyring to answer on: no key, at once.
TEST(KeyringHelper, WithoutAKeyringGivesNoKey) {
    testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    EXPECT_EQ(AskKeyring(ZORVELIN_KEYRING_HELPER, false, 10s), std::nullopt);
    EXPECT_EQ(AskKeyring(ZORVELIN_KEYRING_HELPER, true, 10s), std::nullopt);
}

// A private session bus in `dir` with the stand-in keyring on it (tests/platform/
// fake_secret_service.py), the test's own process pointed at it; both end with the object.
class FakeKeyring {
  public:
    FakeKeyring(const testing::TempDir& dir, bool locked)
        : address_("unix:path=" + (dir / "bus").string()),
          bus_env_("DBUS_SESSION_BUS_ADDRESS", address_) {
        testing::WriteFile(dir / "bus.conf", R"(<busconfig>
  <type>session</type>
  <listen>)" + address_ + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        bus_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork", "--nosyslog",
                                              "--config-file=" + (dir / "bus.conf").string()});
        if (!bus_->started() || !testing::WaitFor([&] { return fs::exists(dir / "bus"); }, 10s))
            return;
        std::vector<std::string> args = {"/usr/bin/python3", ZORVELIN_FAKE_SECRET_SERVICE,
                                         (dir / "ready").string()};
        if (locked)
            args.emplace_back("locked");
        service_.emplace(args);
        ready_ =
            service_->started() && testing::WaitFor([&] { return fs::exists(dir / "ready"); }, 10s);
    }

    bool ready() const { return ready_; }

  private:
    std::string address_;
    testing::ScopedEnv bus_env_;
    // The service ends before its bus: members end in the reverse of this order.
    std::optional<testing::ChildProcess> bus_;
    std::optional<testing::ChildProcess> service_;
    bool ready_ = false;
};

// The real helper against a keyring: a key is made and stored only when asked to and none is
// there, and the same key comes back every time after; a locked keyring gives none and keeps
// none (it would ask the user for a password).
TEST(KeyringHelper, FindsTheKeyItStoredAndNoneInALockedKeyring) {
    {
        testing::TempDir dir;
        FakeKeyring keyring(dir, /*locked=*/false);
        ASSERT_TRUE(keyring.ready()) << "the stand-in keyring did not start (scripts/bootstrap)";
        EXPECT_EQ(AskKeyring(ZORVELIN_KEYRING_HELPER, false, 10s), std::nullopt);
        const auto made = AskKeyring(ZORVELIN_KEYRING_HELPER, true, 10s);
        ASSERT_TRUE(made.has_value());
        EXPECT_EQ(made->size(), 44u);  // 32 bytes in Base64
        EXPECT_EQ(AskKeyring(ZORVELIN_KEYRING_HELPER, false, 10s), made);
        EXPECT_EQ(AskKeyring(ZORVELIN_KEYRING_HELPER, true, 10s), made);
    }
    {
        testing::TempDir dir;
        FakeKeyring keyring(dir, /*locked=*/true);
        ASSERT_TRUE(keyring.ready()) << "the stand-in keyring did not start (scripts/bootstrap)";
        EXPECT_EQ(AskKeyring(ZORVELIN_KEYRING_HELPER, true, 10s), std::nullopt);
        EXPECT_EQ(AskKeyring(ZORVELIN_KEYRING_HELPER, false, 10s), std::nullopt);
    }
}

// The helper the program asks is the one beside it.
TEST(KeyringHelper, IsBesideTheProgram) {
    EXPECT_EQ(fs::path(KeyringHelper()),
              fs::canonical("/proc/self/exe").parent_path() / "zorvelin-keyring");
}

}  // namespace
}  // namespace zorvelin::platform
