/*
 * Answers questions about the current process, ends it in two ways, and names signals. Neither way
 * of ending runs atexit handlers or static destructors; they differ in whether buffered output is
 * written first.
 */
#include "platform/process.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

void kill_current_process() {
    ::kill(::getpid(), SIGKILL);
    std::abort();  // not reached: SIGKILL cannot be caught or ignored
}

void exit_process(int status) {
    // _exit does not flush stdio, so buffered output would be lost without this.
    std::fflush(nullptr);
    ::_exit(status);
}

std::optional<std::filesystem::path> executable_path() {
#if defined(__linux__)
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::nullopt;
        // readlink cuts a long target silently and adds no NUL, so only a length below the buffer
        // size proves it whole: 256 bytes in the first buffer means another try with 512.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);  // possibly cut short: try again with more room
    }
#else
    return std::nullopt;
#endif
}

std::optional<std::string> signal_name(int signal) {
    struct Named {
        int number;
        const char* name;
    };
    // Keyed by the platform's constants, since some signal numbers differ between systems; a
    // signal not listed gives nullopt.
    static constexpr Named names[] = {
        {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGILL, "SIGILL"},   {SIGTRAP, "SIGTRAP"},
        {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},   {SIGKILL, "SIGKILL"}, {SIGUSR1, "SIGUSR1"},
        {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"}, {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGTERM, "SIGTERM"},
        {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"}, {SIGSYS, "SIGSYS"},
    };
    for (const Named& named : names) {
        if (signal == named.number) return std::string(named.name);
    }
    return std::nullopt;
}

}  // namespace platform
