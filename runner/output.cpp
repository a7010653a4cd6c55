/*
 * Sends report text to the process's standard streams, with failures on standard output turned
 * into OutputError and those on standard error dropped.
 */
#include "runner/output.hpp"

#include "platform/standard_streams.hpp"
#include "runner/check.hpp"

namespace runner {

void StdoutOutput::write(std::string_view text) {
    try {
        platform::write_all(platform::StdStream::out, text);
    } catch (const std::system_error& error) {
        // Callers of write() thus see one exception type for output failures.
        throw_output_error(error.code());
    }
}

void write_to_stderr_if_possible(std::string_view text) {
    try {
        platform::write_all(platform::StdStream::err, text);
    } catch (const std::system_error&) {
    }
}

void throw_output_error(const std::error_code& error) { throw OutputError(describe_error(error)); }

}  // namespace runner
