// Windows implementation of the platform seam (Win32, wide-character API; all
// texts crossing the seam are UTF-8).
#include "platform/windows/windows_api.hpp"

#include "platform/path_list.hpp"
#include "platform/platform.hpp"
#include "platform/windows/child_registry.hpp"
#include "platform/windows_text.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <thread>

namespace platform {

namespace {

[[noreturn]] void throw_win32(DWORD error, const char* what) {
    throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

[[noreturn]] void throw_last_error(const char* what) { throw_win32(::GetLastError(), what); }

using windows::narrow;
using windows::widen;

void close_handle(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    handle = nullptr;
}

// Writes every byte, continuing short writes.
void write_fully(HANDLE handle, std::string_view bytes, const char* what) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) throw_last_error(what);
        bytes.remove_prefix(written);
    }
}

// Reads a pipe to its end; the other end closing is the end, not an error.
std::string read_to_end(HANDLE handle) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_BROKEN_PIPE) break;
            throw_win32(error, "read child output");
        }
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    return bytes;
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
    return ::CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(), static_cast<int>(right.size()),
                                  TRUE) == CSTR_EQUAL;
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

void make_inheritable(HANDLE handle) {
    if (!::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) throw_last_error("SetHandleInformation");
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
        if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) throw_last_error("InitializeProcThreadAttributeList");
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

HANDLE std_handle(StdStream stream) {
    return ::GetStdHandle(stream == StdStream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

// ---- raw standard streams -------------------------------------------------

void write_all(StdStream stream, std::string_view bytes) {
    const HANDLE handle = std_handle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) throw_win32(ERROR_INVALID_HANDLE, "write");
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) {
        // A console takes UTF-16 whatever its code page; bytes written to it
        // would be read in the console's code page instead.
        std::wstring text = widen(bytes);
        std::wstring_view rest = text;
        while (!rest.empty()) {
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
            DWORD written = 0;
            if (!::WriteConsoleW(handle, rest.data(), chunk, &written, nullptr)) throw_last_error("WriteConsoleW");
            rest.remove_prefix(written);
        }
        return;
    }
    write_fully(handle, bytes, "write");
}

// Windows has no SIGPIPE: a write to a closed pipe already fails.
void ignore_broken_pipe() {}

bool stdout_is_terminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// ---- console text attributes ------------------------------------------------

std::optional<std::uint16_t> console_text_attributes() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
    return static_cast<std::uint16_t>(info.wAttributes);
}

bool set_console_text_attributes(std::uint16_t attributes) {
    return ::SetConsoleTextAttribute(::GetStdHandle(STD_OUTPUT_HANDLE), attributes) != 0;
}

bool ansi_color_without_terminal_description() { return true; }

// ---- threads and the process ----------------------------------------------

std::uint64_t current_thread_id() { return ::GetCurrentThreadId(); }

void set_current_thread_name(const std::string& name) {
    // Looked up at run time: older systems (and older Wine) lack it.
    using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const SetThreadDescriptionFunction set_description = [] {
        const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        if (kernel == nullptr) return SetThreadDescriptionFunction{};
        // Through the generic function type, which every function pointer
        // type converts from and to.
        const auto generic = reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetThreadDescription"));
        return reinterpret_cast<SetThreadDescriptionFunction>(generic);
    }();
    if (set_description != nullptr) set_description(::GetCurrentThread(), widen(name).c_str());
}

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

void kill_current_process() {
    ::TerminateProcess(::GetCurrentProcess(), 1);
    std::abort();  // not reached: TerminateProcess on the calling process does not return
}

unsigned available_parallelism() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
        unsigned count = 0;
        for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
        return count;
    }
    const DWORD active = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (active != 0) return active;
    return std::thread::hardware_concurrency();
}

void exit_process(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

std::optional<std::filesystem::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) return std::nullopt;  // beyond any path Windows gives out
        buffer.resize(buffer.size() * 2);
    }
}

// ---- environment ------------------------------------------------------------

std::optional<std::string> get_env(const std::string& name) {
    const std::wstring wide_name = widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            return narrow(value);
        }
        value.resize(length);  // too small: `length` counts the terminating NUL
    }
}

// ---- file system --------------------------------------------------------------

const char* temp_directory_variable() { return "TMP"; }

char path_list_separator() { return ';'; }

std::filesystem::path temp_directory() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) {
            // Name the directory the system was asked to use (TMP comes
            // first, then TEMP), so that the failure says what to fix.
            const std::error_code error(static_cast<int>(::GetLastError()), std::system_category());
            std::optional<std::string> configured = get_env("TMP");
            if (!configured || configured->empty()) configured = get_env("TEMP");
            throw std::filesystem::filesystem_error("temporary directory",
                                                    std::filesystem::path(widen(configured.value_or(""))), error);
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(length + 1);
    }
    std::filesystem::path directory = std::filesystem::absolute(std::filesystem::path(buffer));
    // GetTempPathW ends the path with a separator; drop it unless it is the root.
    if (!directory.has_filename() && directory != directory.root_path()) directory = directory.parent_path();
    return directory;
}

std::error_code make_directory_exclusive(const std::filesystem::path& path) {
    std::wstring name;
    if (const std::error_code error = windows::os_path(path, name)) return error;
    if (::CreateDirectoryW(name.c_str(), nullptr)) return {};
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return std::make_error_code(std::errc::file_exists);
    return {static_cast<int>(error), std::system_category()};
}

// ---- child processes ----------------------------------------------------------

struct ChildProcess::State {
    HANDLE process = nullptr;
    HANDLE tree_job = nullptr;
    HANDLE stdin_write = nullptr;
    HANDLE stdout_read = nullptr;
    HANDLE stderr_read = nullptr;
    std::optional<std::int32_t> exit_code;

    ~State() {
        close_handle(stdin_write);
        close_handle(stdout_read);
        close_handle(stderr_read);
        if (process != nullptr && !exit_code) ::WaitForSingleObject(process, INFINITE);
        if (process != nullptr) child_registry::forget(process);
        close_handle(process);
        close_handle(tree_job);
    }
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

ChildProcess ChildProcess::spawn(const SpawnRequest& request) {
    Pipe input;
    Pipe output;
    Pipe error;
    make_inheritable(input.read_end);
    make_inheritable(output.write_end);
    make_inheritable(error.write_end);
    InheritedHandleList inherited({input.read_end, output.write_end, error.write_end});

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.read_end;
    startup.StartupInfo.hStdOutput = output.write_end;
    startup.StartupInfo.hStdError = error.write_end;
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

    auto state = std::make_unique<State>();
    state->process = started.info.hProcess;
    state->tree_job = started.tree_job;
    std::swap(state->stdin_write, input.write_end);
    std::swap(state->stdout_read, output.read_end);
    std::swap(state->stderr_read, error.read_end);
    // The child's ends close with the pipes here, so that the reads end when
    // the child lets go of its copies.
    return ChildProcess(std::move(state));
}

void ChildProcess::write_stdin(std::string_view bytes) {
    if (state_->stdin_write == nullptr) throw_win32(ERROR_INVALID_HANDLE, "write to child stdin");
    write_fully(state_->stdin_write, bytes, "write to child stdin");
}

void ChildProcess::close_stdin() { close_handle(state_->stdin_write); }

namespace {

// Moves what `handle` holds now into `sink` without blocking; false once the
// writing end has closed (the handle is then closed too).
bool drain_available(HANDLE& handle, std::string& sink) {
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

ChildOutput ChildProcess::read_outputs(std::optional<Deadline> deadline) {
    // A child that waits for end of input would never finish its output.
    close_stdin();

    ChildOutput result;
    if (deadline) {
        // Anonymous pipes know no time limit nor readiness wait: look at both
        // every few milliseconds, reading only what is there.
        for (;;) {
            bool open = false;
            if (state_->stdout_read != nullptr) open |= drain_available(state_->stdout_read, result.out);
            if (state_->stderr_read != nullptr) open |= drain_available(state_->stderr_read, result.err);
            if (!open) return result;
            if (std::chrono::steady_clock::now() >= *deadline) {
                result.complete = false;
                return result;
            }
            ::Sleep(5);
        }
    }
    std::exception_ptr error_failure;
    // Standard error on a thread of its own, standard output here: a child
    // that fills either pipe is always being read.
    std::thread error_reader([&] {
        try {
            if (state_->stderr_read != nullptr) result.err = read_to_end(state_->stderr_read);
        } catch (...) {
            error_failure = std::current_exception();
        }
    });
    std::exception_ptr output_failure;
    try {
        if (state_->stdout_read != nullptr) result.out = read_to_end(state_->stdout_read);
    } catch (...) {
        output_failure = std::current_exception();
        // Without a reader the child may block on standard output and never
        // end standard error; closing our end makes its writes fail instead.
        close_handle(state_->stdout_read);
    }
    error_reader.join();
    close_handle(state_->stdout_read);
    close_handle(state_->stderr_read);
    if (output_failure) std::rethrow_exception(output_failure);
    if (error_failure) std::rethrow_exception(error_failure);
    return result;
}

std::int32_t ChildProcess::wait() {
    if (state_->exit_code) return *state_->exit_code;
    close_stdin();
    if (::WaitForSingleObject(state_->process, INFINITE) == WAIT_FAILED) throw_last_error("WaitForSingleObject");
    DWORD code = 0;
    if (!::GetExitCodeProcess(state_->process, &code)) throw_last_error("GetExitCodeProcess");
    state_->exit_code = static_cast<std::int32_t>(code);
    return *state_->exit_code;
}

std::optional<std::int32_t> ChildProcess::wait_until(Deadline deadline) {
    if (state_->exit_code) return *state_->exit_code;
    close_stdin();
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD wait_ms =
        left.count() <= 0 ? 0 : static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(left.count(), INFINITE - 1));
    const DWORD waited = ::WaitForSingleObject(state_->process, wait_ms);
    if (waited == WAIT_FAILED) throw_last_error("WaitForSingleObject");
    if (waited == WAIT_TIMEOUT) return std::nullopt;
    return wait();
}

void ChildProcess::end_tree() {
    if (state_->exit_code || state_->process == nullptr) return;
    constexpr UINT ended_exit_code = 1;
    if (state_->tree_job != nullptr && ::TerminateJobObject(state_->tree_job, ended_exit_code)) return;
    ::TerminateProcess(state_->process, ended_exit_code);
}

}  // namespace platform
