// Child processes on POSIX: fork and execve, with the child's end of each
// pipe placed on its standard streams.
#include "platform/child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "platform/posix/child_containment.hpp"
#include "platform/posix/descriptors.hpp"
#include "platform/posix/errors.hpp"
#include "platform/standard_streams.hpp"

extern "C" char** environ;

namespace platform {

namespace {

using posix::close_fd;
using posix::throw_errno;
using posix::throw_last_errno;
using posix::write_fully;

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

// Starts a child that runs `argv` with `envp`, its standard streams on
// `streams`. Between fork and exec only async-signal-safe calls: other
// threads may hold any lock. On Linux the child is killed when the thread
// that started it ends (PR_SET_PDEATHSIG), so a runner that dies, however,
// takes its tools along; the caller's thread waits for the child, so it
// lives exactly as long as the child is wanted. Throws std::system_error
// with the exec error (a missing or not executable program) as the code.
pid_t start_child(char* const argv[], char* const envp[], const int (&streams)[3], bool own_group) {
    Pipe exec_error;  // close-on-exec: end of file tells that exec succeeded
    // No signal handler of this process may run in the child before exec:
    // a stop request there would wake this process's own watcher.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
#if defined(__linux__)
    const pid_t parent = ::getpid();
#endif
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
#if defined(__linux__)
        if (failure == 0 && ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failure = errno;
        if (failure == 0 && ::getppid() != parent) ::_exit(127);  // the runner is gone already
#endif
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

std::vector<char*> null_terminated(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::int32_t exit_code_of(int status) {
    if (WIFEXITED(status)) return static_cast<std::int32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 128;  // not reachable without WUNTRACED; never report success
}

}  // namespace

struct ChildProcess::State {
    pid_t pid = -1;
    bool own_group = false;
    int stdin_fd = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
    std::optional<std::int32_t> exit_code;

    ~State() {
        close_fd(stdin_fd);
        close_fd(stdout_fd);
        close_fd(stderr_fd);
        if (pid > 0 && !exit_code) {
            child_registry::await_end(pid);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

ChildProcess ChildProcess::spawn(const SpawnRequest& request) {
    ignore_broken_pipe();

    Pipe input;
    Pipe output;
    Pipe error;
    if (request.stdout_unread) close_fd(output.read_end);

    std::vector<std::string> arguments;
    arguments.reserve(request.args.size() + 1);
    arguments.push_back(request.program.string());
    arguments.insert(arguments.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv = null_terminated(arguments);
    std::vector<std::string> environment = child_environment(request.env_overrides);
    std::vector<char*> envp = null_terminated(environment);

    // execve, never a PATH search: the program is started as given.
    const int streams[3] = {input.read_end, request.outputs_inherited ? STDOUT_FILENO : output.write_end,
                            request.outputs_inherited ? STDERR_FILENO : error.write_end};
    bool started_own_group = false;
    const pid_t pid = child_registry::start([&](bool own_group) {
        started_own_group = own_group;
        return start_child(argv.data(), envp.data(), streams, own_group);
    });

    auto state = std::make_unique<State>();
    state->pid = pid;
    state->own_group = started_own_group;
    std::swap(state->stdin_fd, input.write_end);
    std::swap(state->stdout_fd, output.read_end);
    std::swap(state->stderr_fd, error.read_end);
    // The child's ends close as the pipes go out of scope, so that end of file
    // arrives when the child lets go of them.
    return ChildProcess(std::move(state));
}

void ChildProcess::write_stdin(std::string_view bytes) {
    if (state_->stdin_fd < 0) throw_errno(EBADF, "write to child stdin");
    write_fully(state_->stdin_fd, bytes, "write to child stdin");
}

void ChildProcess::close_stdin() { close_fd(state_->stdin_fd); }

std::string ChildProcess::read_stdout_until(std::string_view text) {
    std::string got;
    char buffer[4096];
    while (state_->stdout_fd >= 0 && got.find(text) == std::string::npos) {
        const ssize_t count = ::read(state_->stdout_fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw_last_errno("read child output");
        }
        if (count == 0) break;
        got.append(buffer, static_cast<std::size_t>(count));
    }
    return got;
}

void ChildProcess::close_stdout() { close_fd(state_->stdout_fd); }

ChildOutput ChildProcess::read_outputs(std::optional<Deadline> deadline) {
    // A child that waits for end of input would never finish its output.
    close_stdin();

    ChildOutput result;
    struct Stream {
        int& fd;
        std::string& sink;
    };
    Stream streams[] = {{state_->stdout_fd, result.out}, {state_->stderr_fd, result.err}};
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
                stream.sink.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    return result;
}

std::int32_t ChildProcess::wait() {
    if (state_->exit_code) return *state_->exit_code;
    close_stdin();
    child_registry::await_end(state_->pid);
    int status = 0;
    while (::waitpid(state_->pid, &status, 0) < 0) {
        if (errno != EINTR) throw_last_errno("waitpid");
    }
    state_->exit_code = exit_code_of(status);
    return *state_->exit_code;
}

std::optional<std::int32_t> ChildProcess::wait_until(Deadline deadline) {
    if (state_->exit_code) return *state_->exit_code;
    close_stdin();
    // No system call waits for one child with a time limit; look every few
    // milliseconds whether it has ended, without reaping it here.
    for (;;) {
        siginfo_t info{};
        const int looked = ::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (looked != 0 && errno != EINTR) throw_last_errno("waitid");
        if (looked == 0 && info.si_pid != 0) return wait();
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::end_tree() {
    // Until it is reaped the child's id, and so its group's, stays its own.
    if (state_->exit_code || state_->pid <= 0) return;
    ::kill(state_->own_group ? -state_->pid : state_->pid, SIGKILL);
}

// Leftovers are not looked for here yet: none are reported.
const std::vector<LeftoverProcess>& ChildProcess::leftovers() const {
    static const std::vector<LeftoverProcess> none;
    return none;
}

}  // namespace platform
