// The contained children that are running, for the POSIX ChildProcess.
// Defined in child_containment.cpp, beside contain_child_processes() and
// end_child_processes(), which share its state.
#pragma once

#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace platform::child_registry {

// How a contained child is ended at a stop.
struct Handle {
#if defined(__linux__)
    // The child's reaper: a byte on `control_fd` asks it to stop, and the
    // end of `report_fd`, which only the reaper writes, tells that it has
    // ended with everything it ran. The registry keeps copies of its own.
    int control_fd = -1;
    int report_fd = -1;
#else
    pid_t pid = -1;  // leads a process group of its own, until reaped
#endif
};

// Calls `start` with whether the child must be contained and, when it is,
// remembers the handle it returns. No stop can begin meanwhile. Returns the
// key to forget the child by. Throws std::system_error once children are
// being ended.
std::uint64_t start(const std::function<Handle(bool contained)>& start);

// Forgets the child of `key` once it has ended. On Linux the caller has
// seen the end of its report; elsewhere this waits until the child has
// ended, leaving it to be reaped: until then its id cannot be reused, so
// ending the children never signals a stranger.
void await_end(std::uint64_t key);

}  // namespace platform::child_registry
