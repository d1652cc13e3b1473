// The rule that decides whether the state file is the rider's own, as a table.
#include <gtest/gtest.h>

#include "state/trust.hpp"

namespace zorvelin::state {
namespace {

using platform::Ownership;
using Owner = Ownership::Owner;
using Place = Distrust::Place;
using Fault = Distrust::Fault;

// Builds the facts for one place. The third member is true when the mode has the write bit of the
// group or of others: 0620 & 022 is 020, so true, and 0755 & 022 is 0, so false. A sticky bit
// changes nothing here, as 01777 & 022 is still 022.
Ownership own(Owner owner, std::uint32_t mode) {
    return Ownership{owner, owner == Owner::other ? "bob" : "rider", (mode & 022) != 0, mode};
}

// Each row lists the facts as folder, link, file. Rows with faults in one place show that each
// place is checked; the row with a 0777 folder and another account's file has two faults and fixes
// the order, since the folder's must be reported. The administrator is accepted as an owner just
// like the rider, but not with a mode that lets others write.
TEST(TrustTest, FolderThenLinkThenFileMustBeTheRidersAndWritableByNobodyElse) {
    // Stands for a place with nothing to judge: no folder, no file, or a path that is not a link.
    const std::optional<Ownership> none;
    const struct {
        const char* name;
        TrustFacts facts;
        // An empty {} in a row means no objection.
        Distrust expected;
    } cases[] = {
        {"first start: nothing there", {none, none, none}, {}},
        {"folder made, no file yet", {own(Owner::user, 0700), none, none}, {}},
        {"the rider's own", {own(Owner::user, 0700), none, own(Owner::user, 0600)}, {}},
        {"folder readable by all", {own(Owner::user, 0755), none, own(Owner::user, 0644)}, {}},
        {"root's folder and file",
         {own(Owner::administrator, 0755), none, own(Owner::administrator, 0644)},
         {}},
        {"folder writable by everyone",
         {own(Owner::user, 0777), none, own(Owner::user, 0600)},
         {Place::folder, Fault::othersMayWrite}},
        {"folder writable by the group",
         {own(Owner::user, 0770), none, none},
         {Place::folder, Fault::othersMayWrite}},
        {"sticky folder writable by everyone",
         {own(Owner::administrator, 01777), none, own(Owner::user, 0600)},
         {Place::folder, Fault::othersMayWrite}},
        {"folder of another account",
         {own(Owner::other, 0700), none, own(Owner::user, 0600)},
         {Place::folder, Fault::ownedByOther}},
        {"the folder is judged first",
         {own(Owner::user, 0777), none, own(Owner::other, 0600)},
         {Place::folder, Fault::othersMayWrite}},
        {"a link of the rider's (links carry no rights)",
         {own(Owner::user, 0700), own(Owner::user, 0777), own(Owner::user, 0600)},
         {}},
        {"a link of another account",
         {own(Owner::user, 0700), own(Owner::other, 0777), own(Owner::user, 0600)},
         {Place::link, Fault::ownedByOther}},
        {"a file of another account",
         {own(Owner::user, 0700), none, own(Owner::other, 0600)},
         {Place::file, Fault::ownedByOther}},
        {"a file writable by everyone",
         {own(Owner::user, 0700), none, own(Owner::user, 0666)},
         {Place::file, Fault::othersMayWrite}},
        {"a file writable by the group",
         {own(Owner::user, 0700), none, own(Owner::user, 0620)},
         {Place::file, Fault::othersMayWrite}},
        {"root's file writable by everyone",
         {own(Owner::user, 0700), none, own(Owner::administrator, 0666)},
         {Place::file, Fault::othersMayWrite}},
        {"a linked file of another account",
         {own(Owner::user, 0700), own(Owner::user, 0777), own(Owner::other, 0600)},
         {Place::file, Fault::ownedByOther}},
    };
    // EXPECT_EQ carries on after a failure, so one run reports each row that broke, by its name.
    for (const auto& c : cases)
        EXPECT_EQ(JudgeTrust(c.facts), c.expected) << c.name;
}

// All three places are at fault in these facts, so the text must follow the Distrust passed in.
// Judging the facts afresh would name the folder in every case.
TEST(TrustTest, TheTextSaysWhichPlaceAndWhy) {
    // The modes differ between folder and file (0777 and 0664), which shows that the text quotes
    // the mode of the place it names.
    const TrustFacts facts{own(Owner::user, 0777), own(Owner::other, 0777), own(Owner::user, 0664)};
    const struct {
        Distrust distrust;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{Place::folder, Fault::othersMayWrite},
         "the folder /c/zorvelin can be written by other accounts (mode 0777)"},
        {{Place::link, Fault::ownedByOther},
         "the state file /c/zorvelin/config.json is a link that belongs to another account (bob)"},
        {{Place::file, Fault::othersMayWrite},
         "the state file /c/zorvelin/config.json can be written by other accounts (mode 0664)"},
    };
    // The file's path is passed before the folder's.
    for (const auto& c : cases) {
        EXPECT_EQ(DistrustText(c.distrust, facts, "/c/zorvelin/config.json", "/c/zorvelin"),
                  c.text);
    }
}

}  // namespace
}  // namespace zorvelin::state
