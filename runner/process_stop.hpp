// Ending the process on a failure. Cases abandoned by --fail-fast are still
// running then and never unwind, so a suite registers here what must not be
// left behind (throwaway directories and the like).
#pragma once

namespace runner {

// Registers `hook` to run before the runner ends the process with a failure
// status. Hooks run once, in registration order; they must not throw.
void on_process_stop(void (*hook)());

// Runs the registered hooks, then ends the process with `status`.
[[noreturn]] void stop_process(int status);

}  // namespace runner
