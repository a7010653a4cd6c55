// A case's throwaway home directory with the agent host's settings in it.
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "tests/fs_path.hpp"

namespace hook_chain {

class SandboxHome {
  public:
    explicit SandboxHome(FsPath path);
    SandboxHome(const SandboxHome&) = delete;
    SandboxHome& operator=(const SandboxHome&) = delete;
    // Moving hands the directory over; the moved-from home removes nothing.
    SandboxHome(SandboxHome&& other) noexcept : path_(std::exchange(other.path_, FsPath())) {}
    SandboxHome& operator=(SandboxHome&&) = delete;
    // Removes the whole tree without following symbolic links out of it;
    // errors are ignored.
    ~SandboxHome();

    const FsPath& path() const { return path_; }

  private:
    FsPath path_;
};

// The texts laid into <home>/.claude.
std::string settings_json_text(std::string_view settings_tool_path);
inline constexpr std::string_view live_agent_ids_json_text = R"({"ids":[],"last_used":""})";

// Makes ".tmp" + 6 random letters or digits in the temporary directory and
// lays out .claude/settings.json and .claude/LIVE_AGENT_IDS.json in it.
SandboxHome make_sandbox_home(std::source_location where = std::source_location::current());

}  // namespace hook_chain
