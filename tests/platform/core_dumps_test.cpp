#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core_dumps.hpp"

namespace zorvelin::platform {
namespace {

// In a child process, so the test process keeps its own settings: after the call the process
// may write no core file and is not dumpable.
TEST(CoreDumpsTest, AreTurnedOffForTheProcess) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit before{};
        ::getrlimit(RLIMIT_CORE, &before);
        const bool wasDumpable = ::prctl(PR_GET_DUMPABLE) == 1;
        const std::string error = DisableCoreDumps();
        rlimit after{};
        ::getrlimit(RLIMIT_CORE, &after);
        int code = 0;
        if (!error.empty())
            code |= 1;
        if (after.rlim_cur != 0 || after.rlim_max != 0)
            code |= 2;
        if (::prctl(PR_GET_DUMPABLE) != 0)
            code |= 4;
        if (!wasDumpable)
            code |= 8;  // the test would show nothing
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: an error, 2: the core size limit is not 0, 4: still dumpable, 8: the child was "
           "not dumpable to begin with";
}

}  // namespace
}  // namespace zorvelin::platform
