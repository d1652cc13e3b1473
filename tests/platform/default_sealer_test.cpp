#include <gtest/gtest.h>

#include "platform/seal.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace zorvelin::platform {
namespace {

namespace fs = std::filesystem;

// With no session bus there is no keyring to answer: the key goes to a private file under
// the user's data folder, never the configuration folder.
TEST(DefaultSealerTest, FallsBackToAKeyFileInTheDataFolderWithoutAKeyring) {
    testing::TempDir dir;
    testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    testing::ScopedEnv display("DISPLAY", std::nullopt);
    testing::ScopedEnv home("HOME", dir.str());
    testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    testing::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());

    auto sealer = DefaultSealer();
    EXPECT_EQ(sealer, DefaultSealer());
    auto sealed = sealer->Seal("bearer-token");
    ASSERT_TRUE(sealed.ok()) << sealed.error;
    EXPECT_EQ(sealer->Unseal(sealed.value).value, "bearer-token");

    const fs::path keyPath = dir / "data" / "zorvelin" / "token.key";
    ASSERT_TRUE(fs::exists(keyPath));
    EXPECT_EQ(fs::status(keyPath).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(dir / "config"));
    EXPECT_EQ(KeyFileSealer(keyPath.string())->Unseal(sealed.value).value, "bearer-token");
}

}  // namespace
}  // namespace zorvelin::platform
