// The suite against a tool that misbehaves on request: each fault must make
// its case fail with exactly the failure text that names the misbehaviour,
// or, where the misbehaviour is allowed, pass.
#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "selftests/suite/abort_text.hpp"
#include "selftests/suite/suite_process.hpp"

namespace suite_tests {
namespace {

namespace fs = std::filesystem;

// Runs one named case of a suite, built with a faulty tool, per table row and compares the outcome
// with what the row expects. The row's fault reaches the run through an environment variable, and
// the case is picked by its exact name. The runner's exit code, its printed output and the parsed
// failure record then decide the verdict. Expected texts are built by small helpers that mirror
// the suite's own message formats, so a change of wording there has to be repeated here. Random
// sandbox names are replaced before the comparison, which lets the whole message be matched
// exactly.
struct FaultRow {
    std::string fault;
    std::string case_name;
    // The whole message of the case's failure record; empty when the case
    // must pass despite the fault.
    std::string expected_failure;
    // Why the fault cannot be made on Windows; empty when it can.
    std::string posix_only_reason = {};
    // HOOK_CHAIN_OUTPUT_LIMIT for the run; empty: the default.
    std::string output_limit = {};
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of FaultRow. Without it a failing row would be shown as raw bytes instead of its fault and case.
void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.fault << " in " << row.case_name; }

// These names must match the suite's cases letter for letter: each is passed with --exact and then
// looked for again in the output, either in the "... ok" line or in the failure record.
constexpr const char* empty_check = "hook_check_no_messages_returns_empty";
constexpr const char* idle_sets = "hook_idle_sets_idle_ready";
constexpr const char* check_clears = "hook_check_clears_idle_ready";
constexpr const char* idle_drain = "hook_idle_leaves_messages_for_poll";
constexpr const char* session_cache = "session_cache_populated_on_lookup";
constexpr const char* spool_drain = "hook_check_drains_pending_message";
constexpr const char* full_chain = "full_hook_chain_deliver_check_idle";

// Rebuilds the text of a failed equality check. With a message, the first line ends in ": " and
// that message; with an empty one the colon is left out too, as the rows written unequal("", 3, 0)
// need. The values follow on lines of their own, so that call ends in "left: 3" and "right: 0".
std::string unequal(std::string message, int left, int right) {
    std::string text = "assertion `left == right` failed";
    if (!message.empty()) text += ": " + message;
    // The two spaces before "left" and the single one before "right" line up the colons and are
    // part of the compared text.
    return text + "\n  left: " + std::to_string(left) + "\n right: " + std::to_string(right);
}

// Default-constructed and therefore empty, which is what sends a row into the passing branch of
// the test.
const std::string pass;

// A path below the case's sandbox home, as a failure names it once the
// home's random name is replaced by HOME (see sandbox_named).
std::string in_home(std::initializer_list<const char*> names) {
    std::string path = "HOME";
    // The separator is wrapped in a string because adding a char to a const char* would move the
    // pointer instead of joining text. The cast is for Windows, where preferred_separator is a
    // wide character. On POSIX the names ".zint" and "vornery" give HOME/.zint/vornery.
    for (const char* name : names) path += std::string(1, static_cast<char>(fs::path::preferred_separator)) + name;
    return path;
}

// `message` with each path of a sandbox home (its random name and what
// comes before it) written as HOME.
std::string sandbox_named(const std::string& message) {
    // The match starts at a double quote and cannot cross another one, so it stays within one
    // quoted path. It ends after ".tmp" and six letters or digits, leaving the rest of the path in
    // place: "/tmp/.tmpAb12Cd/.zint" becomes "HOME/.zint". Being static, the expression is
    // compiled once for all rows.
    static const std::regex home(R"re("[^"]*[\\/]\.tmp[A-Za-z0-9]{6})re");
    // The replacement puts back the opening quote that the match consumed; without it no message
    // with a path would equal its expected text.
    return std::regex_replace(message, home, "\"HOME");
}

// What check-print-5mb prints on standard output, as a failure message
// quotes it: its first and last 32 KiB around the count of what is left out.
std::string five_mib_output_quoted() {
    // The length is 5 + (5242880 - 9) + 5 = 5242881 bytes, one more than 5 MiB, and is the same
    // count the rows about the output limit spell out. The distinct first and last words show that
    // both ends of the output were kept.
    const std::string printed = "first" + std::string((5 << 20) - 9, 'o') + "last\n";
    constexpr std::size_t end = 32 * 1024;
    // With two ends of 32768 bytes, the count in the middle is 5242881 - 65536 = 5177345.
    return printed.substr(0, end) + "\n[... " + std::to_string(printed.size() - 2 * end) + " bytes left out ...]\n" +
           printed.substr(printed.size() - end);
}

// How a parent sees a killed tool: SIGKILL on POSIX, TerminateProcess with
// status 1 on Windows (see platform::kill_current_process).
#ifdef _WIN32
constexpr int killed_status = 1;
#else
constexpr int killed_status = 128 + 9;
#endif

// Builds the table, grouped by case. A fault may appear under several cases with different
// outcomes: check-print-text fails the empty check but is allowed where only the idle marker
// matters. The optional fields are positional, so a row that sets an output limit must first give
// an empty Windows reason. The three check-print-5mb rows differ only in that limit: at the
// default of 4 MiB standard output alone is too long, at 2 both streams are, and at 6 the case
// gets as far as its own assertion and quotes the output.
std::vector<FaultRow> fault_rows() {
    const std::string session_cache_path = in_home({".zint", "vornery", ".session-cache"});
    const std::string spool_path = in_home({".zint", "vornery", "msg-agent", "spool.db"});
    return {
        // Empty check
        {"check-exit-3", empty_check, unequal("hook-check should always exit 0", 3, 0)},
        {"check-killed", empty_check, unequal("hook-check should always exit 0", killed_status, 0)},
        {"check-print-text", empty_check, "hook-check with no messages should produce empty stdout, got:   stray\n"},
        {"check-print-zero-width-space", empty_check,
         "hook-check with no messages should produce empty stdout, got: \u200B\n"},
        {"check-print-invalid-utf8", empty_check,
         "hook-check with no messages should produce empty stdout, got: caf\uFFFD \uFFFD \uFFFD!\n"},
        {"check-print-white-space", empty_check, pass},
        {"check-flood", empty_check, pass},
        // Input left unread is a set-up failure however fast the tool ended.
        {"check-exit-without-reading", empty_check,
         setup_failure_text("hook-check ended without reading its input: 39 of 39 bytes unread")},
        {"check-exit-after-reading-part", empty_check,
         setup_failure_text("hook-check ended without reading its input: 19 of 39 bytes unread")},
        // Output past the limit fails the case; within it, a quoted text
        // shows only its ends.
        {"check-print-5mb", empty_check,
         "hook-check printed 5242881 bytes on standard output, more than the 4 MiB limit"},
        {"check-print-5mb", empty_check,
         "hook-check printed 5242881 bytes on standard output and 3145728 bytes on standard error, more than the 2 MiB "
         "limit",
         "", "2"},
        {"check-print-5mb", empty_check,
         "hook-check with no messages should produce empty stdout, got: " + five_mib_output_quoted(), "", "6"},

        // Idle marker set by hook-idle
        {"idle-exit-3", idle_sets, unequal("hook-idle should always exit 0", 3, 0)},
        {"idle-skip-marker", idle_sets, ".idle-ready should be set by hook-idle"},
        {"idle-marker-dangling-symlink", idle_sets, ".idle-ready should be set by hook-idle",
         "making a symbolic link on Windows needs a privilege that users normally lack"},
        {"idle-marker-directory", idle_sets, pass},
        {"idle-marker-with-content", idle_sets, pass},

        // Idle marker cleared by hook-check
        {"check-exit-3", check_clears, unequal("", 3, 0)},
        {"check-keep-idle-ready", check_clears, ".idle-ready should be cleared by hook-check (agent is busy)"},
        {"check-print-text", check_clears, pass},
        {"check-flood", check_clears, pass},

        // Idle drain
        {"idle-exit-3", idle_drain, unequal("", 3, 0)},
        {"idle-print-newline", idle_drain,
         "hook-idle should produce no stdout (Stop has no hookSpecificOutput), got: \n"},
        {"idle-print-spaces", idle_drain,
         "hook-idle should produce no stdout (Stop has no hookSpecificOutput), got:    "},
        {"idle-delete-inbox-message", idle_drain, unequal("inbox message should remain for poll to deliver", 0, 1)},
        {"idle-add-inbox-message", idle_drain, unequal("inbox message should remain for poll to deliver", 2, 1)},
        {"idle-add-msg-directory", idle_drain, unequal("inbox message should remain for poll to deliver", 2, 1)},
        {"idle-add-other-entries", idle_drain, pass},
        {"idle-rename-inbox-message", idle_drain, pass},
        {"idle-remove-inbox", idle_drain,
         setup_failure_text(os_error_text(missing_folder_error),
                            in_home({".zint", "vornery", "idle-drain-agent", "inbox"}), "listing the directory")},
        {"idle-skip-marker", idle_drain, ".idle-ready should be set after hook-idle completes"},
        {"idle-marker-directory", idle_drain, pass},

        // Session cache
        {"check-exit-3", session_cache, unequal("", 3, 0)},
        {"check-skip-session-cache", session_cache, "session cache should be populated after hook-check lookup"},
        {"check-session-cache-directory", session_cache,
         setup_failure_text(os_error_text(folder_read_as_file_error), session_cache_path, "reading the file")},
        {"check-session-cache-invalid-utf8", session_cache,
         setup_failure_text("stream did not contain valid UTF-8", session_cache_path, "reading the file")},
        {"check-session-cache-truncated", session_cache,
         setup_failure_text("stream did not contain valid UTF-8", session_cache_path, "reading the file")},
        {"check-session-cache-without-session", session_cache,
         "session cache should contain the session_id, got: cache-agent\n"},
        {"check-session-cache-other-case", session_cache,
         "session cache should contain the session_id, got: TEST-SESSION-CACHE-006=CACHE-AGENT\n"},
        {"check-session-cache-without-agent", session_cache,
         "session cache should map session_id to vorn_id, got: test-session-cache-006\n"},
        {"check-session-cache-other-layout", session_cache, pass},

        // Spool drain
        {"check-exit-3", spool_drain, unequal("hook-check should always exit 0", 3, 0)},
        {"check-output-without-hookSpecificOutput", spool_drain,
         "hook-check should output hookSpecificOutput JSON, got: "
         "<vorn_messages>Hello from integration test</vorn_messages>\n"},
        {"check-output-without-body", spool_drain,
         "hook-check should include message body in output, got: "
         "{\"hookSpecificOutput\":\"<vorn_messages></vorn_messages>\"}\n"},
        {"check-output-without-vorn_messages", spool_drain,
         "hook-check should wrap messages in vorn_messages XML, got: "
         "{\"hookSpecificOutput\":\"Hello from integration test\"}\n"},
        {"check-output-bare-words", spool_drain, pass},
        {"check-keep-has-messages", spool_drain, ".has-messages sentinel should be cleared after hook-check drain"},
        {"check-spool-mark-2", spool_drain, unequal("spool message should be marked delivered after hook-check", 0, 1)},
        {"check-spool-unmark", spool_drain, unequal("spool message should be marked delivered after hook-check", 0, 1)},
        {"check-spool-delete", spool_drain, unequal("spool message should be marked delivered after hook-check", 0, 1)},
        {"check-spool-add-pending", spool_drain, unequal("no pending messages should remain after hook-check", 1, 0)},
        {"check-spool-drop-table", spool_drain,
         setup_failure_text("SQL logic error", spool_path, "counting delivered messages")},
        {"check-spool-corrupt", spool_drain,
         setup_failure_text("file is not a database", spool_path, "counting delivered messages")},

        // Full chain
        {"deliver-fail", full_chain, unequal("deliver should exit 0, stderr: deliver refused: \uFFFD\n", 1, 0)},
        {"deliver-skip-has-messages", full_chain, ".has-messages should be set after deliver"},
        {"deliver-stdout-noise", full_chain, pass},
        {"check-exit-3", full_chain, unequal("", 3, 0)},
        {"check-output-without-body", full_chain,
         "hook-check should output the delivered message, got: "
         "{\"hookSpecificOutput\":\"<vorn_messages></vorn_messages>\"}\n"},
        {"check-keep-has-messages", full_chain, "assertion failed: !perch.join(\".has-messages\").exists()"},
        {"check-keep-idle-ready", full_chain, "assertion failed: !perch.join(\".idle-ready\").exists()"},
        {"idle-exit-3", full_chain, unequal("", 3, 0)},
        {"idle-reprint-message", full_chain, "hook-idle should NOT re-output already drained messages"},
        {"idle-print-other", full_chain, pass},
        {"idle-skip-marker", full_chain, ".idle-ready should be set after hook-idle"},
    };
}

// Adds no set-up of its own; it only ties the row type to the tests, which build what they need
// locally.
class FaultTable : public testing::TestWithParam<FaultRow> {};

TEST_P(FaultTable, CaseReportsTheMisbehaviour) {
    const FaultRow& row = GetParam();
#ifdef _WIN32
    // Skipping returns from the test at once, before a scratch directory is made or the suite is
    // started.
    if (!row.posix_only_reason.empty()) GTEST_SKIP() << "POSIX only: " << row.posix_only_reason;
#endif
    // Each row gets a fresh directory, handed to the run as its temporary directory, so whatever
    // is found there at the end came from this run.
    const ScratchDirectory temp;
    Environment environment = {{"VORN_FAULT", row.fault}, temp.as_temp_directory(), {"TESTRUN_BACKTRACE", "0"}};
    // The variable is added only for rows that name a limit; the others run without it rather than
    // with an empty value.
    if (!row.output_limit.empty()) environment.emplace_back("HOOK_CHAIN_OUTPUT_LIMIT", row.output_limit);
    const ProgramRun run =
        run_suite(HOOK_CHAIN_FAULTY_PATH, {"--exact", row.case_name, "--test-threads", "1"}, environment);

    if (row.expected_failure.empty()) {
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        // The exit code alone would not show that the wanted case ran, so its own line is required
        // as well. The newline in the searched text rules out anything printed after "ok".
        EXPECT_NE(run.out.find("test " + row.case_name + " ... ok\n"), std::string::npos) << run.out;
    } else {
        EXPECT_EQ(run.exit_code, 101) << run.out << run.err;
        const auto record = find_failure_record(run.out, row.case_name);
        // This has to be an ASSERT: it leaves the test when no record was found, since the lines
        // below dereference it. The plain EXPECT checks let the later ones run and report too.
        ASSERT_TRUE(record.has_value()) << run.out;
        // Compares the whole message, not a part of it, so extra or missing text around the
        // expected words fails the row.
        EXPECT_EQ(sandbox_named(record->message), row.expected_failure);
        // Only the file is checked, so that moving a case to another line does not break the
        // table.
        EXPECT_TRUE(record->location.starts_with("tests/hook_chain.cpp:")) << record->location;
    }
    // The sandbox is removed whether the case passed or aborted.
    EXPECT_EQ(temp.entries_but_sanitizer_files(), std::vector<std::string>{});
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique. The limit is therefore appended when set: without it the three check-print-5mb rows
// would share one name. A new row that repeats fault, case and limit would clash in the same way.
std::string row_name(const testing::TestParamInfo<FaultRow>& info) {
    std::string name = info.param.fault + "_in_" + info.param.case_name;
    if (!info.param.output_limit.empty()) name += "_limit_" + info.param.output_limit;
    for (char& c : name) {
        // Hyphens are the only characters replaced, so a fault name with a dot or a space would
        // need handling here.
        if (c == '-') c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, testing::ValuesIn(fault_rows()), row_name);

}  // namespace
}  // namespace suite_tests
