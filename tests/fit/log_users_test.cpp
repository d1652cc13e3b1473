/*
 * Checks how users are read from log files, from the smallest step up. The first tests cover the
 * number in a file name, the text of a remembered account and the grammar over lines of text.
 * LineReader and trimSpace are then tried at their limits. Last, LogFolder writes real files and
 * checks the order in which they are read and how their users are merged, where that order decides
 * both the position of a user and which name is kept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fit/fit.hpp"
#include "fit/line_reader.hpp"
#include "fit/log_users.hpp"
#include "fit/paths.hpp"
#include "temp_dir.hpp"

namespace zorvelin::fit {
namespace {

namespace fs = std::filesystem;
using Users = std::vector<User>;

Users FromText(std::string_view text) {
    LineReader reader = LineReader::FromText(text);
    return parseLogLines(reader);
}

// The name must start with PlayerLog in any letter case, followed by a whole signed number and at
// most one extension. PlayerLog3.log.bak fails because 3.log is no number. 9223372036854775807 is
// the largest value held; one more gives no number instead of wrapping round.
TEST(PlayerLogNumber, NamesAndNumbers) {
    struct {
        const char* name;
        std::optional<std::int64_t> n;
    } cases[] = {
        {"PlayerLog2.log", 2},
        {"playerlog10.txt", 10},
        {"PLAYERLOG007", 7},
        {"PlayerLog-1.log", -1},
        {"PlayerLog+4.log", 4},
        {"PlayerLog9223372036854775807.log", INT64_MAX},
        {"PlayerLog-9223372036854775808", INT64_MIN},
        {"PlayerLog9223372036854775808.log", std::nullopt},
        {"PlayerLog.log", std::nullopt},
        {"PlayerLog_old.log", std::nullopt},
        {"PlayerLog3.log.bak", std::nullopt},
        {"PlayerLog 3.log", std::nullopt},
        {"PlayerLog+-3.log", std::nullopt},
        {"PlayerLog-.log", std::nullopt},
        {"PlayerLog", std::nullopt},
        {"Player", std::nullopt},
        {"Launcher.log", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(playerLogNumber(c.name), c.n) << c.name;
}

// The last pair of parentheses holds the ID, so Jane (Team) (123456) keeps (Team) in the name.
// Without a closing parenthesis, or with nothing before the opening one, the whole text is the ID.
// The pair is name first, then ID, the reverse of the order in User.
TEST(ParseRemembered, NameAndID) {
    struct {
        const char* text;
        const char* name;
        const char* id;
    } cases[] = {
        {" Jane Doe (123456) ", "Jane Doe", "123456"},
        {"123456", "", "123456"},
        {"Jane (Team) (123456)", "Jane (Team)", "123456"},
        {"Jane Doe (123456", "", "Jane Doe (123456"},
        {"(123456)", "", "(123456)"},
        {"Jane Doe ()", "Jane Doe", ""},
        {"Jane Doe (  42  )", "Jane Doe", "42"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseRemembered(c.text), std::make_pair(std::string(c.name), std::string(c.id)))
            << c.text;
    }
}

// An account line makes its ID the current one, and a name line fills that user's name if it is
// still empty. A remembered line adds its own user and ends the current one: after account 1 and
// Bob (2), the name Ann goes to nobody. An empty ID adds no user.
TEST(LogLines, GrammarTable) {
    struct {
        const char* name;
        const char* text;
        Users expected;
    } cases[] = {
        {"remembered with time prefix",
         "[10:00:01] Remembered Account: Jane Doe (123456)\n",
         {{"123456", "Jane Doe"}}},
        {"remembered bare id", "Remembered Account: 123456", {{"123456", ""}}},
        {"remembered without closing parenthesis",
         "Remembered Account: Jane Doe (123456",
         {{"Jane Doe (123456", ""}}},
        {"remembered empty id", "Remembered Account: Jane Doe ()", {}},
        {"account then name",
         "[Info] -- Account: 123456\n[Info] -- Name: Jane Doe\n",
         {{"123456", "Jane Doe"}}},
        {"other lines between account and name",
         "-- Account: 7\nloading...\n[x] something else\n-- Name: Ann\n",
         {{"7", "Ann"}}},
        {"only the first bracket prefix is removed", "[a] [b] -- Account: 42", {}},
        {"no bracket prefix and no known start", "10:00:01 -- Account: 42", {}},
        {"name after remembered is ignored",
         "-- Account: 1\nRemembered Account: Bob (2)\n-- Name: Ann\n",
         {{"1", ""}, {"2", "Bob"}}},
        {"second name does not replace the first",
         "-- Account: 1\n-- Name: Ann\n-- Name: Bea\n",
         {{"1", "Ann"}}},
        {"empty account clears the current one",
         "-- Account: 1\n-- Account:   \n-- Name: Ann\n",
         {{"1", ""}}},
        {"empty name changes nothing", "-- Account: 1\n-- Name:\n-- Name: Ann\n", {{"1", "Ann"}}},
        {"name found later in a remembered line",
         "-- Account: 5\nRemembered Account: Eve (5)\n",
         {{"5", "Eve"}}},
        {"first non-empty name stays",
         "Remembered Account: A (9)\nRemembered Account: B (9)\n",
         {{"9", "A"}}},
        {"ids differ by letter case", "-- Account: ab\n-- Account: AB\n", {{"ab", ""}, {"AB", ""}}},
        {"name before any account is ignored", "-- Name: Ann\n-- Account: 3\n", {{"3", ""}}},
        {"crlf line ends", "-- Account: 3\r\n-- Name: Ann\r\n", {{"3", "Ann"}}},
        {"unicode white space trimmed",
         "\xE3\x80\x80[t] \xC2\xA0-- Account:\xE2\x80\x83 77 \xE2\x80\xA8\n-- Name: "
         "\xC2\x85Zoë\t\n",
         {{"77", "Zoë"}}},
        {"prefixes are case-sensitive", "remembered account: 1\n-- account: 2\n", {}},
        {"invalid utf-8 is not white space",
         "-- Account: \xC2 1\xE2\x80",
         {{"\xC2 1\xE2\x80", ""}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FromText(c.text), c.expected) << c.name;
}

TEST(LineReader, SplitsLinesAndStopsAtTheLimit) {
    auto lines = [](std::string_view text, bool* failed = nullptr) {
        LineReader reader = LineReader::FromText(text);
        std::vector<std::string> out;
        std::string_view line;
        while (reader.next(line))
            out.emplace_back(line);
        if (failed)
            *failed = reader.failed();
        return out;
    };
    // One carriage return is dropped from the end of a line, even from a last line without a line
    // feed. Where two stand before the line feed, the first one stays.
    EXPECT_EQ(lines("a\nb\r\n\r\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(lines("a\r"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(lines(""), (std::vector<std::string>{}));
    EXPECT_EQ(lines("x\r\r\n"), (std::vector<std::string>{"x\r"}));

    // A line that fits exactly with its line feed, then one that does not.
    const std::string fits(kLineBufferLimit - 1, 'f');
    // With its line feed this line takes kLineBufferLimit + 1 bytes, one too many.
    const std::string tooLong(kLineBufferLimit, 'g');
    bool failed = false;
    // The reader stops at the long line rather than skipping it, so the line after it is not
    // delivered, while the two before it are kept.
    auto got = lines(fits + "\nshort\n" + tooLong + "\nnever\n", &failed);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], fits);
    EXPECT_EQ(got[1], "short");
    EXPECT_TRUE(failed);
    // Without a line feed the last line must still fit in the buffer.
    got = lines("a\n" + tooLong, &failed);
    EXPECT_EQ(got, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(failed);
    // At the end of the text the largest line is also kLineBufferLimit - 1 bytes, although no line
    // feed follows.
    got = lines("a\n" + fits, &failed);
    EXPECT_EQ(got.size(), 2u);
    EXPECT_FALSE(failed);
}

TEST(LineReader, ReadErrorEndsTheReading) {
    int calls = 0;
    // The first call delivers six bytes, a whole line and the start of another; the second reports
    // an error with -1. The unfinished "tw" is not returned as a line, unlike a last line at a
    // normal end of text.
    LineReader reader([&](char* buffer, std::size_t) -> long {
        if (calls++ == 0) {
            std::memcpy(buffer, "one\ntw", 6);
            return 6;
        }
        return -1;
    });
    std::string_view line;
    ASSERT_TRUE(reader.next(line));
    EXPECT_EQ(line, "one");
    EXPECT_FALSE(reader.next(line));
    EXPECT_TRUE(reader.failed());
}

TEST(TrimSpace, UnicodeWhiteSpaceSet) {
    // Every White_Space character is trimmed at both ends; similar characters are kept.
    const char* spaces[] = {"\t",           "\n",           "\v",
                            "\f",           "\r",           " ",
                            "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                            "\xE2\x80\x80", "\xE2\x80\x8A", "\xE2\x80\xA8",
                            "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                            "\xE3\x80\x80"};
    for (const char* s : spaces) {
        // The character between x and y must survive, since only the ends are trimmed, and the
        // doubled one at the end shows that trimming repeats.
        EXPECT_EQ(trimSpace(std::string(s) + "x" + s + "y" + s + s), std::string("x") + s + "y")
            << ::testing::PrintToString(s);
    }
    // Includes pieces of longer sequences: 0x85 alone is not the two-byte character C2 85 that is
    // trimmed above.
    const char* kept[] = {"\xE2\x80\x8B" /* zero width space */, "\xC2\xA1", "\xE2\x80", "\x85",
                          "\xEF\xBB\xBF" /* byte order mark */};
    for (const char* s : kept)
        EXPECT_EQ(trimSpace(s), s) << ::testing::PrintToString(s);
    EXPECT_EQ(trimSpace(" \t "), "");
}

class LogFolder : public ::testing::Test {
  protected:
    testing::TempDir dir;
    fs::path logs() const { return dir / "LogFiles"; }
    void Log(const std::string& name, std::string_view text) {
        testing::WriteFile(logs() / name, text);
    }
};

// Numbered files come first, by value, so 2 precedes 10 although 10 sorts first as text. The rest
// follow by name. Subfolders are not entered, and a folder named like a log is left out.
TEST_F(LogFolder, ReadingOrder) {
    for (const char* f : {"PlayerLog.log", "PlayerLog10.log", "playerlog2.txt", "Launcher.log"})
        Log(f, "");
    fs::create_directories(logs() / "Old");
    Log("Old/PlayerLog1.log", "");
    fs::create_directories(logs() / "PlayerLog0.log");  // a folder, whatever its name
    const std::string base = logs().string() + kSeparator;
    EXPECT_EQ(logFiles(logs().string()),
              (std::vector<std::string>{base + "playerlog2.txt", base + "PlayerLog10.log",
                                        base + "Launcher.log", base + "PlayerLog.log"}));
    EXPECT_TRUE(logFiles((dir / "missing").string()).empty());
}

// PlayerLog1 is read first and gives 2 and 3. PlayerLog2 adds 1 as Ann and names 2 Bob; Launcher
// names 3 Cat, but Bea comes too late for 1. zzz.txt adds 4.
TEST_F(LogFolder, MergesFilesInReadingOrder) {
    Log("PlayerLog2.log", "-- Account: 1\n-- Name: Ann\nRemembered Account: Bob (2)\n");
    Log("PlayerLog1.log", "-- Account: 2\n-- Account: 3\n");
    Log("Launcher.log", "Remembered Account: Cat (3)\nRemembered Account: Bea (1)\n");
    Log("zzz.txt", "Remembered Account: 4\n");
    EXPECT_EQ(DiscoverLogUsers(dir.str()),
              (Users{{"2", "Bob"}, {"3", "Cat"}, {"1", "Ann"}, {"4", ""}}));
}

// User 1, read before the long line, is kept and 2 after it is lost, yet the next file is still
// read.
TEST_F(LogFolder, OverLongLineEndsOnlyThatFile) {
    Log("PlayerLog1.log",
        "-- Account: 1\n" + std::string(kLineBufferLimit + 10, 'x') + "\n-- Account: 2\n");
    Log("PlayerLog2.log", "-- Account: 3\n");
    EXPECT_EQ(DiscoverLogUsers(dir.str()), (Users{{"1", ""}, {"3", ""}}));
}

TEST_F(LogFolder, NothingWithoutLogFiles) {
    EXPECT_TRUE(DiscoverLogUsers(dir.str()).empty());
    EXPECT_TRUE(DiscoverLogUsers("").empty());
    EXPECT_TRUE(parseLogUsers((dir / "missing.log").string()).empty());
}

}  // namespace
}  // namespace zorvelin::fit
