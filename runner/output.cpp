/*
 * Passes report text to the platform's standard streams, turning a failed standard output write
 * into an exception.
 */
#include "runner/output.hpp"

#include "platform/standard_streams.hpp"
#include "runner/check.hpp"

namespace runner {

void StdoutOutput::write(std::string_view text) {
    if (const std::error_code error = platform::write_all(platform::StdStream::out, text)) throw_output_error(error);
}

void write_to_stderr_if_possible(std::string_view text) { (void)platform::write_all(platform::StdStream::err, text); }

// The exception keeps only the description, so a catcher cannot recover the error code.
void throw_output_error(const std::error_code& error) { throw OutputError(describe_error(error)); }

}  // namespace runner
