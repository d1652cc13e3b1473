// Which Windows reparse points the folder walk treats as links (not entered) and which as
// plain folders. tests/windows walks real folders and links under Wine; Wine cannot make a
// folder with any other reparse tag (it refuses to set one), so the cloud tags are held here.
#include <gtest/gtest.h>

#include <cstdint>

#include "fit/walk.hpp"

namespace zorvelin::fit {
namespace {

TEST(ReparseTags, OnlySymbolicLinksAndMountPointsAreLinks) {
    struct Case {
        std::uint32_t tag;
        bool link;
        const char* what;
    };
    const Case cases[] = {
        {0xA000000C, true, "symbolic link"},
        {0xA0000003, true, "mount point (a junction)"},
        {0, true, "tag not readable (Wine's view of a Unix symbolic link)"},
        {0x9000001A, false, "OneDrive / cloud files placeholder"},
        {0x9000101A, false, "cloud files, subtype 1"},
        {0x9000301A, false, "cloud files, subtype 3"},
        {0x9000F01A, false, "cloud files, subtype F"},
        {0x80000021, false, "OneDrive"},
        {0x80000013, false, "data deduplication"},
        {0xC0000004, false, "hierarchical storage"},
        {0x80000017, false, "Windows overlay filter (compressed system files)"},
        {0x9000001C, false, "projected file system"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reparseTagIsLink(c.tag), c.link) << c.what;
}

}  // namespace
}  // namespace zorvelin::fit
