// The contained children that are running, for the POSIX ChildProcess.
// Defined in child_containment.cpp, beside contain_child_processes() and
// end_child_processes(), which share its state.
#pragma once

#include <functional>
#include <sys/types.h>

namespace platform::child_registry {

// Calls `start` with whether the child must lead a process group of its own
// and remembers the child it started when it is contained. No stop can begin
// meanwhile. Throws std::system_error once children are being ended.
pid_t start(const std::function<pid_t(bool own_group)>& start);

// Waits until `pid` has ended, leaving it to be reaped, and forgets it. The
// caller reaps it next: until then its id cannot be reused, so ending the
// children never signals a stranger.
void await_end(pid_t pid);

}  // namespace platform::child_registry
