/*
 * Starts this test binary again through a launcher, filtered to one test, and derives the outcome
 * from GoogleTest's printed lines and the exit code. An environment variable marks the child, so
 * the same test body can tell which side it is on. The outcome then becomes a skip or a failure of
 * the test in the parent, while a pass adds nothing.
 */
#include "selftests/support/test_rerun.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <utility>

#include "platform/directory.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "selftests/support/program_run.hpp"

namespace selftest {

// Only the variable's presence counts; its value is not looked at.
bool is_rerun_child() { return platform::get_env(rerun_child_variable).has_value(); }

RerunResult rerun_test(const std::filesystem::path& launcher, std::vector<std::string> launcher_args,
                       const std::string& test_name) {
    RerunResult result;
    bool launcher_there = false;
    // A failed lookup and a missing launcher end alike, with outcome left at its default,
    // not_started.
    if (platform::entry_exists(launcher, launcher_there) || !launcher_there) {
        result.output = platform::path_to_utf8(launcher) + " is not installed";
        return result;
    }
    // The launcher's own options must come first; the program and its filter follow as the command
    // to run.
    launcher_args.push_back(platform::path_to_utf8(platform::executable_path().value()));
    launcher_args.push_back("--gtest_filter=" + test_name);
    const ProgramRun run = run_program({launcher, launcher_args, {{rerun_child_variable, "1"}}});
    result.output = run.out + run.err;
    // GoogleTest's own lines tell whether the test ran and how it ended.
    if (run.out.find("Running 1 test") == std::string::npos) {
        result.output = platform::path_to_utf8(launcher.filename()) + " could not start the test: " + run.err;
    } else if (run.out.find("[  SKIPPED ] 1 test") != std::string::npos) {
        result.outcome = RerunResult::Outcome::skipped;
    } else if (run.exit_code == 0 && run.out.find("[  PASSED  ] 1 test") != std::string::npos) {
        // Both signs are needed: a child that prints the passed line but then exits with a nonzero
        // code counts as failed.
        result.outcome = RerunResult::Outcome::passed;
    } else {
        result.outcome = RerunResult::Outcome::failed;
    }
    return result;
}

void rerun_current_test_through(const std::filesystem::path& launcher, std::vector<std::string> launcher_args) {
    // This is null when no test is running, so call this function only from within a test.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const RerunResult rerun =
        rerun_test(launcher, std::move(launcher_args), std::string(test->test_suite_name()) + "." + test->name());
    using Outcome = RerunResult::Outcome;
    if (rerun.outcome == Outcome::not_started || rerun.outcome == Outcome::skipped) GTEST_SKIP() << rerun.output;
    if (rerun.outcome != Outcome::passed) ADD_FAILURE() << "the test failed in the child:\n" << rerun.output;
}

bool rerun_current_test_as_nobody_if_root() {
#ifdef _WIN32
    return false;
#else
    if (::geteuid() != 0) return false;
    // Without this check, a child that kept root would start yet another child, and so on without
    // end.
    if (is_rerun_child()) {
        ADD_FAILURE() << "still root after dropping to nobody";
        return true;
    }
    rerun_current_test_through("/usr/bin/setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    return true;
#endif
}

}  // namespace selftest
