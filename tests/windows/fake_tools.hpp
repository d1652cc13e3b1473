#pragma once
// A scratch world for starting Windows tools: folders to put on PATH, copies of the fake tool
// (windows_fake_tool.exe, built beside the tests) under any name, and the record of each run.
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "win_support.hpp"

namespace zorvelin::wintest {

// One start of the fake tool (or of a planted batch file), as it recorded it.
struct ToolRun {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::string stdinKind, stdoutKind, stderrKind;  // "char" for the null device
    std::string probe;                              // "inherited" or "absent"
    bool ended = false;
};

class ToolWorld {
  public:
    ToolWorld();

    // A folder of the world (created), such as "a" or "tools dir".
    std::filesystem::path Folder(const std::string& name) const;
    // Copies the fake tool to `folder`/`fileName` and returns the copy's path.
    std::filesystem::path Plant(const std::string& folder, const std::string& fileName) const;
    // Writes a batch file `folder`/`fileName` that records its own start in the log.
    std::filesystem::path PlantBatch(const std::string& folder, const std::string& fileName) const;
    // PATH made of the world's folders, in this order.
    std::string PathOf(const std::vector<std::string>& folders) const;

    // The runs recorded so far, in order.
    std::vector<ToolRun> Runs() const;
    // File whose creation releases a fake started with HoldTools().
    std::filesystem::path HoldFile() const { return dir_ / "release"; }
    void HoldTools() { hold_.emplace("ZORVELIN_FAKE_HOLD", HoldFile().string()); }
    void ExitWith(int status) { exit_.emplace("ZORVELIN_FAKE_EXIT", std::to_string(status)); }

  private:
    testing::TempDir dir_;
    std::filesystem::path log_;
    ScopedEnv logEnv_;
    std::optional<ScopedEnv> hold_{std::in_place, "ZORVELIN_FAKE_HOLD", std::nullopt};
    std::optional<ScopedEnv> exit_{std::in_place, "ZORVELIN_FAKE_EXIT", std::nullopt};
};

}  // namespace zorvelin::wintest
