#include <sys/resource.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/core_dumps.hpp"
#include "platform/errno_text.hpp"

namespace zorvelin::platform {

std::string DisableCoreDumps() {
    std::string error;
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0)
        error = std::string("setrlimit: ") + ErrnoText(errno);
#ifdef __linux__
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 && error.empty())
        error = std::string("prctl: ") + ErrnoText(errno);
#endif
    return error;
}

}  // namespace zorvelin::platform
