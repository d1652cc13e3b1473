/*
 * Sets up scratch folders holding copies of the fake tool or small batch files, and turns the log
 * they append to into one record per start. The constructor puts the log path in the environment,
 * so a tool started afterwards inherits it and writes there. Runs() parses the whole log afresh on
 * every call, which lets a test poll it while a tool is still running.
 */
#include "fake_tools.hpp"

#include <sstream>
#include <stdexcept>

namespace zorvelin::wintest {

// Both paths are built from dir_, so dir_ must stay declared ahead of log_ and logEnv_.
ToolWorld::ToolWorld()
    : log_(dir_ / "runs.log"), logEnv_("ZORVELIN_FAKE_LOG", (dir_ / "runs.log").string()) {}

std::filesystem::path ToolWorld::Folder(const std::string& name) const {
    auto folder = dir_ / name;
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path ToolWorld::Plant(const std::string& folder,
                                       const std::string& fileName) const {
    auto target = Folder(folder) / fileName;
    std::filesystem::copy_file(ProgramDir() / "windows_fake_tool.exe", target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
}

std::filesystem::path ToolWorld::PlantBatch(const std::string& folder,
                                            const std::string& fileName) const {
    auto target = Folder(folder) / fileName;
    // %~f0 expands to the batch file's own full path. No arguments or stream kinds are written, so
    // those fields stay empty in its record.
    testing::WriteFile(target,
                       "@echo program=%~f0>>\"%ZORVELIN_FAKE_LOG%\"\r\n"
                       "@echo end>>\"%ZORVELIN_FAKE_LOG%\"\r\n");
    return target;
}

std::string ToolWorld::PathOf(const std::vector<std::string>& folders) const {
    std::string path;
    for (const auto& f : folders) {
        // The separator goes only between entries: two folders give one semicolon, and an empty
        // list gives an empty PATH.
        if (!path.empty())
            path += ';';
        path += Folder(f).string();
    }
    return path;
}

std::vector<ToolRun> ToolWorld::Runs() const {
    std::vector<ToolRun> runs;
    std::istringstream in(testing::ReadFile(log_));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A batch file's echo leaves a space before the redirection.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        // Matches the key only at the start of the line and keeps everything after the first
        // equals sign, so "arg=a=b" yields "a=b".
        auto value = [&](const char* key) -> std::optional<std::string> {
            std::string k = std::string(key) + "=";
            if (line.rfind(k, 0) != 0)
                return std::nullopt;
            return line.substr(k.size());
        };
        // Lines carry no mark of their run, so a program line opens a new record and later lines
        // belong to the latest one.
        if (auto v = value("program")) {
            runs.push_back({*v, {}, {}, {}, {}, {}, false});
        } else if (runs.empty()) {
            throw std::runtime_error("tool log starts with: " + line);
        } else if (auto a = value("arg")) {
            runs.back().args.push_back(*a);
        } else if (auto s = value("stdin")) {
            runs.back().stdinKind = *s;
        } else if (auto o = value("stdout")) {
            runs.back().stdoutKind = *o;
        } else if (auto e = value("stderr")) {
            runs.back().stderrKind = *e;
        } else if (auto p = value("probe")) {
            runs.back().probe = *p;
        } else if (line == "end") {
            runs.back().ended = true;
        }
    }
    return runs;
}

}  // namespace zorvelin::wintest
