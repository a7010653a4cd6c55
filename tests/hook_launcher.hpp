// Running the tool under test: its environment, the hook payloads, and the
// one function that starts it, feeds its input and collects its outputs.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fs_path.hpp"

namespace hook_chain {

// What one hook or `deliver` run produced, both outputs decoded as lossy
// UTF-8.
struct HookResult {
    std::string stdout_text;
    std::string stderr_text;
    std::int32_t exit_code = 0;
};

using EnvironmentOverrides = std::vector<std::pair<std::string, std::string>>;

// HOME, USERPROFILE and ZINT_HOME (= home/.zint), plus VORN_SESSION_ID when a
// session is given. Set on the child alone; the rest is inherited.
EnvironmentOverrides tool_environment(const FsPath& home, std::optional<std::string_view> session_id);

// The compact hook events written to the tool's standard input.
std::string hook_check_payload(std::string_view session_id);
std::string hook_idle_payload(std::string_view session_id);

struct ToolRequest {
    std::vector<std::string> args;
    EnvironmentOverrides environment;
    std::string_view input;
    // Messages for the steps that end the case with a text of their own
    // (": " and the error follow). A read failure without its own message
    // uses the set-up failure form, as a failed write always does.
    std::string_view spawn_failure;
    std::string_view wait_failure;
    std::optional<std::string_view> read_failure;
};

// What the tool printed, as the raw bytes, and its exit code.
struct ToolRun {
    std::string out;  // raw bytes
    std::string err;  // raw bytes
    std::int32_t exit_code = 0;
};

// Starts the tool, hands it `input` and closes its standard input, drains
// both outputs together and waits for it. Under a time limit
// (HOOK_CHAIN_TOOL_TIMEOUT) a tool still running when it passes is ended with
// all it started, and the case fails. A tool that ended leaving any of its
// input unread fails the case in the set-up failure form ("SUBCOMMAND ended
// without reading its input: N of M bytes unread"), however fast it ended.
// Of each output at most the limit (HOOK_CHAIN_OUTPUT_LIMIT) is kept; a tool
// that printed more fails the case ("SUBCOMMAND printed N bytes on standard
// output, more than the L MiB limit").
// What the time-limit message says after the limit and what was printed,
// before "N.NNN s since it started)", when the system can tell.
inline constexpr std::string_view running_time_separator = "\n(running for ";

ToolRun run_tool(const ToolRequest& request, std::source_location where = std::source_location::current());

HookResult run_hook_check(const FsPath& home, std::string_view session_id,
                          std::source_location where = std::source_location::current());
HookResult run_hook_idle(const FsPath& home, std::string_view session_id,
                         std::source_location where = std::source_location::current());

// `deliver AGENT SENDER` with `message` on standard input and no session
// variable.
HookResult run_deliver(const FsPath& home, std::string_view agent, std::string_view sender, std::string_view message,
                       std::source_location where = std::source_location::current());

}  // namespace hook_chain
