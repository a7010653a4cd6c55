#include "platform/posix/reaper_server.hpp"

#if defined(__linux__)

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#include "platform/posix/descriptors.hpp"
#include "platform/posix/errors.hpp"
#include "platform/posix/spawn_attributes.hpp"
#include "platform/process.hpp"

namespace platform::posix {
namespace {

struct Server {
    std::mutex mutex;
    int socket = -1;
    pid_t pid = -1;
    bool ends_at_exit = false;
};

Server& server() {
    static auto* instance = new Server();  // used at exit
    return *instance;
}

// The reaper beside this program (an installed tree), else where the build
// made it (the self-tests, each in a folder of its own).
const std::string& reaper_path() {
    static const std::string path = [] {
        if (const std::optional<std::filesystem::path> self = executable_path()) {
            const std::filesystem::path beside = self->parent_path() / "hook_chain_reaper";
            if (::access(beside.c_str(), X_OK) == 0) return beside.string();
        }
        return std::string(HOOK_CHAIN_REAPER_PATH);
    }();
    return path;
}

// Moves `fd` above the standard streams and the server's own descriptor,
// so that the file actions below never act on it by accident.
void lift(int& fd) {
    if (fd > reaper_server_fd) return;
    const int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, reaper_server_fd + 1);
    if (lifted < 0) throw_last_errno("fcntl");
    ::close(fd);
    fd = lifted;
}

void end_locked(Server& state) {
    if (state.pid < 0) return;
    close_fd(state.socket);  // its end of file ends the server
    int status = 0;
    while (::waitpid(state.pid, &status, 0) < 0 && errno == EINTR) {
    }
    state.pid = -1;
}

// At exit a thread may still be handing over a run; the server then ends
// with this process, at its socket's end.
void end_at_exit() {
    Server& state = server();
    std::unique_lock lock(state.mutex, std::try_to_lock);
    if (lock.owns_lock()) end_locked(state);
}

// Starts the server with no environment and no standard streams of ours:
// it holds nothing of this process but its socket, and leads a process
// group of its own, so that a terminal's signals reach this process alone.
void start_locked(Server& state) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) throw_last_errno("socketpair");
    try {
        lift(ends[0]);
        lift(ends[1]);
    } catch (...) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], reaper_server_fd);
    posix_spawnattr_t attributes;
    init_clean_spawn_attributes(attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    std::string path = reaper_path();
    std::string serve = "--serve";
    char* argv[] = {path.data(), serve.data(), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv, envp);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (error != 0) {
        ::close(ends[0]);
        throw_errno(error, "start the reaper");
    }
    state.socket = ends[0];
    state.pid = pid;
    if (!state.ends_at_exit) {
        state.ends_at_exit = true;
        std::atexit(end_at_exit);
    }
}

}  // namespace

void send_run_to_reaper(const int (&fds)[reaper_run_descriptor_count]) {
    Server& state = server();
    std::lock_guard lock(state.mutex);
    for (int attempt = 0;; ++attempt) {
        // A server that somebody ended is replaced before a run is sent to
        // it: its reapers may still hold the socket, and would take nothing.
        int status = 0;
        if (state.pid >= 0 && ::waitpid(state.pid, &status, WNOHANG) == state.pid) {
            close_fd(state.socket);
            state.pid = -1;
        }
        if (state.pid < 0) start_locked(state);
        const int error = send_run_descriptors(state.socket, fds);
        if (error == 0) return;
        // A server that somebody ended is replaced, once.
        if (attempt > 0 || (error != EPIPE && error != ECONNRESET)) throw_errno(error, "hand a run to the reaper");
        end_locked(state);
    }
}

void start_reaper_server() {
    Server& state = server();
    std::lock_guard lock(state.mutex);
    if (state.pid >= 0) return;
    try {
        start_locked(state);
    } catch (const std::system_error&) {
        // send_run_to_reaper tries again, and says why it failed
    }
}

void end_reaper_server() {
    Server& state = server();
    std::lock_guard lock(state.mutex);
    end_locked(state);
}

}  // namespace platform::posix

#endif
