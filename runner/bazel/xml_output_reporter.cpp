#include "runner/bazel/xml_output_reporter.hpp"

#include "platform/result_file.hpp"
#include "platform/text.hpp"
#include "runner/bazel/test_protocol.hpp"
#include "runner/check.hpp"

namespace runner::bazel {

std::error_code write_xml_output_file(const std::string& path, const std::string& suite_name,
                                      const std::vector<CompletedCase>& cases, bool show_output) {
    TextOutput document;
    JunitReporter junit(document, suite_name, true);
    RunState state;
    state.show_output = show_output;
    junit.run_start(cases.size(), std::nullopt);
    for (const CompletedCase& completed : cases) {
        ++state.total;
        if (completed.result.kind == ResultKind::ignored) {
            ++state.ignored;
        } else if (completed.result.kind != ResultKind::passed) {
            ++state.failed;
        }
        junit.case_result(completed, state);
    }
    junit.run_finish(state);
    return platform::write_result_file(platform::path_from_utf8(path), document.text());
}

XmlOutputReporter::XmlOutputReporter(std::unique_ptr<Reporter> console, std::string path, std::string suite_name)
    : console_(std::move(console)), path_(std::move(path)), junit_(document_, std::move(suite_name), true) {}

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
    if (const std::error_code error = platform::write_result_file(platform::path_from_utf8(path_), document_.text())) {
        throw OutputError(std::string("cannot write the file that ") + env::xml_output_file + " names (" + path_ +
                          "): " + describe_error(error));
    }
    return console_->run_finish(state);
}

}  // namespace runner::bazel
