// The suite against a tool that leaves processes behind, each detached
// another way, or touches the terminal: the case names what was left and
// nothing of the run survives it.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "selftests/suite/suite_process.hpp"

namespace suite_tests {
namespace {

struct HostileRow {
    std::string fault;
    // The whole failure message as a regular expression; empty when the case
    // must pass.
    std::string expected_failure;
    Environment extra_environment = {};
    // Run on a terminal of its own (util-linux's `script`).
    bool on_terminal = false;
    // The tool is given a victim folder outside its sandbox, which must be
    // left as it was.
    bool with_victim = false;
    // Runs of the suite in one test, for a fault whose harm depends on timing.
    int runs = 1;
};

void PrintTo(const HostileRow& row, std::ostream* out) { *out << row.fault; }

constexpr const char* empty_check = "hook_check_no_messages_returns_empty";
constexpr const char* marker_variable = "HOOK_CHAIN_HOSTILE_MARKER";
const std::string a_sleep = "sleep \\(pid [0-9]+\\)";
constexpr int victim_file_count = 50;

std::vector<HostileRow> hostile_rows() {
    return {
        {"check-leave-background-job", "hook-check exited with 0 but left 1 process running: " + a_sleep},
        {"check-leave-setsid-daemon", "hook-check exited with 0 but left 1 process running: " + a_sleep},
        {"check-leave-double-fork",
         "hook-check exited with 0 but left 2 processes running: " + a_sleep + ", " + a_sleep},
        // Held output ends with the grace, long before the time limit.
        {"check-leave-daemon-holding-output",
         "hook-check exited with 0 but left 1 process running: " + a_sleep + "; it held its output open",
         {{"HOOK_CHAIN_TOOL_TIMEOUT", "20"}}},
        {"check-read-terminal", "", {{"HOOK_CHAIN_TOOL_TIMEOUT", "20"}}, true},
        // Swaps a perch folder and a link to the victim while the sandbox
        // would be removed. A removal that followed the link deleted victim
        // files in a third of the runs or more, so fifteen in a row show it.
        {.fault = "check-leave-link-racer",
         .expected_failure = "hook-check exited with 0 but left 1 process running: perl \\(pid [0-9]+\\)",
         .with_victim = true,
         .runs = 15},
    };
}

// The processes whose environment holds `marker`, found through /proc.
std::vector<std::string> processes_marked(const std::string& marker) {
    // Built as a complete NAME=value entry, the form in which the environ files hold it.
    const std::string wanted = std::string(marker_variable) + "=" + marker;
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Process directories have all-digit names. This also drops /proc/self, which would list a
        // process a second time.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may have ended meanwhile or be unreadable to this user; the stream then yields
        // an empty string and the loop below does nothing.
        std::ifstream environ_file(entry.path() / "environ", std::ios::binary);
        // Entries are separated by zero bytes, so the whole file is read, not lines. The extra
        // parentheses keep this from being parsed as a function declaration.
        const std::string environment((std::istreambuf_iterator<char>(environ_file)), std::istreambuf_iterator<char>());
        std::size_t start = 0;
        while (start < environment.size()) {
            std::size_t end = environment.find('\0', start);
            // Covers a last entry without a closing zero byte.
            if (end == std::string::npos) end = environment.size();
            // Compares the full entry, so a marker ending in -1 does not match one ending in -10.
            if (environment.compare(start, end - start, wanted) == 0) found.push_back(name);
            start = end + 1;
        }
    }
    return found;
}

// A shell word for `text`.
std::string quoted(const std::string& text) {
    std::string word = "'";
    // A single quote cannot occur inside single quotes, so the word is closed, an escaped quote
    // added and the word reopened: it's becomes 'it'\''s'.
    for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// One run of the suite's empty-agent case with the row's fault: its verdict,
// then nothing marked as the run's left running and nothing left in TMPDIR.
void run_and_check(const HostileRow& row, const Environment& extra) {
    static std::atomic<int> runs{0};
    const std::string marker =
        row.fault + "-" + std::to_string(platform::current_process_id()) + "-" + std::to_string(runs++);
    const ScratchDirectory temp;
    Environment environment = {{"VORN_FAULT", row.fault},
                               temp.as_temp_directory(),
                               {"TESTRUN_BACKTRACE", "0"},
                               {marker_variable, marker}};
    environment.insert(environment.end(), row.extra_environment.begin(), row.extra_environment.end());
    environment.insert(environment.end(), extra.begin(), extra.end());
    const std::vector<std::string> suite_args = {"--exact", empty_check, "--test-threads", "1"};

    ProgramRun run;
    if (row.on_terminal) {
        std::string command_line = quoted(HOOK_CHAIN_FAULTY_PATH) + " --color never";
        for (const std::string& arg : suite_args) command_line += " " + quoted(arg);
        run =
            run_suite("/usr/bin/script", {"--quiet", "--return", "--command", command_line, "/dev/null"}, environment);
    } else {
        run = run_suite(HOOK_CHAIN_FAULTY_PATH, suite_args, environment);
    }

    if (row.expected_failure.empty()) {
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("test " + std::string(empty_check) + " ... ok"), std::string::npos) << run.out;
    } else {
        EXPECT_EQ(run.exit_code, 101) << run.out << run.err;
        const auto record = find_failure_record(run.out, empty_check);
        ASSERT_TRUE(record.has_value()) << run.out;
        EXPECT_TRUE(std::regex_match(record->message, std::regex(row.expected_failure))) << record->message;
    }
    // Everything the tool started has ended by the time the suite has.
    EXPECT_EQ(processes_marked(marker), std::vector<std::string>{});
    EXPECT_EQ(temp.entries_but_sanitizer_files(), std::vector<std::string>{});
}

class HostileTool : public testing::TestWithParam<HostileRow> {};

TEST_P(HostileTool, CaseNamesWhatWasLeftAndNothingSurvives) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: the faults start processes through a POSIX shell";
#endif
    const HostileRow& row = GetParam();
    const ScratchDirectory victim("hostile-victim");
    std::vector<std::string> victim_files;
    if (row.with_victim) {
        for (int index = 0; index < victim_file_count; ++index) {
            victim_files.push_back("file-" + std::to_string(index));
            std::ofstream(victim.path() / victim_files.back()) << "keep\n";
        }
        std::sort(victim_files.begin(), victim_files.end());
    }
    for (int attempt = 0; attempt < row.runs; ++attempt) {
        SCOPED_TRACE("run " + std::to_string(attempt + 1) + " of " + std::to_string(row.runs));
        run_and_check(row, row.with_victim ? Environment{{"FAULTY_VORN_VICTIM_DIR", victim.path().string()}}
                                           : Environment{});
        if (row.with_victim) {
            std::vector<std::string> left = victim.entries();
            std::sort(left.begin(), left.end());
            ASSERT_EQ(left, victim_files) << "the victim folder outside the sandbox was changed";
        }
        if (HasFailure()) break;
    }
}

// The fault alone makes the name, so a fault may appear in just one row.
std::string row_name(const testing::TestParamInfo<HostileRow>& info) {
    std::string name = info.param.fault;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileTool, testing::ValuesIn(hostile_rows()), row_name);

}  // namespace
}  // namespace suite_tests
