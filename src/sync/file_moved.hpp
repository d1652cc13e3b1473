#pragma once
// When a known ride's record follows its file to where the pass's scan found it. The path a
// record holds goes stale when the rider moves the training app's data folder and picks the
// new place, and when a file's name is not UTF-8: the state file keeps such a path with U+FFFD
// in place of the bad bytes, so after a restart it names nothing, while the ride's external
// ID, kept the same way, still matches the file's. Left alone, the ride's upload would fail
// with "file not found".
#include <functional>
#include <string_view>

namespace zorvelin::sync {

// True when the record, holding `stored`, takes `scanned`, the path the scan found a file with
// the ride's ID at: the two differ and the stored path names no file. A stored path that
// still names one stays, whatever copies of the ride lie elsewhere. `storedNamesAFile` is
// asked only when the paths differ, so a pass looks at nothing on disk for the rides whose
// files are where their records say.
bool FollowsFile(std::string_view stored, std::string_view scanned,
                 const std::function<bool()>& storedNamesAFile);

}  // namespace zorvelin::sync
