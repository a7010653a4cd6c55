// The contained children that are running, for the Windows ChildProcess.
// Defined in child_containment.cpp, beside contain_child_processes() and
// end_child_processes(), which share its state.
#pragma once

#include "platform/windows/windows_api.hpp"

#include <functional>
#include <vector>

#include "platform/child_process.hpp"

namespace platform::child_registry {

struct StartedChild {
    PROCESS_INFORMATION info;
    // A job of the child's own, nested in the run's job, that holds it and
    // what it starts, none of which can break away from it; null when it is
    // not contained or nesting failed. The caller closes it, which ends
    // whatever is still in it. (An uncontained child's children are in the
    // jobs this process is in, as Windows puts them there.)
    HANDLE tree_job = nullptr;
};

// Calls `create` with the extra creation flags a contained child needs
// (CREATE_SUSPENDED) and puts the child it created into the run's job object,
// and into a job of its own within that, before it runs. No stop can begin
// meanwhile. Throws std::system_error once children are being ended. The
// thread handle is closed here.
StartedChild start(const std::function<PROCESS_INFORMATION(DWORD extra_flags)>& create);

// Ends every process in `job`, once none of them is still starting (for a
// bounded while): Wine cannot end a process that has not finished starting,
// and then only forgets it. Returns whether the job was ended.
bool end_job(HANDLE job, UINT exit_code);

// Waits until `job` holds no running process, or until the tick count
// (GetTickCount64) reaches `until`; whether it is empty.
bool wait_until_empty(HANDLE job, ULONGLONG until);

// The processes running in `job` and the jobs nested in it, in order of id,
// with their program names (held_output is left false).
std::vector<LeftoverProcess> processes_in(HANDLE job);

// Forgets a child that has ended (`process` stays the caller's).
void forget(HANDLE process);

}  // namespace platform::child_registry
