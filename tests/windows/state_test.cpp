// The state file on Windows: the token sealed with the data-protection API (current-user
// scope), a clear-text token still read, and the whole file written, replaced and read back
// under a backslash path. Wine's data protection uses a fixed key, so these tests prove the
// calls and the format, not the secrecy.
#include <gtest/gtest.h>
#include <windows.h>

#include <wincrypt.h>

#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/seal.hpp"
#include "state/store.hpp"
#include "temp_dir.hpp"
#include "wait.hpp"
#include "win_support.hpp"

namespace zorvelin::wintest {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string Bytes(const DATA_BLOB& blob) {
    return std::string(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
}

// What the data-protection API itself makes of `sealed`; nullopt when it refuses.
std::optional<std::string> UnprotectDirectly(const std::string& sealed) {
    DATA_BLOB in{static_cast<DWORD>(sealed.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
        return std::nullopt;
    }
    std::string clear = Bytes(out);
    LocalFree(out.pbData);
    return clear;
}

std::string ProtectDirectly(const std::string& clear) {
    DATA_BLOB in{static_cast<DWORD>(clear.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        throw std::runtime_error("CryptProtectData failed");
    std::string sealed = Bytes(out);
    LocalFree(out.pbData);
    return sealed;
}

// Base64 decoding by the system, independent of the program's own codec.
std::optional<std::string> FromBase64(const std::string& text) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              nullptr, &size, nullptr, nullptr)) {
        return std::nullopt;
    }
    std::string bytes(size, '\0');
    if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr)) {
        return std::nullopt;
    }
    bytes.resize(size);
    return bytes;
}

// A data-protection blob starts with its version (1) and the provider's identifier: on
// Windows the system provider's GUID; Wine writes its own fixed marker in that place.
bool LooksLikeDataProtectionBlob(const std::string& bytes) {
    static const unsigned char version[] = {1, 0, 0, 0};
    static const unsigned char windowsProvider[] = {0xd0, 0x8c, 0x9d, 0xdf, 0x01, 0x15, 0xd1, 0x11,
                                                    0x8c, 0x7a, 0x00, 0xc0, 0x4f, 0xc2, 0x97, 0xeb};
    static const char wineProvider[] = "Wine Crypt32 ok";  // 16 bytes with its null
    if (bytes.size() <= 20 || std::memcmp(bytes.data(), version, 4) != 0)
        return false;
    if (std::memcmp(bytes.data() + 4, windowsProvider, 16) == 0)
        return true;
    return UnderWine() && std::memcmp(bytes.data() + 4, wineProvider, 16) == 0;
}

TEST(DataProtectionSealer, SealsForTheCurrentUserAndUnseals) {
    auto sealer = platform::DefaultSealer();
    const std::string token = "eyJhbGciOi.token-\xc3\xa9\x00-with-nul";
    const std::string tokenWithNul(token.data(), token.size());

    auto sealed = sealer->Seal(tokenWithNul);
    ASSERT_TRUE(sealed.ok()) << sealed.error;
    EXPECT_TRUE(LooksLikeDataProtectionBlob(sealed.value));
    EXPECT_EQ(sealed.value.find("eyJhbGciOi"), std::string::npos);
    EXPECT_EQ(UnprotectDirectly(sealed.value), tokenWithNul);

    auto unsealed = sealer->Unseal(sealed.value);
    ASSERT_TRUE(unsealed.ok()) << unsealed.error;
    EXPECT_EQ(unsealed.value, tokenWithNul);
    // Anything the API sealed for this user unseals, whatever description it carries.
    EXPECT_EQ(sealer->Unseal(ProtectDirectly("other")).value, "other");
}

TEST(DataProtectionSealer, RefusesWhatItDidNotSeal) {
    auto sealer = platform::DefaultSealer();
    auto sealed = sealer->Seal("token").value;

    for (const std::string& bad :
         {std::string(), std::string("plain token"), sealed.substr(0, sealed.size() / 2)}) {
        auto result = sealer->Unseal(bad);
        EXPECT_FALSE(result.ok()) << "unsealed " << bad.size() << " bytes";
        EXPECT_EQ(result.value, "");
    }
}

class StateFileOnWindows : public ::testing::Test {
  protected:
    // A state file a few folders down that do not exist yet, as on a first start.
    std::string Path() const {
        return Utf8((dir_ / "Roaming" / "zorvelin" / "config.json").wstring());
    }
    nlohmann::json FileJson() const { return nlohmann::json::parse(ReadFile(Path())); }

    TempDir dir_;
};

TEST_F(StateFileOnWindows, TokenIsSealedInTheFileAndEverythingReadsBack) {
    auto store = state::Store::Load(Path(), platform::DefaultSealer());
    store->Update([](state::Config& cfg) {
        cfg.Email = "rider@example.com";
        cfg.Token = "secret-token";
        cfg.TPUserID = "123456";
        cfg.TPVirtualDir = R"(C:\Users\rider\Documents\TPVirtual)";
        cfg.LatestUploaded = state::Instant::FromUnix(1740813342, 123456789, 3600);
        cfg.Initialized = true;
        state::Activity a;
        a.ExternalID = "2025-03-01-07-15-42";
        a.FilePath =
            R"(C:\Users\rider\Documents\TPVirtual\123456\FITFiles\2025-03-01-07-15-42.fit)";
        a.StartTime = state::Instant::FromUnix(1740813342);
        a.Status = state::StatusPending;
        cfg.Activities.push_back(a);
    });
    const state::Config written = store->Snapshot();

    ASSERT_TRUE(fs::exists(fs::path(Wide(Path()))));
    EXPECT_FALSE(fs::exists(fs::path(Wide(Path() + ".tmp"))));
    auto json = FileJson();
    const std::string tokenText = json.at("token").get<std::string>();
    EXPECT_NE(tokenText, "secret-token");
    auto sealed = FromBase64(tokenText);
    ASSERT_TRUE(sealed) << "token is not Base64: " << tokenText;
    EXPECT_TRUE(LooksLikeDataProtectionBlob(*sealed));
    EXPECT_EQ(UnprotectDirectly(*sealed), "secret-token");
    EXPECT_EQ(json.at("activities").at(0).at("file_path"), written.Activities[0].FilePath);
    EXPECT_EQ(ReadFile(Path()).find("secret-token"), std::string::npos);

    auto reloaded = state::Store::Load(Path(), platform::DefaultSealer())->Snapshot();
    EXPECT_EQ(reloaded, written);
    EXPECT_EQ(reloaded.Token, "secret-token");
    EXPECT_TRUE(reloaded.LatestUploaded.Identical(written.LatestUploaded));
}

TEST_F(StateFileOnWindows, SavingAgainReplacesTheExistingFile) {
    auto store = state::Store::Load(Path(), platform::DefaultSealer());
    store->Update([](state::Config& cfg) { cfg.Email = "first@example.com"; });
    ASSERT_EQ(store->Save(), "");
    store->Update([](state::Config& cfg) { cfg.Email = "second@example.com"; });
    EXPECT_EQ(store->Save(), "");

    EXPECT_EQ(FileJson().at("email"), "second@example.com");
    EXPECT_FALSE(fs::exists(fs::path(Wide(Path() + ".tmp"))));
}

TEST_F(StateFileOnWindows, ClearTextTokenIsReadAndSealedOnTheNextSave) {
    // Clear tokens that are not Base64, and ones that are (hex decodes to 48 bytes, Base64
    // text to bytes of its own): none is a sealed blob.
    for (const std::string token :
         {"plain-token", "c4f6392c0f2bec0ca7cdbcecbab2c3e75b30a33d500f77e280a7c8fed8777622",
          "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9w"}) {
        SCOPED_TRACE(token);
        WriteFile(fs::path(Wide(Path())),
                  R"({"email":"rider@example.com","token":")" + token + R"("})");

        auto store = state::Store::Load(Path(), platform::DefaultSealer());
        EXPECT_EQ(store->Snapshot().Token, token);
        ASSERT_EQ(store->Save(), "");

        const std::string tokenText = FileJson().at("token").get<std::string>();
        EXPECT_NE(tokenText, token);
        auto sealed = FromBase64(tokenText);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(UnprotectDirectly(*sealed), token);
        EXPECT_EQ(state::Store::Load(Path(), platform::DefaultSealer())->Snapshot().Token, token);
    }
}

TEST_F(StateFileOnWindows, TokenSealedByTheApiElsewhereInTheProgramIsRead) {
    // A file written by an earlier run holds Base64 of a blob this user's API opens.
    const std::string sealed = ProtectDirectly("earlier-token");
    DWORD size = 0;
    CryptBinaryToStringA(reinterpret_cast<const BYTE*>(sealed.data()),
                         static_cast<DWORD>(sealed.size()),
                         CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, nullptr, &size);
    std::string base64(size, '\0');
    CryptBinaryToStringA(reinterpret_cast<const BYTE*>(sealed.data()),
                         static_cast<DWORD>(sealed.size()),
                         CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, base64.data(), &size);
    base64.resize(size);
    WriteFile(fs::path(Wide(Path())), R"({"token":")" + base64 + R"("})");

    EXPECT_EQ(state::Store::Load(Path(), platform::DefaultSealer())->Snapshot().Token,
              "earlier-token");
}

TEST_F(StateFileOnWindows, AByteOrderMarkFromNotepadIsNotPartOfTheFile) {
    WriteFile(fs::path(Wide(Path())),
              "\xEF\xBB\xBF{\"email\":\"rider@example.com\",\"token\":\"plain-token\"}\r\n");
    auto store = state::Store::Load(Path(), platform::DefaultSealer());
    EXPECT_EQ(store->Snapshot().Email, "rider@example.com");
    EXPECT_EQ(store->Snapshot().Token, "plain-token");
    EXPECT_FALSE(fs::exists(fs::path(Wide(Path() + ".unreadable"))));
    ASSERT_EQ(store->Save(), "");
    EXPECT_EQ(ReadFile(Path()).rfind("{", 0), 0u) << "saved without the mark";
}

// Another program (an antivirus scanner, the indexer, a backup tool) holding the state file
// open without delete sharing makes Windows refuse the rename that replaces it.
class HeldStateFile : public StateFileOnWindows {
  protected:
    void SetUp() override {
        store_ = state::Store::Load(Path(), platform::DefaultSealer());
        store_->Update([](state::Config& cfg) { cfg.Email = "first@example.com"; });
        held_ = CreateFileW(Wide(Path()).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override { release(); }
    void release() {
        if (held_ != INVALID_HANDLE_VALUE)
            CloseHandle(held_);
        held_ = INVALID_HANDLE_VALUE;
    }

    std::shared_ptr<state::Store> store_;
    HANDLE held_ = INVALID_HANDLE_VALUE;
};

TEST_F(HeldStateFile, IsReplacedOnceTheOtherProgramLetsGo) {
    std::string saved = "not run";
    std::thread save([&] {
        store_->Update([](state::Config& cfg) { cfg.Email = "second@example.com"; });
        saved = store_->Save();
    });
    // The new content is complete in the temporary file before the first rename; the other
    // program lets go a moment later, while the save is still trying.
    EXPECT_TRUE(testing::WaitFor([&] { return fs::exists(fs::path(Wide(Path() + ".tmp"))); }));
    release();
    save.join();

    EXPECT_EQ(saved, "");
    EXPECT_EQ(FileJson().at("email"), "second@example.com");
    EXPECT_FALSE(fs::exists(fs::path(Wide(Path() + ".tmp"))));
}

TEST_F(HeldStateFile, HeldForLongIsAFailedSaveThatKeepsTheOldFile) {
    const std::string error = store_->Save();
    EXPECT_NE(error.find("rename"), std::string::npos) << error;
    EXPECT_NE(error.find("config.json"), std::string::npos) << error;
    release();
    EXPECT_EQ(FileJson().at("email"), "first@example.com");
    // Nothing is lost: the next save writes what the store holds.
    store_->Update([](state::Config& cfg) { cfg.Email = "second@example.com"; });
    EXPECT_EQ(store_->Save(), "");
    EXPECT_EQ(FileJson().at("email"), "second@example.com");
}

}  // namespace
}  // namespace zorvelin::wintest
