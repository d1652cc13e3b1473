// The browser hand-off on Windows: the URL protocol handler through `rundll32`, not waited for.
#include <string>

#include "platform/browser.hpp"
#include "platform/windows_command.hpp"

namespace zorvelin::platform {

std::string OpenBrowser(const std::string& url) {
    // Only web pages are handed on: the protocol handler would also open (and run) local files.
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
        return "not a web address: " + url;
    }
    return RunWindowsTool("rundll32", {"url.dll,FileProtocolHandler", url}, false);
}

}  // namespace zorvelin::platform
