#include "platform/stop_requests.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

void (*stop_cleanup)() = nullptr;
int wake_pipe[2] = {-1, -1};
// The first stop signal's number, 0 before one arrives. Set in the handler.
std::atomic<int> requested_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set inside a signal handler");

void set_default_action(int signal_number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
}

// Ends the process as `signal_number` does by default.
[[noreturn]] void end_by(int signal_number) {
    set_default_action(signal_number);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);  // not reached: the default action ends the process
}

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : stop_signals) sigaddset(&set, signal_number);
    return set;
}

// Only async-signal-safe calls here: the cleanup runs on the watcher thread.
// A request that follows the first changes nothing: the cleanup goes on to
// its end (ending the tools and removing the sandboxes) and then the
// process ends as the first request asked. The other stop signals are
// blocked while this runs, so a second one can never be handled first on
// top of the first one's frame.
extern "C" void note_stop_request(int signal_number) {
    int none = 0;
    if (!requested_signal.compare_exchange_strong(none, signal_number)) return;
    const int saved_errno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const ssize_t written = ::write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

void watch_for_stop_requests() {
    // The one thread that takes stop signals, so that they are handled one
    // at a time, in the order the system hands them out.
    const sigset_t stops = stop_signal_set();
    ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
    unsigned char byte = 0;
    for (;;) {
        // Wait in poll, not in read: a runtime that defers signal handlers
        // to a safe point (ThreadSanitizer's) runs them during a wait it
        // knows to block, and this thread is the only one they can reach.
        pollfd wake{wake_pipe[0], POLLIN, 0};
        const int ready = ::poll(&wake, 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return;
        const ssize_t got = ::read(wake_pipe[0], &byte, 1);
        if (got == 1) break;
        if (got < 0 && errno == EINTR) continue;
        return;
    }
    stop_cleanup();
    end_by(byte);
}

}  // namespace

void on_stop_request(void (*cleanup)()) {
    static std::once_flag once;
    std::call_once(once, [cleanup] {
        if (::pipe2(wake_pipe, O_CLOEXEC) != 0) return;  // then the signals keep their actions
        stop_cleanup = cleanup;
        // The handler only wakes this thread, which does the cleaning up.
        std::thread(watch_for_stop_requests).detach();
        sigset_t handled;
        sigemptyset(&handled);
        for (const int signal_number : stop_signals) {
            struct sigaction previous {};
            if (::sigaction(signal_number, nullptr, &previous) != 0) continue;
            if (previous.sa_handler == SIG_IGN) continue;  // for example under nohup
            struct sigaction action {};
            action.sa_handler = note_stop_request;
            action.sa_mask = stop_signal_set();
            action.sa_flags = SA_RESTART;
            if (::sigaction(signal_number, &action, nullptr) == 0) sigaddset(&handled, signal_number);
        }
        // Threads started from here on inherit the mask and leave the stop
        // signals to the watcher (child processes start with an empty mask).
        ::pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    });
}

bool stop_requested() { return requested_signal.load() != 0; }

const char* stop_request_name() {
    switch (requested_signal.load()) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return nullptr;
    }
}

void wait_for_stop() {
    for (;;) ::pause();
}

}  // namespace platform
