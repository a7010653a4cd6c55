// hook_chain_reaper --serve
//
// The reaper server of a runner, which keeps one: on its descriptor 3 a
// socket over which the runner sends each run it wants started (see
// platform/posix/reaper_protocol.hpp). It keeps one reaper forked ahead,
// waiting on that socket for the next run, and forks the next as soon as
// that one has its run: a run costs no program start, and waits for no
// fork. It ends when the runner closes the socket, or dies.
//
// A reaper runs its program in a session of its own, and makes sure that
// nothing the program starts outlives the run: as a child subreaper it
// inherits every orphan of the program's tree, however it detached (process
// group, setsid, double fork). Once the program has exited and a short grace
// has passed, or when asked to stop (a byte or end of file on its control
// descriptor, so also when the runner dies however it dies; or SIGTERM,
// SIGINT, SIGHUP), it kills every process left and reports them.
//
// Started with posix_spawn by ChildProcess, so that the runner's memory is
// never copied; only this small process forks. Uses libc alone.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/reaper_protocol.hpp"
#include "platform/posix/spawn_attributes.hpp"

extern "C" char** environ;

namespace {

using platform::posix::reaper_control_fd;
using platform::posix::reaper_directory_index;
using platform::posix::reaper_report_fd;
using platform::posix::reaper_run_descriptor_count;
using platform::posix::reaper_server_fd;
using platform::posix::ReaperRecord;
using platform::posix::ReaperRecordKind;
using platform::posix::run_request_magic;
using platform::posix::run_request_max_bytes;
using platform::posix::RunRequest;

// How long what the program started may go on after it exited before it is
// killed: enough for a process that is ending anyway to finish.
constexpr long leftover_grace_ms = 200;

// Exit status when this process was started wrongly.
constexpr int misuse_status = 125;

// The stop signals and SIGCHLD, taken through this descriptor alone.
int signal_fd = -1;

pid_t program_id = -1;
bool program_ended = false;
bool no_child_left = false;  // once none is left, none can come: orphans come from our own tree
int program_status = 0;

// The pipe inodes of the program's standard output and error, to tell which
// leftovers held them.
ino_t output_pipes[2] = {0, 0};

ReaperRecord* leftovers = nullptr;
std::size_t leftover_count = 0;
std::size_t leftover_room = 0;

void report_on(int fd, const ReaperRecord& record) {
    // A runner that no longer reads gets nothing; the run still ends.
    ssize_t written = 0;
    do {
        written = ::write(fd, &record, sizeof record);
    } while (written < 0 && errno == EINTR);
}

void report(const ReaperRecord& record) { report_on(reaper_report_fd, record); }

ReaperRecord record_of(ReaperRecordKind kind, std::int32_t value) {
    ReaperRecord record;
    std::memset(&record, 0, sizeof record);
    record.kind = kind;
    record.value = value;
    return record;
}

void note_reaped(pid_t pid, int status) {
    if (pid == program_id && !program_ended) {
        program_ended = true;
        program_status = status;
    }
}

// Reaps every child that has ended. False when no child is left at all.
bool reap_ended_children() {
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid > 0) {
            note_reaped(pid, status);
            continue;
        }
        if (pid == 0) return true;
        if (errno == EINTR) continue;
        no_child_left = true;  // ECHILD
        return false;
    }
}

bool is_stop_signal(int number) { return number == SIGTERM || number == SIGINT || number == SIGHUP; }

long elapsed_ms_since(const timespec& start) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

// Waits up to `timeout_ms` (-1: without a limit) for a signal or the
// control, reaping the children that ended meanwhile. True when a stop was
// asked.
bool stop_asked_within(int timeout_ms) {
    pollfd polled[2] = {{signal_fd, POLLIN, 0}, {reaper_control_fd, POLLIN, 0}};
    const int ready = ::poll(polled, 2, timeout_ms);
    if (ready <= 0) return false;  // the time passed, or EINTR: the caller looks again
    if (polled[1].revents != 0) return true;
    bool stop = false;
    signalfd_siginfo taken[8];
    for (;;) {
        const ssize_t got = ::read(signal_fd, taken, sizeof taken);
        if (got <= 0) break;
        for (std::size_t index = 0; index < static_cast<std::size_t>(got) / sizeof taken[0]; ++index) {
            if (is_stop_signal(static_cast<int>(taken[index].ssi_signo))) stop = true;
        }
    }
    reap_ended_children();
    return stop;
}

// Waits for the program to exit. False when a stop came first.
bool wait_for_program() {
    while (!program_ended) {
        if (stop_asked_within(-1)) return false;
    }
    return true;
}

// Gives what the program left running the grace to end by itself. True when
// nothing is left.
bool wait_out_grace() {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (no_child_left || !reap_ended_children()) return true;
        const long left_ms = leftover_grace_ms - elapsed_ms_since(start);
        if (left_ms <= 0) return false;
        if (stop_asked_within(static_cast<int>(left_ms))) return false;
    }
}

// Reads a small /proc file whole; false when it cannot.
bool read_small_file(const char* path, char* buffer, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t used = 0;
    while (used + 1 < size) {
        const ssize_t got = ::read(fd, buffer + used, size - 1 - used);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        used += static_cast<std::size_t>(got);
    }
    ::close(fd);
    buffer[used] = '\0';
    return used > 0;
}

struct ProcessInfo {
    pid_t parent = 0;
    bool zombie = false;
    char name[sizeof(ReaperRecord::name)] = {};
};

// From /proc/PID/stat: "PID (NAME) STATE PARENT ...", where NAME may hold
// any byte, parentheses too: it ends at the last ')'.
bool read_process_info(pid_t pid, ProcessInfo& info) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    char stat[1024];
    if (!read_small_file(path, stat, sizeof stat)) return false;
    const char* open = std::strchr(stat, '(');
    const char* close = std::strrchr(stat, ')');
    if (open == nullptr || close == nullptr || close < open) return false;
    std::size_t length = static_cast<std::size_t>(close - open - 1);
    if (length >= sizeof info.name) length = sizeof info.name - 1;
    std::memcpy(info.name, open + 1, length);
    info.name[length] = '\0';
    char state = 0;
    int parent = 0;
    if (std::sscanf(close + 1, " %c %d", &state, &parent) != 2) return false;
    info.zombie = state == 'Z' || state == 'X';
    info.parent = static_cast<pid_t>(parent);
    return true;
}

bool holds_program_output(pid_t pid) {
    char directory_path[64];
    std::snprintf(directory_path, sizeof directory_path, "/proc/%d/fd", static_cast<int>(pid));
    DIR* directory = ::opendir(directory_path);
    if (directory == nullptr) return false;
    bool held = false;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.') continue;
        char target[64];
        const ssize_t length = ::readlinkat(::dirfd(directory), entry->d_name, target, sizeof target - 1);
        if (length <= 0) continue;
        target[length] = '\0';
        unsigned long long inode = 0;
        if (std::sscanf(target, "pipe:[%llu]", &inode) != 1) continue;
        for (const ino_t pipe : output_pipes) {
            if (pipe != 0 && inode == pipe) held = true;
        }
    }
    ::closedir(directory);
    return held;
}

bool already_recorded(pid_t pid) {
    for (std::size_t index = 0; index < leftover_count; ++index) {
        if (leftovers[index].process_id == pid) return true;
    }
    return false;
}

void record_leftover(pid_t pid, const ProcessInfo& info) {
    if (already_recorded(pid)) return;
    if (leftover_count == leftover_room) {
        const std::size_t room = leftover_room == 0 ? 16 : leftover_room * 2;
        void* grown = std::realloc(leftovers, room * sizeof(ReaperRecord));
        if (grown == nullptr) return;  // still killed, only not named
        leftovers = static_cast<ReaperRecord*>(grown);
        leftover_room = room;
    }
    ReaperRecord record = record_of(ReaperRecordKind::leftover, 0);
    record.process_id = pid;
    record.held_output = holds_program_output(pid) ? 1 : 0;
    std::memcpy(record.name, info.name, sizeof record.name);
    leftovers[leftover_count++] = record;
}

// Kills every running child of this process, recording each but the program
// as a leftover when `record`. A child cannot be a stranger: its id stays
// ours until we reap it.
void kill_running_children(bool record) {
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
        ProcessInfo info;
        if (!read_process_info(static_cast<pid_t>(pid), info) || info.parent != self || info.zombie) continue;
        if (record && pid != program_id) record_leftover(static_cast<pid_t>(pid), info);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    ::closedir(proc);
}

// Kills and reaps until no child is left. An orphan comes to this process
// only when its parent, a child of ours, died: that death ends the wait, and
// the next round finds the orphan.
void end_every_child(bool record) {
    for (;;) {
        kill_running_children(record);
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid > 0) {
            note_reaped(pid, status);
            continue;
        }
        if (errno == EINTR) continue;
        return;  // ECHILD: nothing is left
    }
}

void sort_leftovers_by_id() {
    for (std::size_t index = 1; index < leftover_count; ++index) {
        const ReaperRecord moved = leftovers[index];
        std::size_t at = index;
        while (at > 0 && leftovers[at - 1].process_id > moved.process_id) {
            leftovers[at] = leftovers[at - 1];
            --at;
        }
        leftovers[at] = moved;
    }
}

ino_t pipe_inode(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return 0;
    return status.st_ino;
}

// The program must not keep this process's copies of its pipes open: end
// of file on them depends on the program's tree alone.
void let_go_of_standard_streams() {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd) {
        if (null >= 0) {
            ::dup2(null, fd);
        } else {
            ::close(fd);
        }
    }
    if (null > 2) ::close(null);
}

int start_program(char* const argv[], char* const envp[]) {
    posix_spawnattr_t attributes;
    // A session of its own: no controlling terminal, so /dev/tty fails
    // instead of stopping the program with SIGTTIN.
    platform::posix::init_clean_spawn_attributes(attributes, POSIX_SPAWN_SETSID);
    const int error = ::posix_spawn(&program_id, argv[0], nullptr, &attributes, argv, envp);
    ::posix_spawnattr_destroy(&attributes);
    return error;
}

bool read_whole(int fd, void* into, std::size_t size) {
    auto* bytes = static_cast<char*>(into);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t count = ::read(fd, bytes + got, size - got);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        got += static_cast<std::size_t>(count);
    }
    return true;
}

// The run the runner asks for on the control descriptor: the program's
// arguments and environment, each list ending with a null pointer. False
// when it is not whole or not well-formed.
bool read_run_request(char**& argv, char**& envp) {
    RunRequest request{};
    if (!read_whole(reaper_control_fd, &request, sizeof request)) return false;
    // Each string takes one byte at least: its NUL.
    if (request.magic != run_request_magic || request.argument_count == 0 || request.bytes > run_request_max_bytes ||
        std::uint64_t{request.argument_count} + request.environment_count > request.bytes) {
        return false;
    }
    char* strings = static_cast<char*>(std::malloc(request.bytes));
    const std::size_t pointer_count = std::size_t{request.argument_count} + request.environment_count + 2;
    char** pointers = static_cast<char**>(std::calloc(pointer_count, sizeof(char*)));
    if (strings == nullptr || pointers == nullptr || !read_whole(reaper_control_fd, strings, request.bytes) ||
        strings[request.bytes - 1] != '\0') {
        return false;  // what was allocated goes with the process
    }
    // Exactly as many strings as were announced, each ending in its NUL.
    std::size_t filled = 0;
    const std::size_t wanted = std::size_t{request.argument_count} + request.environment_count;
    for (std::size_t at = 0; at < request.bytes; at += std::strlen(strings + at) + 1) {
        if (filled == wanted) return false;
        // The list of arguments ends with a null pointer before the environment.
        const std::size_t slot = filled < request.argument_count ? filled : filled + 1;
        pointers[slot] = strings + at;
        ++filled;
    }
    if (filled != wanted) return false;
    argv = pointers;
    envp = pointers + request.argument_count + 1;
    return true;
}

// One run, on the descriptors of platform/posix/reaper_protocol.hpp.
// What a reaper sets up before its run arrives; 0, or the error that the
// run's report will carry.
int prepare_for_a_run() {
    // The signals are taken through signal_fd alone, also those that arrive
    // before it is read.
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGCHLD);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a report nobody reads is an error, not the end
    std::signal(SIGCHLD, SIG_DFL);  // the server's SIG_IGN would have the system reap the program
    const int taken = ::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    if (taken < 0) return errno;
    // Above the five descriptors of the run, which land on 0 to 4.
    signal_fd = ::fcntl(taken, F_DUPFD_CLOEXEC, reaper_directory_index);
    ::close(taken);
    if (signal_fd < 0 || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return errno;
    return 0;
}

// One run, on the descriptors of platform/posix/reaper_protocol.hpp.
int run_one() {
    // The report and the control are this process's alone, never the program's.
    if (::fcntl(reaper_report_fd, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(reaper_control_fd, F_SETFD, FD_CLOEXEC) != 0) {
        report(record_of(ReaperRecordKind::started, errno));
        return misuse_status;
    }
    char** argv = nullptr;
    char** envp = nullptr;
    if (!read_run_request(argv, envp)) {
        report(record_of(ReaperRecordKind::started, EPROTO));
        return misuse_status;
    }

    output_pipes[0] = pipe_inode(STDOUT_FILENO);
    output_pipes[1] = pipe_inode(STDERR_FILENO);
    const int start_error = start_program(argv, envp);
    ReaperRecord started = record_of(ReaperRecordKind::started, start_error);
    if (start_error == 0) started.process_id = program_id;
    report(started);
    if (start_error != 0) return 0;
    let_go_of_standard_streams();

    // What a program ended at a stop had started is ended with it, not left
    // behind: only a program that exited by itself can leave processes.
    const bool exited = wait_for_program();
    const bool nothing_left = exited && wait_out_grace();
    if (!nothing_left) end_every_child(exited);

    sort_leftovers_by_id();
    for (std::size_t index = 0; index < leftover_count; ++index) report(leftovers[index]);
    report(record_of(ReaperRecordKind::exited, program_status));
    // The run is over, all it started ended: its end of file tells the
    // runner so now, not once this process has been taken down.
    ::close(reaper_report_fd);
    return 0;
}

// Receives the descriptors of one run. 0 at the end of the runner's
// socket, -1 on a message without them (its descriptors are closed), else
// the count received.
int receive_run(int socket, int (&fds)[reaper_run_descriptor_count]) {
    char byte = 0;
    iovec vector{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * reaper_run_descriptor_count)];
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = 0;
    do {
        got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return 0;  // the runner is gone (or the socket is unusable): nothing more comes
    int count = 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t carried = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const int* received = reinterpret_cast<const int*>(CMSG_DATA(header));
        for (std::size_t index = 0; index < carried; ++index) {
            int fd = -1;
            std::memcpy(&fd, received + index, sizeof fd);
            if (count < reaper_run_descriptor_count) {
                fds[count++] = fd;
            } else {
                ::close(fd);
            }
        }
    }
    if (count == reaper_run_descriptor_count && (message.msg_flags & MSG_CTRUNC) == 0) return count;
    for (int index = 0; index < count; ++index) ::close(fds[index]);
    return -1;
}

// In the forked reaper: the run's descriptors on 0 to 4, nothing else
// open but signal_fd, in the runner's working directory.
bool take_run_descriptors(const int (&fds)[reaper_run_descriptor_count]) {
    constexpr int placed = reaper_directory_index;
    int lifted[placed];
    for (int index = 0; index < placed; ++index) {
        // Above the five, so that no dup2 below lands on one still to be moved.
        lifted[index] = ::fcntl(fds[index], F_DUPFD_CLOEXEC, placed);
        if (lifted[index] < 0) return false;
    }
    for (int index = 0; index < placed; ++index) {
        if (::dup2(lifted[index], index) < 0) return false;
    }
    if (::fchdir(fds[reaper_directory_index]) != 0) return false;
    // All else goes, but the signal descriptor made before the run came.
    if (signal_fd < placed) return ::close_range(placed, ~0U, 0) == 0;
    if (signal_fd > placed && ::close_range(placed, static_cast<unsigned>(signal_fd) - 1, 0) != 0) return false;
    return ::close_range(static_cast<unsigned>(signal_fd) + 1, ~0U, 0) == 0;
}

// A reaper forked ahead of its run: it waits on the server's socket, so
// that a run the runner sends starts without waiting for a fork. It tells
// the server on `taken_fd` once it has its run, so that the server forks the
// next one meanwhile.
int wait_for_a_run(int socket, int taken_fd, pid_t server) {
    // Until it has its run it ends with the server, should somebody end
    // that: the runner then starts a new server at its next run.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != server) return misuse_status;
    const int prepare_error = prepare_for_a_run();
    int fds[reaper_run_descriptor_count];
    int received = -1;
    while (received < 0) received = receive_run(socket, fds);
    if (received == 0) return 0;  // the runner is gone, and the server ends with this one
    // A run under way goes on, whatever becomes of the server.
    ::prctl(PR_SET_PDEATHSIG, 0);
    const char taken = 't';
    [[maybe_unused]] const ssize_t written = ::write(taken_fd, &taken, 1);
    if (!take_run_descriptors(fds)) {
        report_on(fds[reaper_report_fd], record_of(ReaperRecordKind::started, errno));
        return misuse_status;
    }
    if (prepare_error != 0) {
        report(record_of(ReaperRecordKind::started, prepare_error));
        return misuse_status;
    }
    return run_one();
}

int serve() {
    // Out of the way of the descriptors a reaper gets.
    const int socket = ::fcntl(reaper_server_fd, F_DUPFD_CLOEXEC, 16);
    if (socket < 0) return misuse_status;
    ::close(reaper_server_fd);
    // Holding no directory of the runner's: each reaper gets its own.
    if (::chdir("/") != 0) return misuse_status;
    std::signal(SIGCHLD, SIG_IGN);  // the system reaps the reapers
    std::signal(SIGPIPE, SIG_IGN);
    for (;;) {
        int taken[2];
        if (::pipe2(taken, O_CLOEXEC) != 0) return misuse_status;
        const pid_t self = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(taken[0]);
            ::_exit(wait_for_a_run(socket, taken[1], self));
        }
        ::close(taken[1]);
        if (pid < 0) {
            // No reaper for the next run: it gets the reason, and the
            // fork is tried again for the one after.
            const int error = errno;
            ::close(taken[0]);
            int fds[reaper_run_descriptor_count];
            const int received = receive_run(socket, fds);
            if (received == 0) return 0;
            if (received < 0) continue;
            report_on(fds[reaper_report_fd], record_of(ReaperRecordKind::started, error));
            for (const int fd : fds) ::close(fd);
            continue;
        }
        char byte = 0;
        ssize_t got = 0;
        do {
            got = ::read(taken[0], &byte, 1);
        } while (got < 0 && errno == EINTR);
        ::close(taken[0]);
        // Without its byte the waiting reaper saw the runner's socket end
        // (or was ended by somebody): nothing more will come.
        if (got != 1) return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--serve") != 0) {
        std::fputs("usage: hook_chain_reaper --serve (started by the runner, with its socket on descriptor 3)\n",
                   stderr);
        return misuse_status;
    }
    return serve();
}
