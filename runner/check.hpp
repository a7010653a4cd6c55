// The abort mechanism: a failed check throws CaseAbort, which ends only the
// running case. The runner catches it, writes the failure record into the
// case's captured output and marks the case failed.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>

namespace runner {

struct SourcePosition {
    std::string file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

class CaseAbort {
  public:
    // `caller` is the return address into the code whose check failed: the
    // backtrace starts there.
    CaseAbort(std::string message, std::source_location where, const void* caller);
    const std::string& message() const { return message_; }
    const SourcePosition& position() const { return position_; }
    // Frames captured where the abort was raised, when backtraces are on.
    const std::string& backtrace() const { return backtrace_; }

  private:
    std::string message_;
    SourcePosition position_;
    std::string backtrace_;
};

// The functions that end a case are never inlined: each takes its own return
// address as the place where the backtrace starts.

// Ends the running case with `message`.
[[noreturn]] void fail(std::string message, std::source_location where = std::source_location::current());

// Ends the running case in the set-up failure form: an operation that had to
// succeed returned the error described by `error`.
[[noreturn]] void setup_failed(std::string_view error, std::source_location where = std::source_location::current());
[[noreturn]] void setup_failed(const std::error_code& error,
                               std::source_location where = std::source_location::current());

// Ends the running case in the set-up failure form for a step on a path:
// the error's description, then the path and the step, as in
// `Permission denied (os error 13) at path "/tmp/x/inbox" (creating the directory)`.
[[noreturn]] void setup_failed_at(std::string_view description, const std::filesystem::path& path,
                                  std::string_view step, std::source_location where = std::source_location::current());
[[noreturn]] void setup_failed_at(const std::error_code& error, const std::filesystem::path& path,
                                  std::string_view step, std::source_location where = std::source_location::current());

// The text of an error code as failure records show it: the system's
// description, then the OS error number.
std::string describe_error(const std::error_code& error);

namespace detail {

[[noreturn]] void fail_equality(const std::string& left, const std::string& right, std::string_view message,
                                std::source_location where);

template <typename T>
std::string show_value(const T& value) {
    if constexpr (std::integral<T>) {
        return std::to_string(static_cast<long long>(value));
    } else {
        return std::string(value);
    }
}

}  // namespace detail
}  // namespace runner

// A plain check: on failure the text is "assertion failed: " and the condition
// exactly as written.
#define RUNNER_CHECK(condition)                              \
    do {                                                     \
        if (!(condition)) {                                  \
            ::runner::fail("assertion failed: " #condition); \
        }                                                    \
    } while (false)

// A check with a message of its own: on failure the message alone.
#define RUNNER_CHECK_MSG(condition, message) \
    do {                                     \
        if (!(condition)) {                  \
            ::runner::fail(message);         \
        }                                    \
    } while (false)

// Equality checks: "assertion `left == right` failed", the optional message,
// then the two values (numbers in signed decimal). Each operand is evaluated
// once. A macro rather than a function, so that the case itself makes the
// failing call and its backtrace starts in the case.
#define RUNNER_CHECK_EQ(left, right) RUNNER_CHECK_EQ_MSG(left, right, ::std::string_view())
#define RUNNER_CHECK_EQ_MSG(left, right, message)                                                         \
    do {                                                                                                  \
        const auto& runner_check_left_ = (left);                                                          \
        const auto& runner_check_right_ = (right);                                                        \
        if (!(runner_check_left_ == runner_check_right_)) {                                               \
            ::runner::detail::fail_equality(::runner::detail::show_value(runner_check_left_),             \
                                            ::runner::detail::show_value(runner_check_right_), (message), \
                                            std::source_location::current());                             \
        }                                                                                                 \
    } while (false)
