/*
 * Turns ownership facts gathered by the caller into a verdict, and the verdict into a sentence for
 * the rider; it touches no file itself. JudgeTrust stops at the first faulty place. DistrustText
 * must be given the same facts, since it looks up the owner and mode there again.
 */
#include "state/trust.hpp"

#include <fmt/format.h>

namespace zorvelin::state {

namespace {

using platform::Ownership;
using Place = Distrust::Place;
using Fault = Distrust::Fault;

Fault faultOf(const Ownership& o, bool rightsCount) {
    // Ownership is tested first, so a place with both faults is reported as owned by another
    // account.
    if (o.owner == Ownership::Owner::other)
        return Fault::ownedByOther;
    if (rightsCount && o.othersMayWrite)
        return Fault::othersMayWrite;
    return Fault::none;
}

}  // namespace

Distrust JudgeTrust(const TrustFacts& facts) {
    const struct {
        Place place;
        const std::optional<Ownership>& seen;
        bool rightsCount;
    } places[] = {
        {Place::folder, facts.folder, true},
        {Place::link, facts.link, false},
        {Place::file, facts.file, true},
    };
    for (const auto& p : places) {
        // Nothing seen means nothing to distrust: when all three are absent, the verdict is the
        // trusted default.
        if (!p.seen)
            continue;
        if (const Fault fault = faultOf(*p.seen, p.rightsCount); fault != Fault::none)
            return Distrust{p.place, fault};
    }
    return {};
}

std::string DistrustText(const Distrust& distrust, const TrustFacts& facts,
                         const std::string& statePath, const std::string& folder) {
    const std::optional<Ownership>* seen = nullptr;
    std::string what;
    switch (distrust.place) {
        case Place::none:
            return {};
        case Place::folder:
            seen = &facts.folder;
            what = "the folder " + folder;
            break;
        case Place::link:
            seen = &facts.link;
            what = "the state file " + statePath + " is a link that";
            break;
        case Place::file:
            seen = &facts.file;
            what = "the state file " + statePath;
            break;
    }
    // Throws std::bad_optional_access when these facts lack the place the verdict names.
    const Ownership& o = seen->value();
    if (distrust.fault == Fault::ownedByOther)
        return fmt::format("{} belongs to another account ({})", what, o.ownerName);
    return fmt::format("{} can be written by other accounts (mode {:04o})", what, o.mode);
}

}  // namespace zorvelin::state
