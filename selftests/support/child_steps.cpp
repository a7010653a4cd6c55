/*
 * Wraps the steps of a child process so that each gives its result as a return value. The platform
 * calls report errors through std::error_code, and every such code goes through require, which
 * throws when it is set. Results gathered in a local are therefore lost when their step fails.
 */
#include "selftests/support/child_steps.hpp"

#include <system_error>

namespace selftest {
namespace {

// The step text leads the exception's message. Both output readers pass "read child output" and
// both waits pass "wait for child", so that text alone does not tell which function threw.
void require(const std::error_code& error, const char* step) {
    if (error) throw std::system_error(error, step);
}

}  // namespace

platform::ChildProcess start_child(const platform::SpawnRequest& request) {
    std::error_code error;
    platform::ChildProcess child = platform::ChildProcess::spawn(request, error);
    require(error, "spawn");
    return child;
}

void write_input(platform::ChildProcess& child, std::string_view bytes) {
    require(child.write_stdin(bytes), "write child stdin");
}

std::uint64_t unread_input_of(platform::ChildProcess& child) {
    std::uint64_t unread = 0;
    require(child.unread_input(unread), "count unread child stdin");
    return unread;
}

std::string read_stdout_until(platform::ChildProcess& child, std::string_view text) {
    std::string got;
    require(child.read_stdout_until(text, got), "read child output");
    return got;
}

platform::ChildOutput read_outputs(platform::ChildProcess& child, std::optional<platform::Deadline> deadline,
                                   std::size_t keep_at_most) {
    platform::ChildOutput output;
    require(child.read_outputs(output, deadline, keep_at_most), "read child output");
    return output;
}

std::int32_t wait_for_exit(platform::ChildProcess& child) {
    std::int32_t exit_code = 0;
    require(child.wait(exit_code), "wait for child");
    return exit_code;
}

std::optional<std::int32_t> wait_for_exit_until(platform::ChildProcess& child, platform::Deadline deadline) {
    // Stays empty unless wait_until fills it, so callers must check it before use.
    std::optional<std::int32_t> exit_code;
    require(child.wait_until(deadline, exit_code), "wait for child");
    return exit_code;
}

}  // namespace selftest
