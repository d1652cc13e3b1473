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
};

}  // namespace

std::shared_ptr<const Sealer> DefaultSealer() {
    static const auto sealer = std::make_shared<const DataProtectionSealer>();
    return sealer;
}

}  // namespace zorvelin::platform
