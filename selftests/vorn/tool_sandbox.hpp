// A throwaway home directory with agent perches, and runs of the vorn binary
// against it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "selftests/support/file_contents.hpp"
#include "selftests/support/program_run.hpp"
#include "selftests/support/scratch_directory.hpp"

namespace vorn_test {

using selftest::ProgramRun;

class ToolSandbox {
  public:
    ToolSandbox();
    // A home whose path is exactly `home_length` bytes long (at least the
    // length of a plain sandbox home), made of nested directories.
    explicit ToolSandbox(std::size_t home_length);
    ToolSandbox(const ToolSandbox&) = delete;
    ToolSandbox& operator=(const ToolSandbox&) = delete;

    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path data_dir() const { return home_ / ".zint"; }
    std::filesystem::path vornery() const { return data_dir() / "vornery"; }
    std::filesystem::path perch(const std::string& agent) const { return vornery() / agent; }
    std::filesystem::path session_cache() const { return vornery() / ".session-cache"; }

    // Lays out <vornery>/<agent>/ with inbox/, ready and an info.json bound to
    // `session_id`; returns the perch.
    std::filesystem::path make_perch(const std::string& agent, const std::string& session_id) const;

    // Runs `vorn args...` with HOME, USERPROFILE and ZINT_HOME pointing into
    // the sandbox and VORN_SESSION_ID set to `env_session` (empty: none).
    ProgramRun run(const std::vector<std::string>& args, const std::string& input,
                   const std::string& env_session = "") const;
    // The same, with `program` started instead of vorn (a wrapper that runs
    // vorn itself, for example with its output redirected).
    ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::string& input, const std::string& env_session = "") const;
    // The hooks, given the payload the agent host would send.
    ProgramRun hook_check(const std::string& session_id) const;
    ProgramRun hook_idle(const std::string& session_id) const;
    ProgramRun deliver(const std::string& agent, const std::string& sender, const std::string& message) const;

    // Starts a hook-check as hook_check() runs it and leaves it running; the
    // caller ends it (see finish_or_kill).
    platform::ChildProcess start_hook_check(const std::string& session_id) const;

  private:
    platform::SpawnRequest request(const std::filesystem::path& program, const std::vector<std::string>& args,
                                   const std::string& env_session) const;

    selftest::ScratchDirectory root_{"vorn-test"};
    std::filesystem::path home_ = root_.path();
};

struct EndedRun {
    ProgramRun run;  // what came before the end
    bool killed = false;
};

// Collects what `child` prints until it ends; a child still running at
// `kill_at` (when given) is killed (SIGKILL on POSIX, TerminateProcess on
// Windows).
EndedRun finish_or_kill(platform::ChildProcess& child, std::optional<platform::Deadline> kill_at);

// The vorn binary under test.
std::filesystem::path tool_path();

bool path_exists(const std::filesystem::path& path);
using selftest::read_file;
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Direct access to a perch's spool, as another process would have it.
struct StoredMessage {
    std::string from;
    std::string body;
    std::int64_t created_at = 0;
    std::int64_t ttl_seconds = 0;
    std::int64_t delivered = 0;
};

void seed_spool(const std::filesystem::path& spool_file, const std::vector<StoredMessage>& rows);
std::vector<StoredMessage> read_spool(const std::filesystem::path& spool_file);

std::int64_t unix_now();

// The additionalContext of hook-check output, after checking that the output
// is exactly one UserPromptSubmit hook object.
std::string additional_context(const std::string& hook_output);

}  // namespace vorn_test
