#include "tests/hook_launcher.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/child_process.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "runner/check.hpp"
#include "runner/process_stop.hpp"
#include "runner/utf8.hpp"
#include "tests/case_evidence.hpp"
#include "tests/compact_json.hpp"
#include "tests/quoted_text.hpp"
#include "tests/tool_output_limit.hpp"
#include "tests/tool_path.hpp"
#include "tests/tool_time_limit.hpp"
#include "tests/tool_transcript.hpp"

namespace hook_chain {
namespace {

// One tool run as the case's transcript tells it, when the run belongs to
// a case the runner told of.
class TranscriptEntry {
  public:
    explicit TranscriptEntry(const ToolRequest& request) : transcript_(case_evidence::current_transcript()) {
        if (transcript_ != nullptr) run_ = transcript_->begin_run(request.args, request.environment, request.input);
    }

    platform::OutputObserver observer() {
        if (transcript_ == nullptr) return {};
        return [this](bool standard_error, std::string_view bytes) {
            transcript_->add_output(run_, standard_error, bytes);
        };
    }

    // A tool ended by a stop of the run stays running in the transcript:
    // the stop path tells of it, with its time until the stop.
    void ended(std::string ending, const platform::ChildProcess* child) {
        if (transcript_ == nullptr || runner::process_stopping()) return;
        std::optional<std::chrono::nanoseconds> duration;
        if (child != nullptr) duration = child->running_time();
        transcript_->end_run(run_, std::move(ending), duration.value_or(std::chrono::steady_clock::now() - started_));
    }

  private:
    ToolTranscript* transcript_;
    std::size_t run_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

std::string exit_text(std::int32_t exit_code, const platform::ChildProcess& child) {
    if (const std::optional<std::string> signal = child.end_signal_name()) {
        return "ended by signal " + *signal + " (exit code " + std::to_string(exit_code) + ")";
    }
    return "exit code " + std::to_string(exit_code);
}

// Gives the name used in failure texts: {"deliver", "a", "b"} yields "deliver", and a request
// without arguments yields the tool's own name.
std::string subcommand_of(const ToolRequest& request) {
    return request.args.empty() ? std::string("vorn") : request.args.front();
}

// The tool ran past its time limit and has been ended: the case fails
// naming the subcommand and the limit, followed by what the tool printed.
// When the system can tell, a line follows on how long the tool had been
// running: far less than the limit means a start that was slow, not a hang.
[[noreturn]] void fail_over_time(const ToolRequest& request, const ToolTimeLimit& limit,
                                 const platform::ChildOutput& output, const platform::ChildProcess& child,
                                 std::source_location where) {
    std::string printed = runner::utf8_lossy(output.out) + runner::utf8_lossy(output.err);
    if (printed.empty()) printed = "(nothing printed)";
    std::string message =
        subcommand_of(request) + " did not finish within " + limit.seconds_text + " s: " + quoted_text(printed);
    if (const std::optional<std::chrono::nanoseconds> running = child.running_time()) {
        message += std::string(running_time_separator) + seconds_text(*running) + " since it started)";
    }
    runner::fail(message, where);
}

// Whether the tool took all of its input; what it left in the pipe makes
// the verdict, whenever it ended.
void require_input_read(const ToolRequest& request, std::uint64_t unread, std::source_location where) {
    if (unread == 0) return;
    runner::setup_failed(subcommand_of(request) + " ended without reading its input: " + std::to_string(unread) +
                             " of " + std::to_string(request.input.size()) + " bytes unread",
                         where);
}

// A stream past the limit was drained but not kept: the case fails naming
// how much the tool printed there.
void require_output_within(const ToolRequest& request, const ToolOutputLimit& limit,
                           const platform::ChildOutput& output, std::source_location where) {
    std::string excess;
    const auto note = [&](std::uint64_t size, const char* stream) {
        // Compares the full amount printed, not the length of the part that was kept, which never
        // shows an excess. Output of exactly the limit passes.
        if (size <= limit.bytes()) return;
        // Both streams can be too long, and they are then named in one message: "N bytes on
        // standard output and M bytes on standard error".
        if (!excess.empty()) excess += " and ";
        excess += std::to_string(size) + " bytes on " + stream;
    };
    note(output.out_size, "standard output");
    note(output.err_size, "standard error");
    if (excess.empty()) return;
    runner::fail(subcommand_of(request) + " printed " + excess + ", more than the " + std::to_string(limit.mebibytes) +
                     " MiB limit",
                 where);
}

// The tool exited but what it started went on running (now ended): the case
// fails naming each process, and whether they kept its output open (which
// would otherwise have looked like a tool that never finished).
[[noreturn]] void fail_with_leftovers(const ToolRequest& request, std::int32_t exit_code,
                                      const std::vector<platform::LeftoverProcess>& leftovers,
                                      std::source_location where) {
    const std::string subcommand = subcommand_of(request);
    const bool one = leftovers.size() == 1;
    // For two processes the finished text looks like "deliver exited with 0 but left 2 processes
    // running: a (pid 41), b (pid 42)".
    std::string message = subcommand + " exited with " + std::to_string(exit_code) + " but left " +
                          std::to_string(leftovers.size()) + (one ? " process" : " processes") + " running: ";
    bool held_output = false;
    for (std::size_t index = 0; index < leftovers.size(); ++index) {
        if (index > 0) message += ", ";
        message += runner::utf8_lossy(leftovers[index].name) + " (pid " + std::to_string(leftovers[index].id) + ")";
        held_output = held_output || leftovers[index].held_output;
    }
    if (held_output) message += one ? "; it held its output open" : "; they held its output open";
    runner::fail(message, where);
}

// Lets run_tool tell a tool that was really slow from one whose output stayed open only because
// something it started still held it.
bool any_held_output(const std::vector<platform::LeftoverProcess>& leftovers) {
    for (const platform::LeftoverProcess& leftover : leftovers) {
        if (leftover.held_output) return true;
    }
    return false;
}

// How a step of a tool run that failed is told.
struct FailedStep {
    // Ends the run in the transcript, followed by the error; empty: the
    // transcript is left as it is.
    std::string_view ending;
    // The case's failure, followed by the error; nothing: a failed set-up.
    std::optional<std::string_view> failure;
};

[[noreturn]] void fail_step(const FailedStep& step, const std::error_code& error, TranscriptEntry& entry,
                            const platform::ChildProcess& child, std::source_location where) {
    const std::string described = runner::describe_error(error);
    if (!step.ending.empty()) entry.ended(std::string(step.ending) + described, child.started() ? &child : nullptr);
    if (!step.failure) runner::setup_failed(error, where);
    runner::fail(std::string(*step.failure) + ": " + described, where);
}

HookResult decoded(const ToolRun& run) {
    return HookResult{
        .stdout_text = runner::utf8_lossy(run.out),
        .stderr_text = runner::utf8_lossy(run.err),
        .exit_code = run.exit_code,
    };
}

HookResult run_hook(std::string_view subcommand, std::string payload, std::string_view spawn_failure,
                    std::string_view wait_failure, const FsPath& home, std::string_view session_id,
                    std::source_location where) {
    const ToolRun run = run_tool(
        ToolRequest{
            .args = {std::string(subcommand)},
            .environment = tool_environment(home, session_id),
            .input = payload,
            .spawn_failure = spawn_failure,
            .wait_failure = wait_failure,
            .read_failure = std::nullopt,
        },
        where);
    return decoded(run);
}

}  // namespace

EnvironmentOverrides tool_environment(const FsPath& home, std::optional<std::string_view> session_id) {
    // The same directory goes into HOME and USERPROFILE, so looking up the home directory leads to
    // the sandbox on both Unix and Windows.
    const std::string home_text = platform::path_to_utf8(home.path());
    EnvironmentOverrides environment = {
        {"HOME", home_text},
        {"USERPROFILE", home_text},
        {"ZINT_HOME", platform::path_to_utf8(home.join(".zint").path())},
    };
    if (session_id) environment.emplace_back("VORN_SESSION_ID", std::string(*session_id));
    return environment;
}

std::string hook_check_payload(std::string_view session_id) {
    // The ordered type keeps keys in the order they are inserted, where the default JSON type
    // would sort them by name. The payload text therefore follows the order of the assignments.
    nlohmann::ordered_json payload;
    payload["session_id"] = session_id;
    return compact_json(payload);
}

std::string hook_idle_payload(std::string_view session_id) {
    nlohmann::ordered_json payload;
    payload["session_id"] = session_id;
    payload["hook_event_name"] = "Stop";
    return compact_json(payload);
}

ToolRun run_tool(const ToolRequest& request, std::source_location where) {
    const ToolTimeLimitChoice& limit = tool_time_limit();
    std::optional<platform::Deadline> deadline;
    if (limit.limit) deadline = std::chrono::steady_clock::now() + limit.limit->duration;

    TranscriptEntry entry(request);
    std::error_code error;
    platform::ChildProcess child = platform::ChildProcess::spawn(
        platform::SpawnRequest{
            .program = platform::path_from_utf8(tool_exe_path()),
            .args = request.args,
            .env_overrides = request.environment,
        },
        error);
    const auto require = [&](const std::error_code& step_error, const FailedStep& step) {
        if (step_error) fail_step(step, step_error, entry, child, where);
    };
    require(error, {.ending = "not started: ", .failure = request.spawn_failure});

    const FailedStep set_up{.ending = {}, .failure = std::nullopt};
    require(child.write_stdin(request.input), set_up);
    child.close_stdin();

    const ToolOutputLimit& output_limit = tool_output_limit().limit;
    platform::ChildOutput output;
    require(child.read_outputs(output, deadline, output_limit.bytes(), entry.observer()),
            {.ending = "its output could not be read: ", .failure = request.read_failure});

    const FailedStep waiting{.ending = "could not be waited for: ", .failure = request.wait_failure};
    std::optional<std::int32_t> exit_code;
    std::int32_t ended_code = 0;
    if (output.complete && deadline) {
        require(child.wait_until(*deadline, exit_code), waiting);
    } else if (output.complete) {
        require(child.wait(ended_code), waiting);
        exit_code = ended_code;
    }
    if (!exit_code) {
        child.end_tree();
        require(child.wait(ended_code), waiting);
        entry.ended("ended at the time limit of " + limit.limit->seconds_text + " s", &child);
        // Output held open by what the tool left is that, not slowness.
        if (any_held_output(child.leftovers())) fail_with_leftovers(request, ended_code, child.leftovers(), where);
        fail_over_time(request, *limit.limit, output, child, where);
    }
    entry.ended(exit_text(*exit_code, child), &child);
    if (!child.leftovers().empty()) fail_with_leftovers(request, *exit_code, child.leftovers(), where);

    std::uint64_t unread = 0;
    require(child.unread_input(unread), set_up);
    require_input_read(request, unread, where);
    require_output_within(request, output_limit, output, where);
    return ToolRun{.out = std::move(output.out), .err = std::move(output.err), .exit_code = *exit_code};
}

HookResult run_hook_check(const FsPath& home, std::string_view session_id, std::source_location where) {
    return run_hook("hook-check", hook_check_payload(session_id), "failed to spawn hook-check",
                    "failed to wait on hook-check", home, session_id, where);
}

HookResult run_hook_idle(const FsPath& home, std::string_view session_id, std::source_location where) {
    return run_hook("hook-idle", hook_idle_payload(session_id), "failed to spawn hook-idle",
                    "failed to wait on hook-idle", home, session_id, where);
}

HookResult run_deliver(const FsPath& home, std::string_view agent, std::string_view sender, std::string_view message,
                       std::source_location where) {
    const ToolRun run = run_tool(
        ToolRequest{
            .args = {"deliver", std::string(agent), std::string(sender)},
            .environment = tool_environment(home, std::nullopt),
            .input = message,
            .spawn_failure = "deliver failed",
            .wait_failure = "deliver failed",
            .read_failure = "deliver failed",
        },
        where);
    return decoded(run);
}

}  // namespace hook_chain
