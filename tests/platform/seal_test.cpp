/*
 * Exercises the sealer that seals a text under a key kept in a private file. Seal and Unseal are
 * driven through several sealers on one path or on different ones, since the key file is what ties
 * them together: a sealer on the same file must open what another sealed, and one with another key
 * must not. The tests also damage the key file or loosen its permissions before a fresh sealer
 * uses it, then look at what stands on disk.
 */
#include <gtest/gtest.h>

#include "platform/seal.hpp"
#include "temp_dir.hpp"

namespace zorvelin::platform {
namespace {

namespace fs = std::filesystem;

TEST(KeyFileSealerTest, CreatesAPrivateKeyFileAndRoundTrips) {
    testing::TempDir dir;
    const fs::path keyPath = dir / "data" / "zorvelin" / "token.key";
    auto sealer = KeyFileSealer(keyPath.string());
    EXPECT_FALSE(fs::exists(keyPath));  // made on first use

    auto sealed = sealer->Seal("bearer-token");
    ASSERT_TRUE(sealed.ok()) << sealed.error;
    EXPECT_EQ(fs::file_size(keyPath), 32u);
    EXPECT_EQ(fs::status(keyPath).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(keyPath.parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
    EXPECT_EQ(sealed.value.find("bearer-token"), std::string::npos);
    EXPECT_EQ(sealer->Unseal(sealed.value).value, "bearer-token");

    // A fresh nonce each time; a new sealer on the same file opens both.
    auto again = sealer->Seal("bearer-token");
    EXPECT_NE(again.value, sealed.value);
    auto reopened = KeyFileSealer(keyPath.string());
    EXPECT_EQ(reopened->Unseal(again.value).value, "bearer-token");
    EXPECT_EQ(reopened->Unseal(sealer->Seal("").value).value, "");
    for (const auto& entry : fs::directory_iterator(keyPath.parent_path())) {
        EXPECT_EQ(entry.path(), keyPath) << "a leftover temporary key file";
    }
}

TEST(KeyFileSealerTest, UnsealFailsCleanlyForOtherKeysAndDamagedData) {
    testing::TempDir dir;
    auto mine = KeyFileSealer((dir / "mine.key").string());
    auto theirs = KeyFileSealer((dir / "theirs.key").string());
    const std::string sealed = mine->Seal("bearer-token").value;

    std::string flipped = sealed;
    // One changed bit in the last byte must be enough for a refusal, not yield a slightly
    // different text.
    flipped.back() ^= 1;
    const std::string cases[] = {theirs->Seal("bearer-token").value,
                                 flipped,
                                 sealed.substr(0, sealed.size() - 1),
                                 "",
                                 "short",
                                 std::string(40, '\0')};
    // Besides a foreign key and the changed bit, the list has data cut by one byte and bytes that
    // were never sealed. Each must fail with an empty value, so that no partly opened text gets
    // out.
    for (const std::string& bad : cases) {
        auto clear = mine->Unseal(bad);
        EXPECT_FALSE(clear.ok());
        EXPECT_TRUE(clear.value.empty());
    }
}

TEST(KeyFileSealerTest, ReplacesADamagedKeyFileAndReportsAnUnusableOne) {
    testing::TempDir dir;
    // Nine bytes instead of the 32 a key file holds, so the first Seal must replace the file
    // rather than fail.
    testing::WriteFile(dir / "token.key", "too short");
    auto sealer = KeyFileSealer((dir / "token.key").string());
    auto sealed = sealer->Seal("t");
    ASSERT_TRUE(sealed.ok()) << sealed.error;
    EXPECT_EQ(fs::file_size(dir / "token.key"), 32u);

    // A key path whose folder cannot exist gives an error, not a crash or a clear token.
    testing::WriteFile(dir / "file", "x");
    // The parent of this key path is a regular file, so no folder can be made there and no key
    // stored.
    auto broken = KeyFileSealer((dir / "file" / "token.key").string());
    auto result = broken->Seal("t");
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.value.empty());
    EXPECT_FALSE(broken->Unseal(sealed.value).ok());
}

// A key file that other users can read is no secret: it is never used, a new key replaces it
// (so the tokens sealed under the old one no longer open), and the sealer says so.
TEST(KeyFileSealerTest, AKeyFileOthersCanReadIsReplacedAndReported) {
    for (const fs::perms extra : {fs::perms::others_read, fs::perms::group_read,
                                  fs::perms::group_read | fs::perms::group_write}) {
        SCOPED_TRACE(static_cast<int>(extra));
        testing::TempDir dir;
        const fs::path keyPath = dir / "token.key";
        auto first = KeyFileSealer(keyPath.string());
        const auto sealed = first->Seal("bearer-token");
        ASSERT_TRUE(sealed.ok()) << sealed.error;
        EXPECT_EQ(first->Notice(), "");
        // Kept from before the permissions change, to tell a new key from the old one with its
        // mode merely tightened.
        const std::string oldKey = testing::ReadFile(keyPath);
        fs::permissions(keyPath, extra, fs::perm_options::add);

        // A fresh sealer meets the loosened file. Unseal comes before any Seal, so a new key and
        // the notice must be there without anything having been sealed by this sealer.
        auto next = KeyFileSealer(keyPath.string());
        EXPECT_FALSE(next->Unseal(sealed.value).ok());
        EXPECT_NE(next->Notice().find(keyPath.string() + " could be read by other users"),
                  std::string::npos)
            << next->Notice();
        EXPECT_NE(testing::ReadFile(keyPath), oldKey);
        EXPECT_EQ(fs::status(keyPath).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(next->Unseal(next->Seal("new").value).value, "new");
    }
}

}  // namespace
}  // namespace zorvelin::platform
