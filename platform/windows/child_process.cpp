// Child processes on Windows: CreateProcessW with an explicit list of the
// handles the child inherits (all texts crossing the seam are UTF-8).
#include "platform/windows/windows_api.hpp"

#include "platform/child_process.hpp"
#include "platform/child_process_steps.hpp"
#include "platform/error_of.hpp"

#include "platform/input_feeder.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include "platform/windows/child_registry.hpp"
#include "platform/windows/errors.hpp"
#include "platform/windows/handles.hpp"
#include "platform/windows/input_pipe.hpp"
#include "platform/windows/windows_text.hpp"

namespace platform {

namespace {

using windows::close_handle;
using windows::throw_last_error;
using windows::throw_win32;
using windows::widen;

// Keeps at most `limit` bytes of a stream and counts all of them.
struct StreamSink {
    std::string& kept;
    std::uint64_t& size;
    std::size_t limit;
    const OutputObserver* observer = nullptr;
    bool standard_error = false;

    void append(const char* bytes, std::size_t count) {
        const std::size_t room = limit - std::min(limit, kept.size());
        const std::size_t taken = std::min(room, count);
        kept.append(bytes, taken);
        size += count;
        if (observer != nullptr && *observer && taken > 0) (*observer)(standard_error, std::string_view(bytes, taken));
    }
};

// Reads a pipe until what came holds `until`, or to its end; the other end
// closing is the end, not an error.
void read_pipe(HANDLE handle, StreamSink sink, std::optional<std::string_view> until = std::nullopt) {
    char buffer[65536];
    while (!until || sink.kept.find(*until) == std::string::npos) {
        DWORD got = 0;
        if (!::ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_BROKEN_PIPE) break;
            throw_win32(error, "read child output");
        }
        if (got == 0) break;
        sink.append(buffer, got);
    }
}

bool needs_quotes(std::wstring_view argument) {
    return argument.empty() || argument.find_first_of(L" \t\n\v\"") != std::wstring_view::npos;
}

// Appends one argument so that the usual command-line parser gives it back
// unchanged: backslashes are literal except before a quote, where each one
// must be doubled, and the quote itself escaped.
void append_quoted(std::wstring& command_line, std::wstring_view argument) {
    if (!needs_quotes(argument)) {
        command_line += argument;
        return;
    }
    command_line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        if (character == L'"') {
            command_line.append(backslashes * 2 + 1, L'\\');
        } else {
            command_line.append(backslashes, L'\\');
        }
        backslashes = 0;
        command_line += character;
    }
    // The closing quote follows: the trailing backslashes must not escape it.
    command_line.append(backslashes * 2, L'\\');
    command_line += L'"';
}

std::wstring command_line_for(const SpawnRequest& request) {
    std::wstring command_line;
    // The program name is parsed by simpler rules (no escapes); a path holds no
    // quote, so quoting it whole is enough.
    const std::wstring program = request.program.wstring();
    if (needs_quotes(program)) {
        command_line += L'"';
        command_line += program;
        command_line += L'"';
    } else {
        command_line += program;
    }
    for (const std::string& argument : request.args) {
        command_line += L' ';
        append_quoted(command_line, widen(argument));
    }
    return command_line;
}

// The name of an environment entry; entries such as "=C:=C:\dir" keep their
// leading '=' as part of the name.
std::wstring_view entry_name(std::wstring_view entry) {
    const std::size_t equals = entry.find(L'=', 1);
    return entry.substr(0, equals);
}

bool same_variable(std::wstring_view left, std::wstring_view right) {
    return ::CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                  static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

// The inherited environment with the overrides replacing (names compare
// without case) or adding variables, as a double-NUL-terminated block.
std::wstring environment_block_for(const SpawnRequest& request) {
    std::vector<std::pair<std::wstring, std::wstring>> overrides;
    for (const auto& [name, value] : request.env_overrides) overrides.emplace_back(widen(name), widen(value));

    std::wstring block;
    wchar_t* inherited = ::GetEnvironmentStringsW();
    if (inherited == nullptr) throw_last_error("GetEnvironmentStringsW");
    for (const wchar_t* entry = inherited; *entry != L'\0';) {
        const std::wstring_view text(entry);
        const std::wstring_view name = entry_name(text);
        const bool overridden = std::any_of(overrides.begin(), overrides.end(),
                                            [&](const auto& override) { return same_variable(override.first, name); });
        if (!overridden) {
            block += text;
            block += L'\0';
        }
        entry += text.size() + 1;
    }
    ::FreeEnvironmentStringsW(inherited);

    for (const auto& [name, value] : overrides) {
        block += name;
        block += L'=';
        block += value;
        block += L'\0';
    }
    if (block.empty()) block += L'\0';
    block += L'\0';
    return block;
}

// An anonymous pipe; neither end is inheritable until spawn marks the child's.
struct Pipe {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;

    Pipe() {
        if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) throw_last_error("CreatePipe");
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        close_handle(read_end);
        close_handle(write_end);
    }
};

// This process's own standard stream `which`, duplicated for a child to
// inherit; closed when this goes out of scope.
class SharedStream {
  public:
    explicit SharedStream(DWORD which) {
        if (!::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(which), ::GetCurrentProcess(), &handle_, 0, TRUE,
                               DUPLICATE_SAME_ACCESS)) {
            throw_last_error("DuplicateHandle");
        }
    }
    SharedStream(const SharedStream&) = delete;
    SharedStream& operator=(const SharedStream&) = delete;
    ~SharedStream() { close_handle(handle_); }

    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_ = nullptr;
};

void make_inheritable(HANDLE handle) {
    if (!::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        throw_last_error("SetHandleInformation");
}

// Restricts inheritance to the listed handles, so that a child spawned by
// another thread at the same moment never receives this child's pipe ends.
class InheritedHandleList {
  public:
    explicit InheritedHandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size))
            throw_last_error("InitializeProcThreadAttributeList");
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            const DWORD error = ::GetLastError();
            ::DeleteProcThreadAttributeList(list_);
            throw_win32(error, "UpdateProcThreadAttribute");
        }
    }
    InheritedHandleList(const InheritedHandleList&) = delete;
    InheritedHandleList& operator=(const InheritedHandleList&) = delete;
    ~InheritedHandleList() { ::DeleteProcThreadAttributeList(list_); }

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

  private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

struct ChildProcess::State {
    HANDLE process = nullptr;
    HANDLE tree_job = nullptr;
    InputFeeder stdin_feeder;
    HANDLE stdout_read = nullptr;
    HANDLE stderr_read = nullptr;
    std::optional<std::int32_t> exit_code;
    bool leftovers_ended = false;
    std::vector<LeftoverProcess> leftovers;

    ~State() {
        stdin_feeder.close();
        close_handle(stdout_read);
        close_handle(stderr_read);
        if (process != nullptr && !exit_code) ::WaitForSingleObject(process, INFINITE);
        if (process != nullptr) child_registry::forget(process);
        close_handle(process);
        close_handle(tree_job);
    }
};

namespace {

constexpr UINT ended_exit_code = 1;
// What the processes a child started get, once it has ended, to end by
// themselves: enough for a tree that is winding down, short for a run.
constexpr ULONGLONG leftover_grace_ms = 200;
constexpr ULONGLONG leftover_end_wait_ms = 5000;  // an ended process lets go within moments

// Once the child has ended and its tree had the grace until `grace_end`:
// ends and records what still runs in its job. Which of those holds the
// output pipes cannot be told reliably here, so each counts as holding them
// when a pipe had not reached its end after the grace (`outputs_open` says);
// only processes of the child's tree hold the pipes' writing ends. Once only.
void end_leftovers(ChildProcess::State& state, ULONGLONG grace_end, const std::function<bool()>& outputs_open) {
    if (state.leftovers_ended || state.tree_job == nullptr) return;
    state.leftovers_ended = true;
    if (child_registry::wait_until_empty(state.tree_job, grace_end)) return;
    std::vector<LeftoverProcess> left = child_registry::processes_in(state.tree_job);
    const DWORD child_id = ::GetProcessId(state.process);
    std::erase_if(left, [&](const LeftoverProcess& process) { return process.id == child_id; });
    const bool held = outputs_open();
    for (LeftoverProcess& process : left) process.held_output = held;
    if (!child_registry::end_job(state.tree_job, ended_exit_code)) {
        for (const LeftoverProcess& process : left) {
            HANDLE handle = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(process.id));
            if (handle == nullptr) continue;
            ::TerminateProcess(handle, ended_exit_code);
            ::CloseHandle(handle);
        }
    }
    child_registry::wait_until_empty(state.tree_job, ::GetTickCount64() + leftover_end_wait_ms);
    state.leftovers = std::move(left);
}

// Whether a pipe's writing end is still open somewhere, or unread bytes are
// left in it: either way it has not reached its end.
bool pipe_open(HANDLE read_end) {
    if (read_end == nullptr) return false;
    DWORD available = 0;
    return ::PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) != FALSE ||
           ::GetLastError() != ERROR_BROKEN_PIPE;
}

bool has_ended(HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

}  // namespace

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

namespace child_steps {

std::unique_ptr<ChildProcess::State> spawn(const SpawnRequest& request) {
    Pipe input;
    Pipe output;
    Pipe error;
    if (request.stdout_unread) close_handle(output.read_end);
    std::optional<SharedStream> shared_output;
    std::optional<SharedStream> shared_error;
    if (request.outputs_inherited) {
        shared_output.emplace(STD_OUTPUT_HANDLE);
        shared_error.emplace(STD_ERROR_HANDLE);
    }
    const HANDLE child_output = shared_output ? shared_output->get() : output.write_end;
    const HANDLE child_error = shared_error ? shared_error->get() : error.write_end;
    make_inheritable(input.read_end);
    make_inheritable(child_output);
    make_inheritable(child_error);
    InheritedHandleList inherited({input.read_end, child_output, child_error});

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.read_end;
    startup.StartupInfo.hStdOutput = child_output;
    startup.StartupInfo.hStdError = child_error;
    startup.lpAttributeList = inherited.get();

    const std::wstring program = request.program.wstring();
    std::wstring command_line = command_line_for(request);
    std::wstring environment = environment_block_for(request);

    // The application name is given, so the program is never searched for.
    // Wine now and then fails a start with ERROR_INTERNAL_ERROR, a fault of
    // its own process start-up that Windows does not have: such a start is
    // tried again, a few times, before it counts as failed.
    const child_registry::StartedChild started = child_registry::start([&](DWORD extra_flags) {
        PROCESS_INFORMATION created{};
        for (int attempt = 1;; ++attempt) {
            if (::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                 EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | extra_flags,
                                 environment.data(), nullptr, &startup.StartupInfo, &created)) {
                return created;
            }
            if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == 5) throw_last_error("CreateProcessW");
            ::Sleep(100);
        }
    });

    auto state = std::make_unique<ChildProcess::State>();
    state->process = started.info.hProcess;
    state->tree_job = started.tree_job;
    // The kept read end lets no write fail because the child is gone. No
    // later child inherits it: each start lists the handles it passes on, so
    // a failure to clear the flag changes nothing.
    ::SetHandleInformation(input.read_end, HANDLE_FLAG_INHERIT, 0);
    state->stdin_feeder.attach(
        windows::input_pipe_over(std::exchange(input.write_end, nullptr), std::exchange(input.read_end, nullptr)));
    std::swap(state->stdout_read, output.read_end);
    std::swap(state->stderr_read, error.read_end);
    // The child's ends close with the pipes here, so that the reads end when
    // the child lets go of its copies.
    return state;
}

std::uint64_t unread_input(ChildProcess::State& state) {
    if (!state.exit_code) throw_win32(ERROR_INVALID_STATE, "count unread child stdin");
    return state.stdin_feeder.unread();
}

void read_stdout_until(ChildProcess::State& state, std::string_view text, std::string& got) {
    std::uint64_t size = 0;
    if (state.stdout_read != nullptr)
        read_pipe(state.stdout_read, StreamSink{got, size, std::numeric_limits<std::size_t>::max(), nullptr, false},
                  text);
}

namespace {

// Moves what `handle` holds now into `sink` without blocking; false once the
// writing end has closed (the handle is then closed too).
bool drain_available(HANDLE& handle, StreamSink sink) {
    DWORD available = 0;
    if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_BROKEN_PIPE) throw_win32(error, "read child output");
        close_handle(handle);
        return false;
    }
    while (available > 0) {
        char buffer[65536];
        DWORD got = 0;
        const DWORD chunk = std::min<DWORD>(available, sizeof buffer);
        if (!::ReadFile(handle, buffer, chunk, &got, nullptr)) throw_last_error("read child output");
        sink.append(buffer, got);
        available -= std::min(available, got);
    }
    return true;
}

}  // namespace

void read_outputs(ChildProcess::State& state, ChildOutput& result, std::optional<Deadline> deadline,
                  std::size_t keep_at_most, const OutputObserver& observer) {
    // A child that waits for end of input would never finish its output.
    state.stdin_feeder.close();

    // Anonymous pipes know no time limit nor readiness wait: look at both
    // every few milliseconds, reading what is there, so that a child that
    // fills either pipe is always being read.
    const StreamSink out{result.out, result.out_size, keep_at_most, &observer, false};
    const StreamSink err{result.err, result.err_size, keep_at_most, &observer, true};
    std::optional<ULONGLONG> grace_end;
    for (;;) {
        const std::uint64_t had = result.out_size + result.err_size;
        bool open = false;
        if (state.stdout_read != nullptr) open |= drain_available(state.stdout_read, out);
        if (state.stderr_read != nullptr) open |= drain_available(state.stderr_read, err);
        if (!open) return;
        // What the child left holding the pipes is ended after the grace.
        if (!grace_end && has_ended(state.process)) grace_end = ::GetTickCount64() + leftover_grace_ms;
        if (grace_end && ::GetTickCount64() >= *grace_end) end_leftovers(state, *grace_end, [] { return true; });
        if (deadline && std::chrono::steady_clock::now() >= *deadline) {
            result.complete = false;
            return;
        }
        if (result.out_size + result.err_size == had) ::Sleep(5);
    }
}

std::int32_t wait(ChildProcess::State& state) {
    if (state.exit_code) return *state.exit_code;
    state.stdin_feeder.close();
    if (::WaitForSingleObject(state.process, INFINITE) == WAIT_FAILED) throw_last_error("WaitForSingleObject");
    DWORD code = 0;
    if (!::GetExitCodeProcess(state.process, &code)) throw_last_error("GetExitCodeProcess");
    state.exit_code = static_cast<std::int32_t>(code);
    end_leftovers(state, ::GetTickCount64() + leftover_grace_ms,
                  [&] { return pipe_open(state.stdout_read) || pipe_open(state.stderr_read); });
    return *state.exit_code;
}

std::optional<std::int32_t> wait_until(ChildProcess::State& state, Deadline deadline) {
    if (state.exit_code) return *state.exit_code;
    state.stdin_feeder.close();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD wait_ms =
        left.count() <= 0 ? 0
                          : static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(left.count(), INFINITE - 1));
    const DWORD waited = ::WaitForSingleObject(state.process, wait_ms);
    if (waited == WAIT_FAILED) throw_last_error("WaitForSingleObject");
    if (waited == WAIT_TIMEOUT) return std::nullopt;
    return wait(state);
}

void write_stdin(ChildProcess::State& state, std::string_view bytes) { state.stdin_feeder.write(bytes); }

}  // namespace child_steps

ChildProcess ChildProcess::spawn(const SpawnRequest& request, std::error_code& error) {
    std::unique_ptr<State> state;
    error = error_of([&] { state = child_steps::spawn(request); });
    return ChildProcess(std::move(state));
}

void ChildProcess::close_stdin() { state_->stdin_feeder.close(); }

void ChildProcess::close_stdout() { close_handle(state_->stdout_read); }

void ChildProcess::end_tree() {
    if (state_->exit_code || state_->process == nullptr) return;
    if (state_->tree_job != nullptr && child_registry::end_job(state_->tree_job, ended_exit_code)) return;
    ::TerminateProcess(state_->process, ended_exit_code);
}

std::optional<std::string> ChildProcess::end_signal_name() const { return std::nullopt; }

std::optional<std::chrono::nanoseconds> ChildProcess::running_time() const {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (state_->process == nullptr || !::GetProcessTimes(state_->process, &created, &exited, &kernel, &user)) {
        return std::nullopt;
    }
    // The exit time means nothing until the process has ended.
    FILETIME until = exited;
    if (::WaitForSingleObject(state_->process, 0) != WAIT_OBJECT_0) ::GetSystemTimeAsFileTime(&until);
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    const std::uint64_t start = ticks(created);
    const std::uint64_t end = ticks(until);
    if (end < start) return std::chrono::nanoseconds::zero();
    return std::chrono::nanoseconds((end - start) * 100);  // FILETIME counts 100 ns
}

const std::vector<LeftoverProcess>& ChildProcess::leftovers() const { return state_->leftovers; }

}  // namespace platform
