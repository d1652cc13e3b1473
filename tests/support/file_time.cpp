/*
 * Sets a path's modification time through SetFileTime on Windows and std::filesystem elsewhere,
 * and reports failure as false.
 */
#include "file_time.hpp"

#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#endif

namespace zorvelin::testing {

bool SetModificationTime(const std::filesystem::path& path,
                         std::chrono::sys_time<std::chrono::nanoseconds> time) {
#ifdef _WIN32
    // 100-nanosecond ticks since 1601-01-01 UTC.
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(time.time_since_epoch().count() / 100 + 116444736000000000);
    // FILETIME holds the 64-bit count as two halves, low half first.
    FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    // Backup semantics let CreateFileW open directories too.
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // The null arguments leave the creation and access times alone.
    const bool ok = SetFileTime(file, nullptr, nullptr, &written) != 0;
    CloseHandle(file);
    return ok;
#else
    std::error_code ec;
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(time), ec);
    return !ec;
#endif
}

}  // namespace zorvelin::testing
