#include "platform/windows/windows_api.hpp"

#include "platform/thread.hpp"

#include <thread>

#include "platform/windows/windows_text.hpp"

namespace platform {

std::uint64_t current_thread_id() { return ::GetCurrentThreadId(); }

void set_current_thread_name(const std::string& name) {
    // Looked up at run time: older systems (and older Wine) lack it.
    using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const SetThreadDescriptionFunction set_description = [] {
        const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        if (kernel == nullptr) return SetThreadDescriptionFunction{};
        // Through the generic function type, which every function pointer
        // type converts from and to.
        const auto generic = reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetThreadDescription"));
        return reinterpret_cast<SetThreadDescriptionFunction>(generic);
    }();
    if (set_description != nullptr) set_description(::GetCurrentThread(), windows::widen(name).c_str());
}

unsigned available_parallelism() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
        unsigned count = 0;
        for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
        return count;
    }
    const DWORD active = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (active != 0) return active;
    return std::thread::hardware_concurrency();
}

}  // namespace platform
