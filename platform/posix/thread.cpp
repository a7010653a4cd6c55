/*
 * Gives threads an id and a name and counts usable processors, choosing the system calls by
 * platform at compile time.
 */
#include "platform/thread.hpp"

#include <algorithm>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace platform {

std::uint64_t current_thread_id() {
#if defined(__linux__)
    return static_cast<std::uint64_t>(::syscall(SYS_gettid));
#else
    return static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
#endif
}

void set_current_thread_name(const std::string& name) {
    // Linux keeps at most 15 bytes; cut at a character boundary.
    std::size_t length = std::min<std::size_t>(name.size(), 15);
    // name[length] is the first byte cut off; a UTF-8 continuation byte there means the cut splits
    // a character. With a two-byte character at bytes 14 and 15, length drops from 15 to 14.
    if (length < name.size()) {
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    }
    const std::string shortened = name.substr(0, length);
#if defined(__APPLE__)
    ::pthread_setname_np(shortened.c_str());
#elif defined(__linux__)
    ::pthread_setname_np(::pthread_self(), shortened.c_str());
#else
    (void)shortened;
#endif
}

unsigned available_parallelism() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask respects limits such as taskset: 2 of 8 processors allowed gives 2.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    return std::thread::hardware_concurrency();
}

}  // namespace platform
