// Ending the process early: on a failure status, or on a stop request from
// outside (Ctrl+C, SIGTERM and the like). Cases abandoned then are still
// running and never unwind, so a suite registers here what must not be left
// behind (throwaway directories and the like).
#pragma once

namespace runner {

// Registers `hook` to run before the process ends early. Hooks run once, in
// registration order, after every child process started through the
// platform has been ended; they must not throw.
void on_process_stop(void (*hook)());

// Whether the process has begun to end early. Set before any child process
// is ended, so that a case which sees its tool end can tell an end the stop
// caused from one of the tool's own.
bool process_stopping();

// Ends child processes, runs the registered hooks, then ends the process
// with `status`; after a stop request from outside, as that request asks.
[[noreturn]] void stop_process(int status);

// When a stop request from outside has arrived, waits for it to end the
// process: nothing more is reported or decided on this thread.
void give_way_to_stop_request();

// Contains the child processes started from now on, and makes a stop request
// from outside end them and run the hooks before the process ends as the
// request asks.
void stop_cleanly_on_request();

}  // namespace runner
