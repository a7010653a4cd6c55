#include "platform/windows/child_containment.hpp"

#include <map>
#include <mutex>
#include <system_error>

#include "platform/child_containment.hpp"

namespace platform {
namespace {

constexpr DWORD ended_exit_code = 1;
constexpr int end_wait_steps = 500;  // of 10 ms: an ended child lets go within moments

struct Registry {
    std::mutex mutex;
    bool contained = false;
    bool ending = false;
    // Closing the last handle of the job ends what is in it, also when this
    // process dies without cleaning up.
    HANDLE job = nullptr;
    std::map<DWORD, HANDLE> running;  // process id -> our own handle
};

Registry& registry() {
    static auto* instance = new Registry();  // used while the process stops
    return *instance;
}

HANDLE make_job() {
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// Until the job holds no running process, or a bounded while.
void wait_until_job_empty(HANDLE job) {
    for (int step = 0; step < end_wait_steps; ++step) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                         nullptr) ||
            accounting.ActiveProcesses == 0) {
            return;
        }
        ::Sleep(10);
    }
}

}  // namespace

void contain_child_processes() {
    Registry& children = registry();
    std::lock_guard lock(children.mutex);
    if (children.job == nullptr) children.job = make_job();
    children.contained = true;
}

void end_child_processes() {
    Registry& children = registry();
    std::lock_guard lock(children.mutex);
    children.ending = true;
    if (children.job != nullptr) ::TerminateJobObject(children.job, ended_exit_code);
    // A child that could not join the job is ended on its own.
    for (const auto& [id, process] : children.running) ::TerminateProcess(process, ended_exit_code);
    for (const auto& [id, process] : children.running) {
        ::WaitForSingleObject(process, static_cast<DWORD>(end_wait_steps * 10));
    }
    if (children.job != nullptr) wait_until_job_empty(children.job);
}

namespace child_registry {

StartedChild start(const std::function<PROCESS_INFORMATION(DWORD extra_flags)>& create) {
    Registry& children = registry();
    std::lock_guard lock(children.mutex);
    if (children.ending) {
        throw std::system_error(ERROR_OPERATION_ABORTED, std::system_category(), "the process is stopping");
    }
    if (!children.contained) {
        PROCESS_INFORMATION info = create(0);
        ::CloseHandle(info.hThread);
        return StartedChild{info, nullptr};
    }
    // Suspended until it is in the jobs, so that nothing it starts escapes.
    PROCESS_INFORMATION info = create(CREATE_SUSPENDED);
    if (children.job != nullptr) ::AssignProcessToJobObject(children.job, info.hProcess);
    // Its own job (nested in the run's) lets one child's tree be ended alone.
    HANDLE tree_job = ::CreateJobObjectW(nullptr, nullptr);
    if (tree_job != nullptr && !::AssignProcessToJobObject(tree_job, info.hProcess)) {
        ::CloseHandle(tree_job);
        tree_job = nullptr;
    }
    HANDLE own = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), info.hProcess, ::GetCurrentProcess(), &own, 0, FALSE,
                          DUPLICATE_SAME_ACCESS)) {
        children.running[info.dwProcessId] = own;
    }
    ::ResumeThread(info.hThread);
    ::CloseHandle(info.hThread);
    return StartedChild{info, tree_job};
}

void forget(HANDLE process) {
    Registry& children = registry();
    std::lock_guard lock(children.mutex);
    const auto found = children.running.find(::GetProcessId(process));
    if (found == children.running.end()) return;
    ::CloseHandle(found->second);
    children.running.erase(found);
}

}  // namespace child_registry
}  // namespace platform
