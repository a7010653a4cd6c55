/*
 * Runs one child from start to exit: all input is written and closed first, then output is
 * drained, and the wait comes last, since a child blocked on a full pipe could not exit.
 */
#include "selftests/support/program_run.hpp"
#include "selftests/support/child_steps.hpp"

#include <utility>

namespace selftest {

ProgramRun run_program(platform::SpawnRequest request, const ProgramInput& input) {
    const bool stdout_closed_early = input.stdout_closed_after && input.stdout_closed_after->empty();
    if (stdout_closed_early) request.stdout_unread = true;
    platform::ChildProcess child = selftest::start_child(request);
    selftest::write_input(child, input.stdin_bytes);
    child.close_stdin();
    ProgramRun run;
    if (input.stdout_closed_after && !stdout_closed_early) {
        run.out = selftest::read_stdout_until(child, *input.stdout_closed_after);
        child.close_stdout();
    }
    platform::ChildOutput output = selftest::read_outputs(child);
    // Appends, because run.out may already hold what was read up to the marker text.
    run.out += output.out;
    run.err = std::move(output.err);
    run.exit_code = selftest::wait_for_exit(child);
    return run;
}

}  // namespace selftest
