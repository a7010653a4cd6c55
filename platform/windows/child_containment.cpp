#include "platform/windows/child_registry.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

#include <tlhelp32.h>
#include <winternl.h>

#include "platform/child_containment.hpp"
#include "platform/windows/windows_text.hpp"

namespace platform {
namespace {

constexpr DWORD ended_exit_code = 1;
constexpr int end_wait_steps = 500;        // of 10 ms: an ended child lets go within moments
constexpr ULONGLONG start_wait_ms = 2000;  // a process finishes starting within moments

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

// A job that no process in it can break away from (neither breakaway limit is
// set, so CREATE_BREAKAWAY_FROM_JOB is refused), and that ends what is in it
// when its last handle is closed.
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

// The processes in `job` and the jobs nested in it. Room for every child a run
// starts at once; a longer list is cut short, which only shortens the look.
std::vector<DWORD> job_process_ids(HANDLE job) {
    constexpr DWORD room = 1024;
    std::vector<ULONG_PTR> storage(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) / sizeof(ULONG_PTR) + room);
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(storage.data());
    if (!::QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                     static_cast<DWORD>(storage.size() * sizeof(ULONG_PTR)), nullptr) &&
        ::GetLastError() != ERROR_MORE_DATA) {
        return {};
    }
    std::vector<DWORD> ids(list->NumberOfProcessIdsInList);
    for (DWORD index = 0; index < list->NumberOfProcessIdsInList; ++index) {
        ids[index] = static_cast<DWORD>(list->ProcessIdList[index]);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Whether the process has been created but has not finished starting: it has
// no process environment block yet.
bool is_starting(DWORD id) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) return false;  // already gone
    PROCESS_BASIC_INFORMATION basic{};
    const NTSTATUS status =
        ::NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, nullptr);
    ::CloseHandle(process);
    return status >= 0 && basic.PebBaseAddress == nullptr;
}

std::string file_name_of(std::wstring_view path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return windows::narrow(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

// The file name of the process's program, from its image path, or from a
// snapshot of the process list when the process cannot be opened.
std::string program_name(DWORD id) {
    if (HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id); process != nullptr) {
        std::wstring path(32768, L'\0');
        DWORD size = static_cast<DWORD>(path.size());
        const bool named = ::QueryFullProcessImageNameW(process, 0, path.data(), &size) != FALSE;
        ::CloseHandle(process);
        if (named) return file_name_of(std::wstring_view(path.data(), size));
    }
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return {};
    std::string name;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == id) {
            name = file_name_of(entry.szExeFile);
            break;
        }
    }
    ::CloseHandle(snapshot);
    return name;
}

// Until no process in the job is starting, or a bounded while. Wine ends a
// process that is still starting only in its own books: the program itself
// goes on starting, waits for an answer that never comes and outlives the
// run, holding whatever it inherited. Whoever started such a process is still
// running and lets it finish. (Windows sets the block up before the creator
// regains control, so there this returns at once.) The list is read again
// after the look, so that a process started meanwhile is looked at too.
void wait_until_none_starting(HANDLE job) {
    const ULONGLONG give_up = ::GetTickCount64() + start_wait_ms;
    std::vector<DWORD> ids = job_process_ids(job);
    while (::GetTickCount64() < give_up) {
        const bool starting = std::any_of(ids.begin(), ids.end(), is_starting);
        std::vector<DWORD> now = job_process_ids(job);
        if (!starting && std::includes(ids.begin(), ids.end(), now.begin(), now.end())) return;
        ids = std::move(now);
        if (starting) ::Sleep(5);
    }
}

}  // namespace

void prepare_child_processes() {}  // each child gets its job object as it starts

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
    if (children.job != nullptr) child_registry::end_job(children.job, ended_exit_code);
    // A child that could not join the job is ended on its own.
    for (const auto& [id, process] : children.running) ::TerminateProcess(process, ended_exit_code);
    for (const auto& [id, process] : children.running) {
        ::WaitForSingleObject(process, static_cast<DWORD>(end_wait_steps * 10));
    }
    if (children.job != nullptr) wait_until_job_empty(children.job);
}

namespace child_registry {

bool wait_until_empty(HANDLE job, ULONGLONG until) {
    for (;;) {
        if (job_process_ids(job).empty()) return true;
        if (::GetTickCount64() >= until) return false;
        ::Sleep(10);
    }
}

std::vector<LeftoverProcess> processes_in(HANDLE job) {
    std::vector<LeftoverProcess> processes;
    for (const DWORD id : job_process_ids(job)) processes.push_back({id, program_name(id), false});
    return processes;
}

bool end_job(HANDLE job, UINT exit_code) {
    wait_until_none_starting(job);
    return ::TerminateJobObject(job, exit_code) != FALSE;
}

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
    // Its own job (nested in the run's) lets one child's tree be ended alone,
    // and tells what the child left running once it has ended.
    HANDLE tree_job = make_job();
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
