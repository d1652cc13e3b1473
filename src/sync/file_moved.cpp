/*
 * Decides whether a record's path gives way, comparing bytes, so another spelling of the same path
 * still reaches the callback.
 */
#include "sync/file_moved.hpp"

namespace zorvelin::sync {

bool FollowsFile(std::string_view stored, std::string_view scanned,
                 const std::function<bool()>& storedNamesAFile) {
    if (stored == scanned)
        return false;
    return !storedNamesAFile();
}

}  // namespace zorvelin::sync
