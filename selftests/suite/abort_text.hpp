// Reading the failure text that a fixture or check ends a case with.
#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "runner/check.hpp"

namespace suite_tests {

// The message that `action` aborted with, or nothing when it returned.
template <typename Action>
std::optional<std::string> abort_message(Action&& action) {
    try {
        action();
    } catch (const runner::CaseAbort& abort) {
        return abort.message();
    }
    return std::nullopt;
}

// The set-up failure text for an error described as `description`.
inline std::string setup_failure_text(std::string_view description) {
    return *abort_message([&] { runner::setup_failed(description); });
}

// The set-up failure text of a step on a path: the error's description,
// then the path and the step.
inline std::string setup_failure_text(std::string_view description, std::string_view path, std::string_view step) {
    return setup_failure_text(std::string(description) + " at path \"" + std::string(path) + "\" (" +
                              std::string(step) + ")");
}

// The error numbers each system gives for the same event.
#ifdef _WIN32
constexpr int missing_folder_error = 3;       // ERROR_PATH_NOT_FOUND
constexpr int folder_read_as_file_error = 5;  // ERROR_ACCESS_DENIED
constexpr int broken_pipe_error = 109;        // ERROR_BROKEN_PIPE: the reader closed its end
#else
constexpr int missing_folder_error = ENOENT;
constexpr int folder_read_as_file_error = EISDIR;
constexpr int broken_pipe_error = EPIPE;
#endif

// The description of an operating-system error number.
inline std::string os_error_text(int code) {
    return runner::describe_error(std::error_code(code, std::system_category()));
}

}  // namespace suite_tests
