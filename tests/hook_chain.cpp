// The hook_chain suite: seven cases that run the vorn tool's hook chain
// against throwaway home directories, and the registry that hands them to
// the runner.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hook_chain_case_positions.hpp"
#include "platform/text.hpp"
#include "runner/case_entry.hpp"
#include "runner/check.hpp"
#include "runner/run/runner.hpp"
#include "tests/case_evidence.hpp"
#include "tests/file_io.hpp"
#include "tests/fs_path.hpp"
#include "tests/hook_launcher.hpp"
#include "tests/inbox.hpp"
#include "tests/keep_failed.hpp"
#include "tests/perch.hpp"
#include "tests/quoted_text.hpp"
#include "tests/sandbox_home.hpp"
#include "tests/spool.hpp"
#include "tests/tool_output_limit.hpp"
#include "tests/tool_path.hpp"
#include "tests/tool_time_limit.hpp"
#include "tests/white_space.hpp"

namespace hook_chain {
namespace {

// A plain byte search, so case counts and a match may begin or end in the middle of a word.
bool contains(std::string_view text, std::string_view literal) { return text.find(literal) != std::string_view::npos; }

// The cases. Each returns to pass; its first failed check ends it.

void full_hook_chain_deliver_check_idle() {
    const SandboxHome home = make_sandbox_home();
    // `deliver` addresses the perch by agent name and is started without a session variable, while
    // both hooks are given only the session id. The two strings used further down must therefore
    // equal the ones passed here, or the steps would not meet at the same perch.
    const FsPath perch = make_perch(home.path(), "chain-agent", "test-session-chain-007");

    const HookResult delivered = run_deliver(home.path(), "chain-agent", "test-sender", "Chain test message\n");
    // The tool's stderr goes into the failure text, since the exit code alone would not tell why
    // `deliver` refused.
    RUNNER_CHECK_EQ_MSG(delivered.exit_code, 0, "deliver should exit 0, stderr: " + quoted_text(delivered.stderr_text));
    RUNNER_CHECK_MSG(perch.join(".has-messages").exists(), ".has-messages should be set after deliver");

    const HookResult check = run_hook_check(home.path(), "test-session-chain-007");
    RUNNER_CHECK_EQ(check.exit_code, 0);
    RUNNER_CHECK_MSG(contains(check.stdout_text, "Chain test message"),
                     "hook-check should output the delivered message, got: " + quoted_text(check.stdout_text));
    // Both files are looked up before hook-idle starts. `.has-messages` was present a moment ago,
    // so its absence shows that hook-check took it away, and the absence of `.idle-ready` is what
    // lets the last check of this case credit hook-idle with creating it.
    RUNNER_CHECK(!perch.join(".has-messages").exists());
    RUNNER_CHECK(!perch.join(".idle-ready").exists());

    const HookResult idle = run_hook_idle(home.path(), "test-session-chain-007");
    RUNNER_CHECK_EQ(idle.exit_code, 0);
    // hook-check has already printed this message, so seeing it again here would mean it was
    // handed out twice.
    RUNNER_CHECK_MSG(!contains(idle.stdout_text, "Chain test message"),
                     "hook-idle should NOT re-output already drained messages");
    RUNNER_CHECK_MSG(perch.join(".idle-ready").exists(), ".idle-ready should be set after hook-idle");
}

// Seeds `.idle-ready` by hand instead of running hook-idle first, so that a failure points at
// hook-check alone.
void hook_check_clears_idle_ready() {
    const SandboxHome home = make_sandbox_home();
    const FsPath perch = make_perch(home.path(), "idle-agent", "test-session-idle-003");
    write_file(perch.join(".idle-ready"), "");
    // Proves the seed is visible at the path the final check uses; otherwise that check could pass
    // for a file that was never there.
    RUNNER_CHECK(perch.join(".idle-ready").exists());

    const HookResult result = run_hook_check(home.path(), "test-session-idle-003");
    RUNNER_CHECK_EQ(result.exit_code, 0);
    RUNNER_CHECK_MSG(!perch.join(".idle-ready").exists(),
                     ".idle-ready should be cleared by hook-check (agent is busy)");
}

// Puts the message straight into the spool database, bypassing `deliver`, then checks both what
// hook-check prints and what it records in the database.
void hook_check_drains_pending_message() {
    const SandboxHome home = make_sandbox_home();
    const FsPath perch = make_perch(home.path(), "msg-agent", "test-session-msg-002");
    const FsPath spool_path = perch.join("spool.db");
    {
        // The inner scope destroys this connection before the tool starts, so the tool does not
        // share the database with a connection still held by the case.
        SpoolConnection spool = open_spool(spool_path);
        create_spool_table(spool);
        insert_spool_message(spool, "friend", "Hello from integration test", 0, 0);
    }
    // `deliver` would have left this flag, as the full chain case checks. The row was inserted
    // without it, so the flag has to be made by hand.
    write_file(perch.join(".has-messages"), "");

    const HookResult result = run_hook_check(home.path(), "test-session-msg-002");
    RUNNER_CHECK_EQ_MSG(result.exit_code, 0, "hook-check should always exit 0");
    RUNNER_CHECK_MSG(contains(result.stdout_text, "hookSpecificOutput"),
                     "hook-check should output hookSpecificOutput JSON, got: " + quoted_text(result.stdout_text));
    RUNNER_CHECK_MSG(contains(result.stdout_text, "Hello from integration test"),
                     "hook-check should include message body in output, got: " + quoted_text(result.stdout_text));
    RUNNER_CHECK_MSG(contains(result.stdout_text, "vorn_messages"),
                     "hook-check should wrap messages in vorn_messages XML, got: " + quoted_text(result.stdout_text));
    RUNNER_CHECK_MSG(!perch.join(".has-messages").exists(),
                     ".has-messages sentinel should be cleared after hook-check drain");

    // Opened afresh once the tool has exited, to read what it left in the database. One row was
    // seeded, so a complete drain gives 1 delivered and 0 pending; checking both counts also
    // catches a row that was removed instead of marked.
    SpoolConnection spool = open_spool(spool_path);
    RUNNER_CHECK_EQ_MSG(count_delivered_messages(spool), 1,
                        "spool message should be marked delivered after hook-check");
    RUNNER_CHECK_EQ_MSG(count_pending_messages(spool), 0, "no pending messages should remain after hook-check");
}

void hook_check_no_messages_returns_empty() {
    const SandboxHome home = make_sandbox_home();
    make_perch(home.path(), "empty-agent", "test-session-empty-001");

    const HookResult result = run_hook_check(home.path(), "test-session-empty-001");
    RUNNER_CHECK_EQ_MSG(result.exit_code, 0, "hook-check should always exit 0");
    // White space is trimmed first, so a lone line feed on stdout still counts as empty. The
    // hook-idle case below is stricter and accepts no byte at all.
    RUNNER_CHECK_MSG(trim_white_space(result.stdout_text).empty(),
                     "hook-check with no messages should produce empty stdout, got: " +
                         quoted_text(result.stdout_text));
}

void hook_idle_leaves_messages_for_poll() {
    const SandboxHome home = make_sandbox_home();
    const FsPath perch = make_perch(home.path(), "idle-drain-agent", "test-session-idle-drain-005");
    // The message is a file in the inbox here, not a spool row. Its generated name ends in
    // "-99999.msg", which is the extension count_message_files looks for below.
    write_file(perch.join("inbox").join(inbox_message_name()),
               inbox_message_text("late-sender", "Late message for idle drain"));

    const HookResult result = run_hook_idle(home.path(), "test-session-idle-drain-005");
    RUNNER_CHECK_EQ(result.exit_code, 0);
    RUNNER_CHECK_MSG(result.stdout_text.empty(),
                     "hook-idle should produce no stdout (Stop has no hookSpecificOutput), got: " +
                         quoted_text(result.stdout_text));
    // The count has to stay at the one seeded file: hook-idle must neither print the message nor
    // consume it. The expected value is written as std::size_t to match the type the function
    // returns.
    RUNNER_CHECK_EQ_MSG(count_message_files(perch.join("inbox")), std::size_t{1},
                        "inbox message should remain for poll to deliver");
    RUNNER_CHECK_MSG(perch.join(".idle-ready").exists(), ".idle-ready should be set after hook-idle completes");
}

void hook_idle_sets_idle_ready() {
    const SandboxHome home = make_sandbox_home();
    const FsPath perch = make_perch(home.path(), "idle-set-agent", "test-session-idle-004");
    // A new perch must start without the file, or its presence after the run would say nothing
    // about hook-idle.
    RUNNER_CHECK(!perch.join(".idle-ready").exists());

    const HookResult result = run_hook_idle(home.path(), "test-session-idle-004");
    RUNNER_CHECK_EQ_MSG(result.exit_code, 0, "hook-idle should always exit 0");
    RUNNER_CHECK_MSG(perch.join(".idle-ready").exists(), ".idle-ready should be set by hook-idle");
}

void session_cache_populated_on_lookup() {
    const SandboxHome home = make_sandbox_home();
    make_perch(home.path(), "cache-agent", "test-session-cache-006");
    // Lies below home/.zint, the directory that tool_environment passes to the tool as ZINT_HOME;
    // the two paths have to change together.
    const FsPath cache = home.path().join(".zint").join("vornery").join(".session-cache");
    // Ensures that the cache found later was written by this one hook-check run and not by the
    // set-up.
    RUNNER_CHECK_MSG(!cache.exists(), "session cache should not pre-exist");

    const HookResult result = run_hook_check(home.path(), "test-session-cache-006");
    RUNNER_CHECK_EQ(result.exit_code, 0);
    RUNNER_CHECK_MSG(cache.exists(), "session cache should be populated after hook-check lookup");

    // Bytes that are not valid UTF-8 end the case here, before any content is compared. The checks
    // below look for the two ids as substrings, so the layout of the cache file is left open.
    const std::string text = read_utf8_file(cache);
    RUNNER_CHECK_MSG(contains(text, "test-session-cache-006"),
                     "session cache should contain the session_id, got: " + quoted_text(text));
    RUNNER_CHECK_MSG(contains(text, "cache-agent"),
                     "session cache should map session_id to vorn_id, got: " + quoted_text(text));
}

// The registry. Source positions come from a scan of this file at build
// time; a case missing from the scan does not compile.

consteval CasePosition position_of(std::string_view name) {
    // Compares whole names and takes the first match, so a case name that is a prefix of another
    // cannot pick up the wrong position.
    for (const CasePosition& position : case_positions) {
        if (position.name == name) return position;
    }
    // Reaching a throw during constant evaluation is a compile error, so this never happens at run
    // time; the text is there to be read in the build's diagnostic.
    throw "case function not found at the start of a line in tests/hook_chain.cpp";
}

// Builds the runner's entry at compile time. The span covers just the function's name on one line:
// hook_idle_sets_idle_ready has 25 characters, so a start at column 6 gives an end at column 31,
// one past the last character.
consteval runner::CaseEntry registered_case(std::string_view name, runner::CaseFunction function) {
    const CasePosition position = position_of(name);
    return runner::CaseEntry{
        .name = name,
        .ignore = false,
        .ignore_message = std::nullopt,
        .source_path = "tests/hook_chain.cpp",
        .start_line = position.line,
        .start_col = position.column,
        .end_line = position.line,
        .end_col = position.column + static_cast<unsigned>(name.size()),
        .should_panic = runner::ShouldPanic::no(),
        .compile_fail = false,
        .no_run = false,
        .kind = runner::CaseKind::integration,
        .function = function,
    };
}

// Takes both the name and the function pointer from a single token, so renaming a case cannot
// leave its registered name behind.
#define HOOK_CHAIN_CASE(function) registered_case(#function, &function)

// A case function runs only if it is listed here. The size is written out, so adding an eighth
// entry means raising the 7 as well, or the array does not compile.
constexpr std::array<runner::CaseEntry, 7> case_registry = {
    HOOK_CHAIN_CASE(full_hook_chain_deliver_check_idle), HOOK_CHAIN_CASE(hook_check_clears_idle_ready),
    HOOK_CHAIN_CASE(hook_check_drains_pending_message),  HOOK_CHAIN_CASE(hook_check_no_messages_returns_empty),
    HOOK_CHAIN_CASE(hook_idle_leaves_messages_for_poll), HOOK_CHAIN_CASE(hook_idle_sets_idle_ready),
    HOOK_CHAIN_CASE(session_cache_populated_on_lookup),
};

#undef HOOK_CHAIN_CASE

}  // namespace
}  // namespace hook_chain

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::utf8_arguments(argc, argv);
    // Copies the constexpr array into the vector form that runner_main is given.
    const std::vector<runner::CaseEntry> cases(hook_chain::case_registry.begin(), hook_chain::case_registry.end());
    runner::RunnerSettings settings;
    // The tool's variables are checked before any case starts it.
    settings.check_environment = []() -> std::optional<std::string> {
        // The first error found is the one reported, so with several bad variables only the
        // earliest in this order is named. The last return passes on an empty optional when all
        // four are in order.
        if (const auto& error = hook_chain::tool_choice().error) return error;
        if (const auto& error = hook_chain::tool_output_limit().error) return error;
        if (const auto& error = hook_chain::keep_failed().error) return error;
        return hook_chain::tool_time_limit().error;
    };
    // What a failed case leaves; on a failed run the stop path names it.
    hook_chain::case_evidence::install();
    settings.case_observer = hook_chain::case_evidence::observer();
    // The settings must be complete by now, including the observer that gathers evidence per case.
    runner::runner_main(args, cases, settings);
    // Reached only when runner_main returns; the exit code is then 0 without looking at any
    // result. A failed run is left to the stop path instead.
    hook_chain::case_evidence::report_kept();
    return 0;
}
