// The program's side of the keyring's helper: only a whole answer of a helper that ended well
// counts as a key; anything else, a helper that does not answer in time included, is no
// keyring (and the key file is used).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "case_name.hpp"
#include "platform/keyring_linux.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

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

// The helper the program asks is the one beside it.
TEST(KeyringHelper, IsBesideTheProgram) {
    EXPECT_EQ(fs::path(KeyringHelper()),
              fs::canonical("/proc/self/exe").parent_path() / "zorvelin-keyring");
}

}  // namespace
}  // namespace zorvelin::platform
