// Child processes on POSIX, with the child's end of each pipe placed on its
// standard streams. On Linux each child runs under a reaper of our own
// (platform/posix/reaper), forked for the run by the reaper server this
// process keeps, so that this process's memory is never copied and a run
// costs no program start but the child's; the reaper ends whatever the child
// leaves running and reports it. Elsewhere: fork and execve into a process
// group of its own.
#include "platform/child_process.hpp"
#include "platform/child_process_steps.hpp"
#include "platform/error_of.hpp"

#include "platform/input_feeder.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if defined(__linux__)
#include "platform/posix/reaper_protocol.hpp"
#include "platform/posix/reaper_server.hpp"
#endif

#include "platform/posix/child_registry.hpp"
#include "platform/posix/descriptors.hpp"
#include "platform/posix/errors.hpp"
#include "platform/posix/input_pipe.hpp"
#include "platform/process.hpp"
#include "platform/standard_streams.hpp"

extern "C" char** environ;

namespace platform {

namespace {

using posix::close_fd;
using posix::throw_errno;
using posix::throw_last_errno;

// A pipe whose two ends are closed on exec, so that a child spawned by another
// thread at the same moment never inherits them.
struct Pipe {
    int read_end = -1;
    int write_end = -1;

    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw_last_errno("pipe2");
        read_end = fds[0];
        write_end = fds[1];
        // An end that landed on 0, 1 or 2 (this process runs with a standard
        // stream closed) would make the child's dup2 onto it a no-op that keeps
        // close-on-exec set, so move it above them.
        lift_above_standard_streams(read_end);
        lift_above_standard_streams(write_end);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        close_fd(read_end);
        close_fd(write_end);
    }

  private:
    void lift_above_standard_streams(int& fd) {
        if (fd > STDERR_FILENO) return;
        const int lifted = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (lifted < 0) {
            const int error = errno;
            close_fd(read_end);
            close_fd(write_end);
            throw_errno(error, "fcntl");
        }
        ::close(fd);
        fd = lifted;
    }
};

// The inherited environment with the overrides replacing or adding variables.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool overridden = false;
        for (const auto& [override_name, value] : overrides) {
            if (override_name == name) {
                overridden = true;
                break;
            }
        }
        if (!overridden) entries.emplace_back(text);
    }
    for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
    return entries;
}

#if !defined(__linux__)
std::vector<char*> null_terminated(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}
#endif

std::int32_t exit_code_of(int status) {
    if (WIFEXITED(status)) return static_cast<std::int32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 128;  // not reachable without WUNTRACED; never report success
}

#if defined(__linux__)

using posix::reaper_report_fd;
using posix::ReaperRecord;
using posix::ReaperRecordKind;

// Reads one record; false at end of file.
bool read_record(int fd, ReaperRecord& record) {
    auto* bytes = reinterpret_cast<char*>(&record);
    std::size_t got = 0;
    while (got < sizeof record) {
        const ssize_t count = ::read(fd, bytes + got, sizeof record - got);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw_last_errno("read reaper report");
        if (count == 0) return false;
        got += static_cast<std::size_t>(count);
    }
    return true;
}

// The run as the reaper reads it from its control: a header, then the
// arguments and the environment, each string ending in a NUL.
std::string run_request(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::string strings;
    for (const std::string& argument : arguments) strings.append(argument).push_back('\0');
    for (const std::string& entry : environment) strings.append(entry).push_back('\0');
    if (strings.size() > posix::run_request_max_bytes) throw_errno(E2BIG, "start the reaper");
    const posix::RunRequest header{posix::run_request_magic, static_cast<std::uint32_t>(arguments.size()),
                                   static_cast<std::uint32_t>(environment.size()),
                                   static_cast<std::uint32_t>(strings.size())};
    std::string request(reinterpret_cast<const char*>(&header), sizeof header);
    return request.append(strings);
}

// Has the reaper server fork a reaper that starts `arguments` (the program
// first) with `environment`, its standard streams on `streams`, and returns
// once the program runs. Throws std::system_error with the exec error (a
// missing or not executable program) as the code.
void start_under_reaper(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                        const int (&streams)[3], Pipe& report, Pipe& control) {
    const std::string request = run_request(arguments, environment);
    // The program starts where this process works at the time of the spawn.
    const int directory = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) throw_last_errno("open the working directory");
    const int fds[posix::reaper_run_descriptor_count] = {streams[0],       streams[1],       streams[2],
                                                         report.write_end, control.read_end, directory};
    try {
        posix::send_run_to_reaper(fds);
    } catch (...) {
        ::close(directory);
        throw;
    }
    ::close(directory);
    close_fd(report.write_end);
    close_fd(control.read_end);
    try {
        posix::write_fully(control.write_end, request, "hand the run to the reaper");
    } catch (const std::system_error& error) {
        // A reaper that could not start says why on its report.
        if (error.code().value() != EPIPE) throw;
    }
    ReaperRecord started{};
    if (!read_record(report.read_end, started) || started.kind != ReaperRecordKind::started) {
        throw_errno(EPROTO, "start the reaper");
    }
    if (started.value != 0) throw_errno(started.value, "exec");
}

#else

// Starts a child that runs `argv` with `envp`, its standard streams on
// `streams`. Between fork and exec only async-signal-safe calls: other
// threads may hold any lock. Throws std::system_error with the exec error (a
// missing or not executable program) as the code.
pid_t start_child(char* const argv[], char* const envp[], const int (&streams)[3], bool own_group) {
    Pipe exec_error;  // close-on-exec: end of file tells that exec succeeded
    // No signal handler of this process may run in the child before exec:
    // a stop request there would wake this process's own watcher.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Every handled or ignored signal starts with its default action
        // (an ignored SIGPIPE would otherwise survive the exec).
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigemptyset(&defaults.sa_mask);
        for (int number = 1; number < NSIG; ++number) {
            if (number != SIGKILL && number != SIGSTOP) ::sigaction(number, &defaults, nullptr);
        }
        int failure = 0;
        if (own_group && ::setpgid(0, 0) != 0) failure = errno;
        for (int target = 0; failure == 0 && target < 3; ++target) {
            if (::dup2(streams[target], target) < 0) failure = errno;
        }
        if (failure == 0) {
            sigset_t nothing;
            sigemptyset(&nothing);
            ::pthread_sigmask(SIG_SETMASK, &nothing, nullptr);
            ::execve(argv[0], argv, envp);
            failure = errno;
        }
        [[maybe_unused]] const ssize_t written = ::write(exec_error.write_end, &failure, sizeof failure);
        ::_exit(127);
    }
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) throw_errno(fork_error, "fork");
    close_fd(exec_error.write_end);
    int failure = 0;
    ssize_t got = 0;
    do {
        got = ::read(exec_error.read_end, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw_errno(failure, "exec");
    }
    return pid;
}

#endif

}  // namespace

struct ChildProcess::State {
    std::uint64_t registry_key = 0;
    InputFeeder stdin_feeder;
    int stdout_fd = -1;
    int stderr_fd = -1;
    std::optional<std::int32_t> exit_code;
    std::optional<int> end_signal;  // the signal that ended it, if one did
    std::vector<LeftoverProcess> leftovers;
    std::chrono::steady_clock::time_point spawned_at;
    std::optional<std::chrono::steady_clock::time_point> ended_at;
#if defined(__linux__)
    int report_fd = -1;   // the reaper's report: its end tells that the run is over
    int control_fd = -1;  // a byte here asks the reaper to stop
    std::string report;
#else
    pid_t pid = -1;
    bool own_group = false;
#endif

    ~State();
};

ChildProcess::State::~State() {
    stdin_feeder.close();
    close_fd(stdout_fd);
    close_fd(stderr_fd);
#if defined(__linux__)
    // A child not waited for runs to its end, as on the other systems; its
    // report is read meanwhile, so that the reaper never blocks on it.
    if (report_fd >= 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(report_fd, buffer, sizeof buffer);
            if (got > 0 || (got < 0 && errno == EINTR)) continue;
            break;
        }
        child_registry::await_end(registry_key);
    }
    close_fd(report_fd);
    close_fd(control_fd);
#else
    if (pid > 0 && !exit_code) {
        child_registry::await_end(registry_key);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
#endif
}

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

namespace child_steps {

std::unique_ptr<ChildProcess::State> spawn(const SpawnRequest& request) {
    ignore_broken_pipe();

    Pipe input;
    Pipe output;
    Pipe error;
    if (request.stdout_unread) close_fd(output.read_end);

    std::vector<std::string> arguments;
    arguments.reserve(request.args.size() + 1);
    arguments.push_back(request.program.string());
    arguments.insert(arguments.end(), request.args.begin(), request.args.end());
    std::vector<std::string> environment = child_environment(request.env_overrides);
#if !defined(__linux__)
    std::vector<char*> argv = null_terminated(arguments);
    std::vector<char*> envp = null_terminated(environment);
#endif

    // Never a PATH search: the program is started as given.
    const int streams[3] = {input.read_end, request.outputs_inherited ? STDOUT_FILENO : output.write_end,
                            request.outputs_inherited ? STDERR_FILENO : error.write_end};
#if defined(__linux__)
    Pipe report;
    Pipe control;
    const std::uint64_t key = child_registry::start([&](bool) {
        start_under_reaper(arguments, environment, streams, report, control);
        // Contained or not, a child on Linux runs under a reaper; the
        // registry keeps what ends it at a stop.
        child_registry::Handle handle;
        handle.control_fd = ::fcntl(control.write_end, F_DUPFD_CLOEXEC, 0);
        handle.report_fd = ::fcntl(report.read_end, F_DUPFD_CLOEXEC, 0);
        if (handle.control_fd < 0 || handle.report_fd < 0) {
            const int error = errno;
            close_fd(handle.control_fd);
            close_fd(handle.report_fd);
            close_fd(control.write_end);  // the reaper stops, and the run with it
            throw_errno(error, "fcntl");
        }
        return handle;
    });
#else
    bool started_own_group = false;
    pid_t pid = -1;
    const std::uint64_t key = child_registry::start([&](bool own_group) {
        started_own_group = own_group;
        pid = start_child(argv.data(), envp.data(), streams, own_group);
        return child_registry::Handle{pid};
    });
#endif

    auto state = std::make_unique<ChildProcess::State>();
    state->spawned_at = std::chrono::steady_clock::now();
    state->registry_key = key;
    // The kept read end lets no write fail because the child is gone.
    state->stdin_feeder.attach(
        posix::input_pipe_over(std::exchange(input.write_end, -1), std::exchange(input.read_end, -1)));
    std::swap(state->stdout_fd, output.read_end);
    std::swap(state->stderr_fd, error.read_end);
#if defined(__linux__)
    std::swap(state->report_fd, report.read_end);
    std::swap(state->control_fd, control.write_end);
#else
    state->pid = pid;
    state->own_group = started_own_group;
#endif
    // The child's ends close as the pipes go out of scope, so that end of file
    // arrives when the child lets go of them.
    return state;
}

std::uint64_t unread_input(ChildProcess::State& state) {
    if (!state.exit_code) throw_errno(ECHILD, "count unread child stdin");
    return state.stdin_feeder.unread();
}

void read_stdout_until(ChildProcess::State& state, std::string_view text, std::string& got) {
    char buffer[4096];
    while (state.stdout_fd >= 0 && got.find(text) == std::string::npos) {
        const ssize_t count = ::read(state.stdout_fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw_last_errno("read child output");
        }
        if (count == 0) break;
        got.append(buffer, static_cast<std::size_t>(count));
    }
}

void read_outputs(ChildProcess::State& state, ChildOutput& result, std::optional<Deadline> deadline,
                  std::size_t keep_at_most, const OutputObserver& observer) {
    // A child that waits for end of input would never finish its output.
    state.stdin_feeder.close();

    struct Stream {
        int& fd;
        std::string& sink;
        std::uint64_t& size;
        bool standard_error;
    };
    Stream streams[] = {{state.stdout_fd, result.out, result.out_size, false},
                        {state.stderr_fd, result.err, result.err_size, true}};
    char buffer[65536];

    for (;;) {
        pollfd polled[2];
        Stream* owners[2];
        nfds_t count = 0;
        for (Stream& stream : streams) {
            if (stream.fd < 0) continue;
            polled[count] = pollfd{stream.fd, POLLIN, 0};
            owners[count] = &stream;
            ++count;
        }
        if (count == 0) break;
        int timeout_ms = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                result.complete = false;
                break;
            }
            timeout_ms = static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30));
        }
        const int ready = ::poll(polled, count, timeout_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw_last_errno("poll child output");
        }
        if (ready == 0) continue;  // the deadline is checked above
        for (nfds_t index = 0; index < count; ++index) {
            if (polled[index].revents == 0) continue;
            Stream& stream = *owners[index];
            const ssize_t got = ::read(stream.fd, buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                throw_last_errno("read child output");
            }
            if (got == 0) {
                close_fd(stream.fd);
            } else {
                const std::size_t room = keep_at_most - std::min(keep_at_most, stream.sink.size());
                const std::size_t kept = std::min(room, static_cast<std::size_t>(got));
                stream.sink.append(buffer, kept);
                stream.size += static_cast<std::uint64_t>(got);
                if (observer && kept > 0) observer(stream.standard_error, std::string_view(buffer, kept));
            }
        }
    }
}

#if defined(__linux__)

namespace {

// Reads the reaper's report to its end, or until `deadline` passes; true
// once it has all come.
bool read_report(ChildProcess::State& state, std::optional<Deadline> deadline) {
    char buffer[4096];
    while (state.report_fd >= 0) {
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd polled{state.report_fd, POLLIN, 0};
            const int ready =
                ::poll(&polled, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30)));
            if (ready < 0 && errno != EINTR) throw_last_errno("poll reaper report");
            if (ready <= 0) continue;
        }
        const ssize_t got = ::read(state.report_fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw_last_errno("read reaper report");
        }
        if (got == 0) {
            close_fd(state.report_fd);
        } else {
            state.report.append(buffer, static_cast<std::size_t>(got));
        }
    }
    return true;
}

// The program's wait status from the whole report, with its leftovers kept.
int program_status_from_report(ChildProcess::State& state) {
    std::optional<int> status;
    for (std::size_t at = 0; at + sizeof(ReaperRecord) <= state.report.size(); at += sizeof(ReaperRecord)) {
        ReaperRecord record{};
        std::memcpy(&record, state.report.data() + at, sizeof record);
        if (record.kind == ReaperRecordKind::leftover) {
            record.name[sizeof record.name - 1] = '\0';
            state.leftovers.push_back(
                LeftoverProcess{.id = record.process_id, .name = record.name, .held_output = record.held_output != 0});
        } else if (record.kind == ReaperRecordKind::exited) {
            status = record.value;
        }
    }
    state.report.clear();
    if (!status) throw_errno(EPROTO, "read reaper report");
    return *status;
}

}  // namespace

#endif

std::int32_t wait(ChildProcess::State& state) {
    if (state.exit_code) return *state.exit_code;
    state.stdin_feeder.close();
#if defined(__linux__)
    read_report(state, std::nullopt);  // to its end: the run is over
    child_registry::await_end(state.registry_key);
    close_fd(state.control_fd);
    const int status = program_status_from_report(state);
#else
    child_registry::await_end(state.registry_key);
    int status = 0;
    while (::waitpid(state.pid, &status, 0) < 0) {
        if (errno != EINTR) throw_last_errno("waitpid");
    }
#endif
    state.exit_code = exit_code_of(status);
    if (WIFSIGNALED(status)) state.end_signal = WTERMSIG(status);
    state.ended_at = std::chrono::steady_clock::now();
    return *state.exit_code;
}

std::optional<std::int32_t> wait_until(ChildProcess::State& state, Deadline deadline) {
    if (state.exit_code) return *state.exit_code;
    state.stdin_feeder.close();
#if defined(__linux__)
    // The reaper ends its report, and then itself, once the run is over.
    if (!read_report(state, deadline)) return std::nullopt;
    return wait(state);
#else
    // Linux waits through the reaper's report above. The other POSIX systems
    // share no call that waits for one child with a time limit (pidfd_open
    // is Linux's alone, kqueue's process filter the BSDs'), and SIGCHLD is
    // one handler for the whole process: look every few milliseconds whether
    // the child has ended, without reaping it here.
    for (;;) {
        siginfo_t info{};
        const int looked = ::waitid(P_PID, static_cast<id_t>(state.pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (looked != 0 && errno != EINTR) throw_last_errno("waitid");
        if (looked == 0 && info.si_pid != 0) return wait(state);
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
#endif
}

void write_stdin(ChildProcess::State& state, std::string_view bytes) { state.stdin_feeder.write(bytes); }

}  // namespace child_steps

ChildProcess ChildProcess::spawn(const SpawnRequest& request, std::error_code& error) {
    std::unique_ptr<State> state;
    error = error_of([&] { state = child_steps::spawn(request); });
    return ChildProcess(std::move(state));
}

void ChildProcess::close_stdin() { state_->stdin_feeder.close(); }

void ChildProcess::close_stdout() { close_fd(state_->stdout_fd); }

void ChildProcess::end_tree() {
    if (state_->exit_code) return;
#if defined(__linux__)
    if (state_->control_fd < 0) return;
    const char stop = 's';  // the reaper kills the child and all it started
    [[maybe_unused]] const ssize_t written = ::write(state_->control_fd, &stop, 1);
#else
    // Until it is reaped the child's id, and so its group's, stays its own.
    if (state_->pid <= 0) return;
    ::kill(state_->own_group ? -state_->pid : state_->pid, SIGKILL);
#endif
}

std::optional<std::string> ChildProcess::end_signal_name() const {
    if (!state_->end_signal) return std::nullopt;
    return signal_name(*state_->end_signal).value_or("signal " + std::to_string(*state_->end_signal));
}

std::optional<std::chrono::nanoseconds> ChildProcess::running_time() const {
    return state_->ended_at.value_or(std::chrono::steady_clock::now()) - state_->spawned_at;
}

const std::vector<LeftoverProcess>& ChildProcess::leftovers() const { return state_->leftovers; }

}  // namespace platform
