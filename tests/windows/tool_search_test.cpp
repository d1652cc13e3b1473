// Which program the Windows tools come from: along PATH, extensions from PATHEXT, never the
// working folder. Driven through EnableAutostart, which starts `reg` and waits for it; the
// `reg` found is always a copy of the fake tool or a planted batch file, so nothing here
// touches the registry.
#include <gtest/gtest.h>

#include <optional>

#include "fake_tools.hpp"
#include "platform/autostart.hpp"

namespace zorvelin::wintest {
namespace {

// One row of the table below. The rows are brace-initialised by position, so a field added or
// moved here changes what the values of every row mean.
struct SearchCase {
    // Becomes the last part of the test's name, so gtest needs it unique and made of letters,
    // digits or underscores.
    const char* name;
    std::vector<std::pair<std::string, std::string>> fakes;  // folder, file name
    std::vector<std::pair<std::string, std::string>> batches;
    std::vector<std::string> path;  // PATH folders, in order
    // The order counts: with reg.com and reg.exe in one folder, ".EXE;.COM" must run reg.exe and
    // ".com;.exe" must run reg.com.
    std::string pathExt;
    // Without a value the test process stays in whatever folder it is in.
    std::optional<std::string> workingFolder;
    // The program that must run ("folder\file"), or nothing: the start fails.
    std::optional<std::string> runs;
};

// gtest finds this through the namespace of SearchCase, so it has to stay beside the struct;
// messages then show the row's name instead of its raw bytes.
void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

class ToolSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ToolSearch, FindsTheToolAlongPathOnly) {
    const SearchCase& c = GetParam();
    // Declared first and so destroyed last: the working folder is left before the world that holds
    // it goes away.
    ToolWorld world;
    for (const auto& [folder, file] : c.fakes)
        world.Plant(folder, file);
    for (const auto& [folder, file] : c.batches)
        world.PlantBatch(folder, file);
    // No row plants anything in "empty", so a PATH that lists it makes the search pass over a
    // folder without the tool, or fail when there is no other.
    world.Folder("empty");
    ScopedEnv path("PATH", world.PathOf(c.path));
    ScopedEnv pathExt("PATHEXT", c.pathExt);
    // An optional, because the folder changes only for rows that ask for it, yet the change must
    // last to the end of the test and not just to the end of the if.
    std::optional<ScopedCurrentDir> cwd;
    if (c.workingFolder)
        cwd.emplace(world.Folder(*c.workingFolder));

    // An empty string means that the tool was started and succeeded; a failed start comes back as
    // text.
    std::string error = platform::EnableAutostart(R"(C:\Zorvelin\zorvelin.exe)");

    auto runs = world.Runs();
    // A refusal needs both halves: an error for the caller and no recorded run. An error alone
    // could also come from a planted tool that did run.
    if (!c.runs) {
        EXPECT_NE(error, "") << "the start must fail";
        // The message reads runs[0] only when the check fails, which is when there is at least one
        // run.
        EXPECT_TRUE(runs.empty()) << "ran " << runs[0].program;
        return;
    }
    EXPECT_EQ(error, "");
    // Fatal, since the lines below index runs[0]. A second run would mean that another candidate
    // was tried as well.
    ASSERT_EQ(runs.size(), 1u);
    // Splits at the first backslash: "tools dir\reg.exe" has it at index 9, giving the folder
    // "tools dir" and the file "reg.exe".
    auto expected = world.Folder(c.runs->substr(0, c.runs->find('\\'))) /
                    c.runs->substr(c.runs->find('\\') + 1);
    // Compares the files and not the spelling, as an extension taken from PATHEXT may give reg.EXE
    // where reg.exe was planted.
    EXPECT_TRUE(std::filesystem::equivalent(runs[0].program, expected))
        << "ran " << runs[0].program << ", expected " << expected;
    // Shows the waiting: the tool had already finished when EnableAutostart returned.
    EXPECT_TRUE(runs[0].ended);
}

// Holds .EXE and .BAT, so in the rows with a tool planted in the working folder the refusal cannot
// be put down to a missing extension.
const char* kDefaultExt = ".COM;.EXE;.BAT;.CMD";

// The working-folder rows show the rule best. With reg.exe in both w and b, w as the working
// folder and only b on PATH, the start must fail outright; running b's copy would not pass. With w
// both the working folder and on PATH, the two lookups meet in one file and it runs. NotOnPath
// plants the tool in w but neither lists w nor enters it, so nothing is found.
INSTANTIATE_TEST_SUITE_P(Windows, ToolSearch,
                         ::testing::Values(SearchCase{"FirstPathFolderWins",
                                                      {{"a", "reg.exe"}, {"b", "reg.exe"}},
                                                      {},
                                                      {"empty", "a", "b"},
                                                      kDefaultExt,
                                                      std::nullopt,
                                                      "a\\reg.exe"},
                                           SearchCase{"PathExtOrderWithinAFolder",
                                                      {{"a", "reg.com"}, {"a", "reg.exe"}},
                                                      {},
                                                      {"a"},
                                                      ".EXE;.COM",
                                                      std::nullopt,
                                                      "a\\reg.exe"},
                                           SearchCase{"PathExtOrderOtherWay",
                                                      {{"a", "reg.com"}, {"a", "reg.exe"}},
                                                      {},
                                                      {"a"},
                                                      ".com;.exe",
                                                      std::nullopt,
                                                      "a\\reg.com"},
                                           SearchCase{"ExtensionMissingFromPathExtIsSkipped",
                                                      {{"a", "reg.com"}, {"b", "reg.exe"}},
                                                      {},
                                                      {"a", "b"},
                                                      ".EXE",
                                                      std::nullopt,
                                                      "b\\reg.exe"},
                                           SearchCase{"BatchFileFoundThroughPathExt",
                                                      {},
                                                      {{"a", "reg.bat"}},
                                                      {"a"},
                                                      ".EXE;.BAT",
                                                      std::nullopt,
                                                      "a\\reg.bat"},
                                           SearchCase{"FolderWithSpaces",
                                                      {{"tools dir", "reg.exe"}},
                                                      {},
                                                      {"tools dir"},
                                                      kDefaultExt,
                                                      std::nullopt,
                                                      "tools dir\\reg.exe"},
                                           SearchCase{"PlantedExeInWorkingFolderRefused",
                                                      {{"w", "reg.exe"}, {"b", "reg.exe"}},
                                                      {},
                                                      {"b"},
                                                      kDefaultExt,
                                                      "w",
                                                      std::nullopt},
                                           SearchCase{"PlantedBatInWorkingFolderRefused",
                                                      {{"b", "reg.exe"}},
                                                      {{"w", "reg.bat"}},
                                                      {"b"},
                                                      kDefaultExt,
                                                      "w",
                                                      std::nullopt},
                                           SearchCase{"PlantedToolRefusedWhenPathHasNone",
                                                      {},
                                                      {{"w", "reg.bat"}},
                                                      {"empty"},
                                                      kDefaultExt,
                                                      "w",
                                                      std::nullopt},
                                           SearchCase{"WorkingFolderOnPathIsTheSameFile",
                                                      {{"w", "reg.exe"}},
                                                      {},
                                                      {"w"},
                                                      kDefaultExt,
                                                      "w",
                                                      "w\\reg.exe"},
                                           SearchCase{"NotOnPath",
                                                      {{"w", "reg.exe"}},
                                                      {},
                                                      {"empty"},
                                                      kDefaultExt,
                                                      std::nullopt,
                                                      std::nullopt}),
                         [](const ::testing::TestParamInfo<SearchCase>& p) {
                             // Gives names such as
                             // Windows/ToolSearch.FindsTheToolAlongPathOnly/NotOnPath; without it
                             // gtest would number the rows, and inserting one would rename those
                             // after it.
                             return p.param.name;
                         });

// A plain test may share the name ToolSearch because the table's tests are registered under
// Windows/ToolSearch, so one suite never mixes two fixture classes.
TEST(ToolSearch, FolderOfPathInDoubleQuotes) {
    ToolWorld world;
    world.Plant("tools dir", "reg.exe");
    // A double quote cannot be part of a Windows folder name, so the search has to strip the pair
    // before it joins the folder and the file name.
    ScopedEnv path("PATH", "\"" + world.Folder("tools dir").string() + "\"");
    ScopedEnv pathExt("PATHEXT", kDefaultExt);

    EXPECT_EQ(platform::EnableAutostart(R"(C:\Zorvelin\zorvelin.exe)"), "");
    // The count is enough here: only one tool was planted, so there is no other candidate to tell
    // it from.
    ASSERT_EQ(world.Runs().size(), 1u);
}

}  // namespace
}  // namespace zorvelin::wintest
