// The activity list shares its rides between copies: a copy costs no ride, a write touches
// only the writer's list, and reading (loops included) copies nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "state/config.hpp"

namespace zorvelin::state {
namespace {

Activity ride(const std::string& id, const char* status = StatusPending) {
    Activity a;
    a.ExternalID = id;
    a.FilePath = "/rides/" + id + ".fit";
    a.Status = status;
    return a;
}

TEST(ActivityList, CopiesShareRidesUntilOneIsWritten) {
    ActivityList first{ride("a"), ride("b"), ride("c")};
    const ActivityList second = first;
    for (std::size_t at = 0; at < 3; ++at)
        EXPECT_TRUE(second.sameAt(at, first)) << at;

    // Reading the list that may be written, a loop and a search included, copies nothing.
    std::size_t seen = 0;
    for (const Activity& a : first)
        seen += a.ExternalID.size();
    EXPECT_EQ(seen, 3u);
    EXPECT_NE(std::find_if(first.begin(), first.end(),
                           [](const Activity& a) { return a.ExternalID == "b"; }),
              first.end());
    EXPECT_TRUE(second.sameAt(1, first));

    first[1].Status = StatusUploaded;
    EXPECT_EQ(second[1].Status, StatusPending);  // the other copy keeps its ride
    EXPECT_EQ(first[1].Status, StatusUploaded);
    EXPECT_FALSE(second.sameAt(1, first));
    EXPECT_TRUE(second.sameAt(0, first) && second.sameAt(2, first));
    EXPECT_FALSE(first == second);

    // A ride only this list holds is written in place.
    Activity& own = first[1];
    first[1].Error = "x";
    EXPECT_EQ(&own, &first[1]);
}

TEST(ActivityList, ChangesOfShapeKeepTheOtherCopyWhole) {
    ActivityList list{ride("a"), ride("b")};
    const ActivityList before = list;
    list.push_back(ride("c"));
    list.insert(list.begin(), ride("z"));
    list.erase(list.begin() + 2);  // "b"
    std::swap(list[0], list[1]);
    std::vector<std::string> ids;
    for (const Activity& a : list)
        ids.push_back(a.ExternalID);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "z", "c"}));
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].ExternalID, "a");
    EXPECT_EQ(before[1].ExternalID, "b");
    EXPECT_EQ(before, (ActivityList{ride("a"), ride("b")}));  // equal by value
    list.resize(5);
    EXPECT_EQ(list.back(), Activity{});
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(before.size(), 2u);
}

// An activity's status or error is its text whatever it holds: the program's own words,
// nothing, a word a file from another version brought or an error's sentence, kept as it came
// through copies, moves and assignments (each its own, so none is freed twice: the sanitizer
// build checks).
TEST(CompactText, HoldsAnyTextThroughCopiesAndMoves) {
    for (const char* text : {"", "pending", "uploaded", "failed", "archived", "pending ",
                             "upload failed: the service answered 500 Internal Server Error"}) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        const CompactText status(text);
        EXPECT_EQ(status.str(), text);
        EXPECT_EQ(status.empty(), *text == '\0');

        CompactText copy = status;
        EXPECT_EQ(copy, status);
        CompactText assigned = StatusPending;
        assigned = copy;
        EXPECT_EQ(assigned, text);
        const CompactText moved = std::move(copy);
        EXPECT_EQ(moved, text);
        assigned = std::move(assigned);  // NOLINT: moving into itself keeps the text
        EXPECT_EQ(assigned, text);
        CompactText replaced = "archived";
        replaced = CompactText(text);
        EXPECT_EQ(replaced.str(), text);
        EXPECT_NE(status, "other");
    }
}

}  // namespace
}  // namespace zorvelin::state
