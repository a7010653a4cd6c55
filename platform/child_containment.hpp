// Keeping the children of this process from outliving a run that ends early.
#pragma once

namespace platform {

// From now on every child started through ChildProcess runs contained: in a
// process group of its own on POSIX, in a job object on Windows, so that it
// can be ended together with whatever it started itself.
void contain_child_processes();

// Children are about to be started: gets ready for them now, on Linux by
// starting the reaper server that forks a reaper for each, so that the
// first child does not wait for it. What fails here shows at the first
// spawn.
void prepare_child_processes();

// Refuses every later start of a child (ChildProcess::spawn then fails with
// an error), ends every contained child still running together with what it
// started, and returns once the children have ended. Safe to call from any
// thread, also more than once.
void end_child_processes();

}  // namespace platform
