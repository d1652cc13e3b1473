#include <gtest/gtest.h>

#include "platform/seal.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace zorvelin::platform {
namespace {

namespace fs = std::filesystem;

// Without a keyring, a key file in the data folder that other users can read is removed and
// a new private one made; the sealer tells why the saved sign-in no longer opens.
TEST(DefaultSealerTest, AKeyFileOthersCanReadIsNotUsed) {
    testing::TempDir dir;
    testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    testing::ScopedEnv display("DISPLAY", std::nullopt);
    testing::ScopedEnv home("HOME", dir.str());
    testing::ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
    const fs::path keyPath = dir / "data" / "zorvelin" / "token.key";
    const auto sealed = KeyFileSealer(keyPath.string())->Seal("bearer-token");
    ASSERT_TRUE(sealed.ok()) << sealed.error;
    fs::permissions(keyPath, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);

    auto sealer = DefaultSealer();
    EXPECT_FALSE(sealer->Unseal(sealed.value).ok());
    EXPECT_NE(sealer->Notice().find("could be read by other users"), std::string::npos)
        << sealer->Notice();
    EXPECT_EQ(sealer->Unseal(sealer->Seal("new").value).value, "new");
    EXPECT_EQ(fs::status(keyPath).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(KeyFileSealer(keyPath.string())->Unseal(sealer->Seal("x").value).value, "x");
}

}  // namespace
}  // namespace zorvelin::platform
