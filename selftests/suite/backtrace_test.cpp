// TESTRUN_BACKTRACE=1 on a failing case of the suite: the record's head line
// is as without it, and the backtrace names the case and the failed check's
// line, read from the build's debug information.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "selftests/suite/suite_process.hpp"

namespace suite_tests {
namespace {

constexpr const char* case_name = "hook_check_clears_idle_ready";

// The line of the case's first exit status check, which the fault makes fail.
int failing_check_line() {
    std::ifstream source(HOOK_CHAIN_SOURCE_ROOT "/tests/hook_chain.cpp");
    bool in_case = false;
    int number = 0;
    for (std::string line; std::getline(source, line);) {
        ++number;
        if (line.find("void " + std::string(case_name) + "()") != std::string::npos) in_case = true;
        if (in_case && line.find("RUNNER_CHECK_EQ(result.exit_code, 0);") != std::string::npos) return number;
    }
    return 0;
}

TEST(SuiteBacktrace, StartsAtTheFailedCheckInTheCase) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows backtrace names modules and offsets, not functions and lines; "
                    "windows_checks/backtrace checks its form";
#endif
    const int line = failing_check_line();
    ASSERT_GT(line, 0);
    const ScratchDirectory temp;
    const ProgramRun run =
        run_suite(HOOK_CHAIN_FAULTY_PATH, {"--exact", case_name},
                  {{"VORN_FAULT", "check-exit-3"}, {"TMPDIR", temp.path().string()}, {"TESTRUN_BACKTRACE", "1"}});
    ASSERT_EQ(run.exit_code, 101) << run.out << run.err;

    const std::string head_end = ") panicked at tests/hook_chain.cpp:" + std::to_string(line) + ":";
    const std::string message = "assertion `left == right` failed\n  left: 3\n right: 0\n";
    const std::size_t head_at = run.out.find("\nthread '" + std::string(case_name) + "' (");
    ASSERT_NE(head_at, std::string::npos) << run.out;
    const std::size_t message_at = run.out.find(":\n", run.out.find(head_end, head_at) + 1);
    ASSERT_NE(run.out.find(head_end, head_at), std::string::npos) << run.out;
    ASSERT_EQ(run.out.compare(message_at + 2, message.size(), message), 0) << run.out;

    // The backtrace follows the message, in place of the note.
    const std::size_t trace_at = message_at + 2 + message.size();
    const std::string title = "stack backtrace:\n";
    ASSERT_EQ(run.out.compare(trace_at, title.size(), title), 0) << run.out;
    const std::string trace =
        run.out.substr(trace_at + title.size(), run.out.find("\n\nfailures:\n", trace_at) - trace_at - title.size());
    EXPECT_EQ(run.out.find("note: run with"), std::string::npos) << run.out;

    std::istringstream frames(trace);
    std::string first_function;
    std::string first_location;
    std::getline(frames, first_function);
    std::getline(frames, first_location);
    EXPECT_EQ(first_function, "   0: hook_chain::(anonymous namespace)::" + std::string(case_name) + "()") << trace;
    const std::string location_end = "/tests/hook_chain.cpp:" + std::to_string(line);
    EXPECT_TRUE(first_location.starts_with("             at ") && first_location.ends_with(location_end)) << trace;

    // Nothing of the abort machinery, nothing of the system's thread start.
    for (const char* absent : {"CaseAbort", "runner::fail", "runner::detail::fail_equality", "capture_backtrace",
                               "start_thread", "clone", "__libc_start"}) {
        EXPECT_EQ(trace.find(absent), std::string::npos) << absent << " in\n" << trace;
    }
    EXPECT_TRUE(temp.entries().empty());
}

}  // namespace
}  // namespace suite_tests
