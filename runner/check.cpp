/*
 * Ends a running case by throwing a CaseAbort that holds the failure text, the source position
 * and, if enabled, a backtrace. Each throwing function builds its own text and passes its own
 * return address, which must be read in that function itself: inside a shared helper it would
 * point back into this code, not at the failed check. describe_error supplies the text for error
 * codes.
 */
#include "runner/check.hpp"

#include "platform/backtrace.hpp"
#include "platform/text.hpp"
#include "runner/failure_record.hpp"

namespace runner {

// The backtrace is taken during construction, before the throw unwinds the stack and the frames
// are gone. With backtraces off it is an empty string and nothing is captured.
CaseAbort::CaseAbort(std::string message, std::source_location where, const void* caller)
    : message_(std::move(message)),
      position_{where.file_name(), where.line(), where.column()},
      backtrace_(backtraces_enabled() ? platform::capture_backtrace(caller) : std::string()) {}

namespace {

std::string setup_failure_text(std::string_view error) { return "a required operation failed: " + std::string(error); }

std::string at_path(std::string_view description, const std::filesystem::path& path, std::string_view step) {
    return setup_failure_text(std::string(description) + " at path \"" + platform::path_to_utf8(path) + "\" (" +
                              std::string(step) + ")");
}

}  // namespace

[[gnu::noinline]] void fail(std::string message, std::source_location where) {
    throw CaseAbort(std::move(message), where, __builtin_return_address(0));
}

[[gnu::noinline]] void setup_failed(std::string_view error, std::source_location where) {
    throw CaseAbort(setup_failure_text(error), where, __builtin_return_address(0));
}

[[gnu::noinline]] void setup_failed(const std::error_code& error, std::source_location where) {
    throw CaseAbort(setup_failure_text(describe_error(error)), where, __builtin_return_address(0));
}

[[gnu::noinline]] void setup_failed_at(std::string_view description, const std::filesystem::path& path,
                                       std::string_view step, std::source_location where) {
    throw CaseAbort(at_path(description, path, step), where, __builtin_return_address(0));
}

[[gnu::noinline]] void setup_failed_at(const std::error_code& error, const std::filesystem::path& path,
                                       std::string_view step, std::source_location where) {
    throw CaseAbort(at_path(describe_error(error), path, step), where, __builtin_return_address(0));
}

std::string describe_error(const std::error_code& error) {
    // Codes of other categories, the generic one included, give just their message, without an OS
    // error number.
    if (error.category() == std::system_category()) {
        // The system's own text (on Windows the C library's would be in the
        // ANSI code page, and not the system's wording).
        return platform::system_error_text(error.value()) + " (os error " + std::to_string(error.value()) + ")";
    }
    return error.message();
}

namespace detail {

// For 1 and 2 with the message "sum" the first line ends in "failed: sum", then come "  left: 1"
// and " right: 2", indented so that the colons line up. An empty message leaves out the colon too.
[[gnu::noinline]] void fail_equality(const std::string& left, const std::string& right, std::string_view message,
                                     std::source_location where) {
    std::string text = "assertion `left == right` failed";
    if (!message.empty()) {
        text += ": ";
        text += message;
    }
    text += "\n  left: " + left + "\n right: " + right;
    throw CaseAbort(std::move(text), where, __builtin_return_address(0));
}

}  // namespace detail
}  // namespace runner
