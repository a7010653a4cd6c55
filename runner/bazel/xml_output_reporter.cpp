#include "runner/bazel/xml_output_reporter.hpp"

#include <system_error>

#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "platform/text.hpp"

namespace runner::bazel {

XmlOutputReporter::XmlOutputReporter(std::unique_ptr<Reporter> console, std::string path,
                                     std::string suite_name)
    : console_(std::move(console)), path_(std::move(path)), junit_(document_, std::move(suite_name)) {}

void XmlOutputReporter::run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
    junit_.run_start(count, shuffle_seed);
    console_->run_start(count, shuffle_seed);
}

void XmlOutputReporter::case_result(const CompletedCase& completed, const RunState& state) {
    junit_.case_result(completed, state);
    console_->case_result(completed, state);
}

bool XmlOutputReporter::run_finish(const RunState& state) {
    junit_.run_finish(state);
    if (const std::error_code error = platform::write_file_atomically(platform::path_from_utf8(path_), document_.text_)) {
        throw_output_error(error);
    }
    return console_->run_finish(state);
}

}  // namespace runner::bazel
