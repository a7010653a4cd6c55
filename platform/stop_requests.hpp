// Requests from outside to stop the process: SIGINT, SIGTERM and SIGHUP on
// POSIX; Ctrl+C, Ctrl+Break and the console closing on Windows.
#pragma once

namespace platform {

// From now on, a stop request runs `cleanup` once, on a thread of its own
// (never inside a signal handler), and then ends the process as the request
// would have ended it without `cleanup` (on POSIX: the default action of the
// signal, re-raised; on Windows: status STATUS_CONTROL_C_EXIT). Requests
// that follow never cut `cleanup` short (SIGKILL stays the way out). A
// signal that was ignored when the process started stays ignored. The first
// request decides how the process ends, whatever follows it. On POSIX the
// calling thread, and the threads it starts later, leave the stop signals
// to the thread that watches for them. Later calls change nothing.
void on_stop_request(void (*cleanup)());

// Whether a stop request has arrived. Once true, it stays true and the
// process ends as that request asks.
bool stop_requested();

// The request that arrived ("SIGTERM", "Ctrl+C"...), or nullptr.
const char* stop_request_name();

// Waits on the calling thread until the stop request that has arrived ends
// the process. Only for after stop_requested() said true.
[[noreturn]] void wait_for_stop();

}  // namespace platform
