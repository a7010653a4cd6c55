// Running the current GoogleTest test again in a child process started
// through a launcher (a new mount namespace, another user), for what the
// test process itself may not or should not do.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace selftest {

// Set in the child: the test then does the work instead of starting itself.
inline constexpr const char* rerun_child_variable = "SELFTEST_RERUN_CHILD";

bool is_rerun_child();

struct RerunResult {
    enum class Outcome { passed, failed, skipped, not_started };
    Outcome outcome = Outcome::not_started;
    // What the launcher or the child printed, for the test's message.
    std::string output;
};

// Runs `launcher` with `launcher_args`, then this program with a filter for
// `test_name` ("Suite.Name"), and reads the child's verdict. A launcher that
// cannot start the child (no privilege for it here, not installed) gives
// not_started.
RerunResult rerun_test(const std::filesystem::path& launcher, std::vector<std::string> launcher_args,
                       const std::string& test_name);

// Runs the current test again through `launcher` and makes the child's
// verdict this test's: a failure in the child fails it, a child that skipped
// or could not start skips it aloud. The caller returns right after.
void rerun_current_test_through(const std::filesystem::path& launcher, std::vector<std::string> launcher_args);

// Root reads and writes whatever a mode forbids, so a check of permissions
// means nothing as root. As root, this runs the current test again as
// `nobody` and returns true: the caller returns, the child's verdict being
// its own. Otherwise (another user, Windows) it returns false and the test
// goes on; a child still root after the drop fails the test.
bool rerun_current_test_as_nobody_if_root();

}  // namespace selftest
