// hook_chain_reaper PARENT_ID PROGRAM [ARGUMENT...]
//
// Runs PROGRAM in a session of its own with the standard streams and the
// environment this process got, and makes sure that nothing it starts
// outlives the run: as a child subreaper it inherits every orphan of the
// program's tree, however it detached (process group, setsid, double fork).
// Once the program has exited and a short grace has passed, or when asked to
// stop (SIGTERM, SIGINT, SIGHUP, or the death of the thread that started
// it), it kills every process left and reports them on descriptor 3 (see
// platform/posix/reaper_report.hpp).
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
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/reaper_report.hpp"

extern "C" char** environ;

namespace {

using platform::posix::reaper_report_fd;
using platform::posix::ReaperRecord;
using platform::posix::ReaperRecordKind;

// How long what the program started may go on after it exited before it is
// killed: enough for a process that is ending anyway to finish.
constexpr long leftover_grace_ms = 200;

// Exit status when this process was started wrongly; the report then lacks
// its `started` record.
constexpr int misuse_status = 125;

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

void report(const ReaperRecord& record) {
    // A runner that no longer reads gets nothing; the run still ends.
    ssize_t written = 0;
    do {
        written = ::write(reaper_report_fd, &record, sizeof record);
    } while (written < 0 && errno == EINTR);
}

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

// Waits for the program to exit. False when a stop came first.
bool wait_for_program(const sigset_t& handled) {
    while (!program_ended) {
        const int number = ::sigwaitinfo(&handled, nullptr);
        if (number == SIGCHLD) reap_ended_children();
        if (is_stop_signal(number)) return false;
    }
    return true;
}

// Gives what the program left running the grace to end by itself. True when
// nothing is left.
bool wait_out_grace(const sigset_t& handled) {
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (no_child_left || !reap_ended_children()) return true;
        const long left_ms = leftover_grace_ms - elapsed_ms_since(start);
        if (left_ms <= 0) return false;
        const timespec timeout{left_ms / 1000, (left_ms % 1000) * 1000000L};
        const int number = ::sigtimedwait(&handled, nullptr, &timeout);
        if (is_stop_signal(number)) return false;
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

int start_program(char* const argv[]) {
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    // A session of its own: no controlling terminal, so /dev/tty fails
    // instead of stopping the program with SIGTTIN.
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    const int error = ::posix_spawn(&program_id, argv[0], nullptr, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    return error;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return misuse_status;
    // The signals are taken by sigwaitinfo alone, also those that arrive
    // before it runs.
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGCHLD);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a report nobody reads is an error, not the end
    // The report is this process's alone, never the program's.
    if (::fcntl(reaper_report_fd, F_SETFD, FD_CLOEXEC) != 0) return misuse_status;

    // The starting thread's end asks for a stop; if it is gone already,
    // nothing is started.
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) return misuse_status;
    if (::getppid() != static_cast<pid_t>(std::strtol(argv[1], nullptr, 10))) return misuse_status;
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return misuse_status;

    output_pipes[0] = pipe_inode(STDOUT_FILENO);
    output_pipes[1] = pipe_inode(STDERR_FILENO);
    const int start_error = start_program(argv + 2);
    report(record_of(ReaperRecordKind::started, start_error));
    if (start_error != 0) return 0;
    let_go_of_standard_streams();

    // What a program ended at a stop had started is ended with it, not left
    // behind: only a program that exited by itself can leave processes.
    const bool exited = wait_for_program(handled);
    const bool nothing_left = exited && wait_out_grace(handled);
    if (!nothing_left) end_every_child(exited);

    sort_leftovers_by_id();
    for (std::size_t index = 0; index < leftover_count; ++index) report(leftovers[index]);
    report(record_of(ReaperRecordKind::exited, program_status));
    std::free(leftovers);
    return 0;
}
