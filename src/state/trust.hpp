#pragma once
// Whether the state file may be trusted. It holds the rider's sign-in and so decides which
// account the rides go to: it must be the rider's own. As ssh does with its files, a state
// file or folder that another account owns, or that accounts besides its owner may write, is
// refused, since another account could have put a sign-in of its own there.
#include <optional>
#include <string>

#include "platform/files.hpp"

namespace zorvelin::state {

// What stands where the state file lives.
struct TrustFacts {
    // The folder that holds the state file (through a link); nothing before the first save.
    std::optional<platform::Ownership> folder;
    // The state file's name itself, when it is a link: who made the link.
    std::optional<platform::Ownership> link;
    // The file opened under the state file's name (through a link); nothing when none was.
    std::optional<platform::Ownership> file;
};

// The first place that is not trusted, and why; `place` none when all are.
struct Distrust {
    enum class Place { none, folder, link, file };
    enum class Fault { none, ownedByOther, othersMayWrite };
    Place place = Place::none;
    Fault fault = Fault::none;

    bool trusted() const { return place == Place::none; }
    bool operator==(const Distrust&) const = default;
};

// The folder first (whoever may write it may have swapped what is in it), then the link,
// then the file. The administrator's (root's) ownership is trusted: root can change anything
// anyway. A link carries no rights of its own, so only its owner counts.
Distrust JudgeTrust(const TrustFacts& facts);

// What the rider reads: "the folder /home/a/.config/zorvelin can be written by other accounts
// (mode 0777)". `statePath` is the state file's path, `folder` its folder's.
std::string DistrustText(const Distrust& distrust, const TrustFacts& facts,
                         const std::string& statePath, const std::string& folder);

}  // namespace zorvelin::state
