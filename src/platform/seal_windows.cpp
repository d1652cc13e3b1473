// Sealing on Windows: the data-protection API in current-user scope, so only the same user
// on the same machine can unseal. It never shows any interface.
// windows.h first: wincrypt.h relies on its types.
#include <windows.h>

#include <wincrypt.h>

#include "platform/seal.hpp"

namespace zorvelin::platform {

namespace {

std::string lastError(const char* what) {
    return std::string("seal: ") + what + " failed (error " + std::to_string(GetLastError()) + ")";
}

class DataProtectionSealer : public Sealer {
  public:
    Result<std::string> Seal(std::string_view clear) const override {
        DATA_BLOB in{static_cast<DWORD>(clear.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
        DATA_BLOB out{};
        if (!CryptProtectData(&in, L"Zorvelin token", nullptr, nullptr, nullptr,
                              CRYPTPROTECT_UI_FORBIDDEN, &out)) {
            return Result<std::string>::failure(lastError("CryptProtectData"));
        }
        std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
        LocalFree(out.pbData);
        return Result<std::string>::success(std::move(sealed));
    }

    Result<std::string> Unseal(std::string_view sealed) const override {
        DATA_BLOB in{static_cast<DWORD>(sealed.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
        DATA_BLOB out{};
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                &out)) {
            return Result<std::string>::failure(lastError("CryptUnprotectData"));
        }
        std::string clear(reinterpret_cast<const char*>(out.pbData), out.cbData);
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        return Result<std::string>::success(std::move(clear));
    }

    // A data-protection blob opens with its format version, 1 as a little-endian 32-bit
    // number, then the provider's 16-byte identifier. A token an older program kept in the
    // clear may well be valid Base64 (hex, for one), but its text never decodes to that
    // start: taking it for a sealed blob would sign the rider out.
    bool LooksSealed(std::string_view bytes) const override {
        constexpr std::string_view kVersion1("\x01\0\0\0", 4);
        return bytes.size() >= kVersion1.size() + 16 && bytes.starts_with(kVersion1);
    }
};

}  // namespace

std::shared_ptr<const Sealer> DefaultSealer() {
    static const auto sealer = std::make_shared<const DataProtectionSealer>();
    return sealer;
}

}  // namespace zorvelin::platform
