// The ardvik-stub program as the demonstration script runs it: it names its origin first,
// prints each mailed code, keeps uploads in its data folder and stops on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ardvik/client.hpp"
#include "temp_dir.hpp"

namespace zorvelin::ardvik {
namespace {

// Reads one line from `in` (without its line feed); false at the end.
bool ReadLine(std::FILE* in, std::string& line) {
    line.clear();
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c == '\n')
            return true;
        line += char(c);
    }
    return !line.empty();
}

TEST(StubProgram, ServesUntilTerminated) {
    testing::TempDir dir;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::string data = (dir / "data").string();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(ARDVIK_STUB_PROGRAM, "ardvik-stub", "--port", "0", "--data", data.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::FILE* in = fdopen(out[0], "r");
    ASSERT_NE(in, nullptr);

    std::string line;
    ASSERT_TRUE(ReadLine(in, line));
    ASSERT_EQ(line.rfind("listening on http://127.0.0.1:", 0), 0u) << line;
    Client client(ClientSettings{line.substr(std::string("listening on ").size())});
    EXPECT_EQ(client.RequestEmailOTP("rider@example.com"), "");
    std::string code;
    while (ReadLine(in, line)) {
        if (line.rfind("code for rider@example.com: ", 0) == 0) {
            code = line.substr(line.rfind(' ') + 1);
            break;
        }
    }
    auto token = client.CompleteEmailLogin("rider@example.com", code);
    ASSERT_TRUE(token.ok()) << token.error;
    testing::WriteFile(dir / "ride.fit", "bytes");
    auto uploaded = client.UploadActivity(token.value, (dir / "ride.fit").string(), "ride");
    ASSERT_TRUE(uploaded.ok()) << uploaded.error;
    EXPECT_EQ(testing::ReadFile(dir / "data" / (uploaded.value.ID + ".fit")), "bytes");

    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::fclose(in);
}

}  // namespace
}  // namespace zorvelin::ardvik
