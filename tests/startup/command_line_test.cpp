/*
 * Checks how ParseCommandLine turns an argument list into a result that either lets startup go on
 * or asks the program to exit at once. Accepted lists are checked for the minimized and quit
 * values and for exitNow() being false. Help and faulty flags are checked for the exit status, the
 * output stream and the exact text, which ends with the shared usage text in both cases.
 */
#include <gtest/gtest.h>

#include "startup/startup.hpp"

namespace zorvelin::startup {
namespace {

// Compared byte for byte, so the spaces, the tab and the final newline all count. It has no entry
// for -quit, which makes each comparison with it also a check that the flag stays hidden.
const std::string kUsage =
    "Usage of zorvelin:\n"
    "  -minimized\n"
    "    \tstart minimized to the system tray\n";

TEST(CommandLineTest, AcceptsEverySpellingOfTheFlag) {
    struct Case {
        std::vector<std::string> args;
        bool minimized;
    };
    const Case cases[] = {
        {{}, false},
        {{"-minimized"}, true},
        {{"--minimized"}, true},
        {{"--minimized=true"}, true},
        {{"-minimized=false"}, false},
        {{"--minimized", "--minimized=0"}, false},  // the last one counts
        {{"--minimized", "false"}, true},           // a separate value is not taken
        {{"ride.fit", "--minimized"}, false},       // stops at the first non-flag
        {{"-", "--minimized"}, false},              // a lone dash is not a flag
        {{"--", "--minimized"}, false},             // nor is anything after "--"
        {{"--minimized", "--", "--bogus"}, true},
        {{"--minimized", "file", "--bogus"}, true},
    };
    // Only these six spellings mean true and the six below mean false; other mixed forms are not
    // covered here, and a word such as "yes" is an error further down.
    for (const auto& value : {"1", "t", "T", "true", "TRUE", "True"}) {
        auto r = ParseCommandLine({std::string("--minimized=") + value});
        EXPECT_TRUE(r.minimized) << value;
        EXPECT_FALSE(r.exitNow()) << value;
    }
    for (const auto& value : {"0", "f", "F", "false", "FALSE", "False"}) {
        auto r = ParseCommandLine({std::string("-minimized=") + value});
        EXPECT_FALSE(r.minimized) << value;
        EXPECT_FALSE(r.exitNow()) << value;
    }
    for (const Case& c : cases) {
        auto r = ParseCommandLine(c.args);
        EXPECT_EQ(r.minimized, c.minimized) << ::testing::PrintToString(c.args);
        // This matters most for the rows ending in "--bogus": once parsing has stopped at "--" or
        // at "file", an unknown flag must not be reported.
        EXPECT_FALSE(r.exitNow()) << ::testing::PrintToString(c.args);
    }
}

// The setup program's hidden flag: parsed like -minimized, never listed in the usage.
TEST(CommandLineTest, QuitIsAHiddenBooleanFlag) {
    struct Case {
        std::vector<std::string> args;
        bool quit;
        bool minimized;
    };
    const Case cases[] = {
        {{}, false, false},
        {{"--quit"}, true, false},
        {{"-quit"}, true, false},
        {{"--quit=false"}, false, false},
        {{"--minimized", "--quit"}, true, true},
        {{"ride.fit", "--quit"}, false, false},
    };
    for (const Case& c : cases) {
        auto r = ParseCommandLine(c.args);
        EXPECT_EQ(r.quit, c.quit) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.minimized, c.minimized) << ::testing::PrintToString(c.args);
        EXPECT_FALSE(r.exitNow()) << ::testing::PrintToString(c.args);
    }
    // The message names the flag with one dash even though it was given with two, and an invalid
    // value ends with status 2 just as it does for -minimized.
    auto bad = ParseCommandLine({"--quit=soon"});
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_EQ(bad.output, "invalid boolean value \"soon\" for -quit: parse error\n" + kUsage);
    EXPECT_EQ(ParseCommandLine({"--quit", "--help"}).output, kUsage);
}

TEST(CommandLineTest, HelpPrintsUsageToStandardOutputAndExitsZero) {
    for (const char* flag : {"-h", "-help", "--help", "--h", "-help=1"}) {
        // The flag under test stands between a valid and an unknown one. Status 0 shows that help
        // ends parsing on the spot: "--bogus" after it is never diagnosed, and "--minimized"
        // before it does not prevent the exit.
        auto r = ParseCommandLine({"--minimized", flag, "--bogus"});
        EXPECT_EQ(r.exitStatus, 0) << flag;
        EXPECT_FALSE(r.toStderr) << flag;
        EXPECT_EQ(r.output, kUsage) << flag;
    }
}

TEST(CommandLineTest, BadFlagsPrintUsageToStandardErrorAndExitTwo) {
    struct Case {
        std::string arg;
        std::string message;
    };
    // Names are case-sensitive, and an empty value after "=" is an error, unlike a flag with no
    // "=" at all. Syntax errors quote the whole argument, as in "---minimized", while the other
    // messages give the name behind a single dash.
    const Case cases[] = {
        {"--bogus", "flag provided but not defined: -bogus"},
        {"-Minimized", "flag provided but not defined: -Minimized"},
        {"--minimized=yes", "invalid boolean value \"yes\" for -minimized: parse error"},
        {"--minimized=", "invalid boolean value \"\" for -minimized: parse error"},
        {"---minimized", "bad flag syntax: ---minimized"},
        {"-=true", "bad flag syntax: -=true"},
    };
    for (const Case& c : cases) {
        auto r = ParseCommandLine({c.arg});
        EXPECT_EQ(r.exitStatus, 2) << c.arg;
        EXPECT_TRUE(r.toStderr) << c.arg;
        EXPECT_EQ(r.output, c.message + "\n" + kUsage) << c.arg;
    }
}

}  // namespace
}  // namespace zorvelin::startup
