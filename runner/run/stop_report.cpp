#include "runner/run/stop_report.hpp"

#include <optional>

#include "platform/stop_requests.hpp"
#include "runner/bazel/xml_output_reporter.hpp"
#include "runner/output.hpp"
#include "runner/process_stop.hpp"
#include "runner/report/duration_text.hpp"
#include "runner/run/case_ledger.hpp"

namespace runner {
namespace {

struct Target {
    std::string path;
    std::string suite_name;
    bool show_output = false;
};

std::optional<Target>& target() {
    static auto* written = new std::optional<Target>();  // read while the process stops
    return *written;
}

// Runs after the tools have been ended, before the sandboxes go. One
// snapshot for both reports, so that they give the same times.
void report_stop_request() {
    if (!platform::stop_requested()) return;
    try {
        case_ledger::Snapshot snapshot = case_ledger::snapshot();
        std::string lines;
        for (const case_ledger::RunningCase& running : snapshot.running) {
            lines += "interrupted: " + std::string(running.entry.name) + " after " + seconds_fixed(running.elapsed, 3) +
                     "s\n";
        }
        // After an empty line: a one-thread report may stand mid-line ("test NAME ... ").
        if (!lines.empty()) write_to_stderr_if_possible("\n" + lines);
        if (!target()) return;
        std::vector<CompletedCase> cases = std::move(snapshot.finished);
        const char* request = platform::stop_request_name();
        for (case_ledger::RunningCase& running : snapshot.running) {
            CompletedCase interrupted{running.entry,
                                      {ResultKind::failed_with_message,
                                       std::string("interrupted by ") + (request ? request : "a stop request") +
                                           " after " + seconds_fixed(running.elapsed, 3) + "s"},
                                      std::nullopt,
                                      std::move(running.output)};
            interrupted.duration = running.elapsed;
            cases.push_back(std::move(interrupted));
        }
        (void)bazel::write_xml_output_file(target()->path, target()->suite_name, cases, target()->show_output);
    } catch (...) {
        // The process is ending as the request asks; the engine still sees that.
    }
}

}  // namespace

void write_xml_on_stop_request(std::string path, std::string suite_name, bool show_output) {
    target() = Target{std::move(path), std::move(suite_name), show_output};
    case_ledger::keep_results();
}

void report_stop_requests() { on_process_stop(&report_stop_request); }

}  // namespace runner
