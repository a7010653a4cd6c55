/*
 * Feeds a child all its input, gathers both of its outputs and then waits for its exit code.
 */
#include "selftests/support/program_run.hpp"

#include <utility>

namespace selftest {

ProgramRun run_program(platform::SpawnRequest request, const ProgramInput& input) {
    const bool stdout_closed_early = input.stdout_closed_after && input.stdout_closed_after->empty();
    // Must be set before spawning, because the request is what carries it to the child.
    if (stdout_closed_early) request.stdout_unread = true;
    platform::ChildProcess child = platform::ChildProcess::spawn(request);
    child.write_stdin(input.stdin_bytes);
    child.close_stdin();
    ProgramRun run;
    if (input.stdout_closed_after && !stdout_closed_early) {
        run.out = child.read_stdout_until(*input.stdout_closed_after);
        child.close_stdout();
    }
    platform::ChildOutput output = child.read_outputs();
    // Appended, since the read up to the given text may have filled `out` already.
    run.out += output.out;
    run.err = std::move(output.err);
    run.exit_code = child.wait();
    return run;
}

}  // namespace selftest
