// What every system's ChildProcess shares: each call runs its system's step
// and returns the error that step threw.
#include "platform/child_process.hpp"

#include "platform/child_process_steps.hpp"
#include "platform/error_of.hpp"

namespace platform {

// The calls below dereference state_ unchecked, so they need this to be true first.
bool ChildProcess::started() const { return state_ != nullptr; }

std::error_code ChildProcess::write_stdin(std::string_view bytes) {
    return error_of([&] { child_steps::write_stdin(*state_, bytes); });
}

// `unread` is assigned only if the step returns; after an error it keeps the caller's old value.
std::error_code ChildProcess::unread_input(std::uint64_t& unread) {
    return error_of([&] { unread = child_steps::unread_input(*state_); });
}

std::error_code ChildProcess::read_stdout_until(std::string_view text, std::string& got) {
    got.clear();
    return error_of([&] { child_steps::read_stdout_until(*state_, text, got); });
}

std::error_code ChildProcess::read_outputs(ChildOutput& output, std::optional<Deadline> deadline,
                                           std::size_t keep_at_most, const OutputObserver& observer) {
    // The step fills the caller's object directly, so output that came before a throw is kept; the
    // reset drops what an earlier call left.
    output = ChildOutput{};
    return error_of([&] { child_steps::read_outputs(*state_, output, deadline, keep_at_most, observer); });
}

std::error_code ChildProcess::wait(std::int32_t& exit_code) {
    return error_of([&] { exit_code = child_steps::wait(*state_); });
}

std::error_code ChildProcess::wait_until(Deadline deadline, std::optional<std::int32_t>& exit_code) {
    // Otherwise a 0 from an earlier call would look like a normal exit after a throw. Empty
    // without an error means the deadline passed.
    exit_code.reset();
    return error_of([&] { exit_code = child_steps::wait_until(*state_, deadline); });
}

}  // namespace platform
