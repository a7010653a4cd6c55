// Requests from outside to stop the process: SIGINT, SIGTERM and SIGHUP on
// POSIX; Ctrl+C, Ctrl+Break and the console closing on Windows.
#pragma once

namespace platform {

// From now on, a stop request runs `cleanup` once, on a thread of its own
// (never inside a signal handler), and then ends the process as the request
// would have ended it without `cleanup` (on POSIX: the default action of the
// signal, re-raised; on Windows: status STATUS_CONTROL_C_EXIT). On POSIX a
// second request while `cleanup` runs ends the process at once. A signal that was ignored when the process started stays ignored.
// Later calls change nothing.
void on_stop_request(void (*cleanup)());

}  // namespace platform
