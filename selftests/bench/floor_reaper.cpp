// The tool runs of the floor under the suite's reaper (suite_floor.c): one
// reaper server for the whole floor, and each run handed to it as
// ChildProcess hands it, in the words of platform/posix/reaper_protocol.hpp.
// The run is checked to have started and ended under the reaper, so that a
// reaper that refuses the run can never pass for a cheap one. A failure
// ends the floor.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/posix/reaper_protocol.hpp"

namespace {

using namespace platform::posix;

int server_socket = -1;

[[noreturn]] void die(const char* what) {
    std::perror(what);
    std::exit(2);
}

void append_strings(std::string& strings, char* const list[], std::uint32_t& count) {
    for (; list[count] != nullptr; ++count) strings.append(list[count]).push_back('\0');
}

ReaperRecord read_record(int report) {
    ReaperRecord record{};
    auto* bytes = reinterpret_cast<char*>(&record);
    std::size_t got = 0;
    while (got < sizeof record) {
        const ssize_t count = ::read(report, bytes + got, sizeof record - got);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) die("read the reaper's report");
        got += static_cast<std::size_t>(count);
    }
    return record;
}

}  // namespace

extern "C" void floor_start_reaper_server(const char* reaper) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) die("socketpair");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], reaper_server_fd);
    std::string path = reaper;
    std::string serve = "--serve";
    char* argv[] = {path.data(), serve.data(), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, reaper, &actions, nullptr, argv, envp) != 0) die("posix_spawn");
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    server_socket = ends[0];
}

// Starts `argv` with `env` under a reaper, its standard streams on
// `streams`, and returns once it runs, with the report's reading end and
// the control's writing end, which must stay open while it runs.
extern "C" void floor_start_under_reaper(const int streams[3], char* const argv[], char* const env[], int* report,
                                         int* control) {
    int report_pipe[2];
    int control_pipe[2];
    if (::pipe2(report_pipe, O_CLOEXEC) != 0 || ::pipe2(control_pipe, O_CLOEXEC) != 0) die("pipe2");
    const int directory = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) die("open");
    int fds[reaper_run_descriptor_count];
    std::memcpy(fds, streams, 3 * sizeof(int));
    fds[reaper_report_fd] = report_pipe[1];
    fds[reaper_control_fd] = control_pipe[0];
    fds[reaper_directory_index] = directory;

    errno = send_run_descriptors(server_socket, fds);
    if (errno != 0) die("sendmsg");
    ::close(directory);
    ::close(report_pipe[1]);
    ::close(control_pipe[0]);

    RunRequest request{run_request_magic, 0, 0, 0};
    std::string strings;
    append_strings(strings, argv, request.argument_count);
    append_strings(strings, env, request.environment_count);
    request.bytes = static_cast<std::uint32_t>(strings.size());
    std::string whole(reinterpret_cast<const char*>(&request), sizeof request);
    whole += strings;
    if (::write(control_pipe[1], whole.data(), whole.size()) != static_cast<ssize_t>(whole.size())) die("write");

    const ReaperRecord started = read_record(report_pipe[0]);
    if (started.kind != ReaperRecordKind::started || started.value != 0) {
        std::fprintf(stderr, "suite_floor: the reaper did not start the tool\n");
        std::exit(2);
    }
    *report = report_pipe[0];
    *control = control_pipe[1];
}

// Reads the report to its end, which must be the run's `exited` record,
// and lets go of the run.
extern "C" void floor_end_under_reaper(int report, int control) {
    ReaperRecord last{};
    char buffer[sizeof(ReaperRecord) * 64];
    std::size_t kept = 0;
    for (;;) {
        const ssize_t got = ::read(report, buffer + kept, sizeof buffer - kept);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) die("read the reaper's report");
        kept += static_cast<std::size_t>(got);
        while (kept >= sizeof last) {
            std::memcpy(&last, buffer, sizeof last);
            std::memmove(buffer, buffer + sizeof last, kept - sizeof last);
            kept -= sizeof last;
        }
        if (got == 0) break;
    }
    if (kept != 0 || last.kind != ReaperRecordKind::exited) {
        std::fprintf(stderr, "suite_floor: the reaper's report did not end with the run's end\n");
        std::exit(2);
    }
    ::close(report);
    ::close(control);
}
