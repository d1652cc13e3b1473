// ardvik-stub: the stand-in Ardvik service on 127.0.0.1, for demonstrations and manual tests.
//
//   ardvik-stub [--port N] [--data DIR] [--cert FILE --key FILE]
//
// The first line of output is "listening on <origin>"; then each mailed code ("code for
// rider@example.com: 123456") and each request. Stops on Ctrl+C or SIGTERM.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "stub_server.hpp"

namespace {

int Usage(const std::string& problem) {
    std::cerr << "ardvik-stub: " << problem << "\n"
              << "usage: ardvik-stub [--port N] [--data DIR] [--cert FILE --key FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    zorvelin::stub::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return Usage("a stand-in for the Ardvik service");
        if (i + 1 >= argc)
            return Usage("missing value after " + arg);
        std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            long port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || port < 0 || port > 65535)
                return Usage("bad port " + value);
            options.port = static_cast<int>(port);
        } else if (arg == "--data") {
            options.dataDir = value;
        } else if (arg == "--cert") {
            options.certFile = value;
        } else if (arg == "--key") {
            options.keyFile = value;
        } else {
            return Usage("unknown option " + arg);
        }
    }
    if (options.certFile.empty() != options.keyFile.empty()) {
        return Usage("--cert and --key go together");
    }
    options.log = [](const std::string& line) { std::cout << line << std::endl; };

    // The serving threads inherit this mask, so only sigwait below sees the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    zorvelin::stub::Server server(options);
    if (auto error = server.start(); !error.empty()) {
        std::cerr << "ardvik-stub: " << error << "\n";
        return 1;
    }
    std::cout << "listening on " << server.origin() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
