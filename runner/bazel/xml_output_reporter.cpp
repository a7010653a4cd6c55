/*
 * Keeps the results of a run and writes them as an XML document at its end. There are two ways
 * there: XmlOutputReporter::run_finish for a run that reaches its finish, and
 * write_xml_output_file for one ended by a stop request. Both take the selected cases from one
 * process-wide list behind a mutex, which note_selected_cases has to fill first, or unstarted
 * cases would be missing from the file. The reporter also remembers which cases started, to tell
 * unfinished from unstarted ones.
 */
#include "runner/bazel/xml_output_reporter.hpp"

#include <mutex>

#include "platform/result_file.hpp"
#include "platform/stop_requests.hpp"
#include "platform/text.hpp"
#include "runner/bazel/test_protocol.hpp"
#include "runner/bazel/xml_output_document.hpp"
#include "runner/check.hpp"
#include "runner/output.hpp"

namespace runner::bazel {
namespace {

struct Selection {
    std::mutex mutex;
    std::vector<CaseEntry> cases;
};

Selection& selection() {
    static auto* noted = new Selection();  // read while the process stops
    return *noted;
}

// Returns a copy, so the lock is released before the document is built. The names in the copy are
// still views and need their original text to stay alive.
std::vector<CaseEntry> selected_cases() {
    std::lock_guard lock(selection().mutex);
    return selection().cases;
}

// Fail-fast ends the run at a failure; cases still running then are left
// to end with the process.
constexpr std::string_view kUnfinishedAtFailFast = "not finished: the run stopped at its first failure (fail-fast)";
constexpr std::string_view kUnstartedAtFailFast = "not started: the run stopped at its first failure (fail-fast)";

}  // namespace

void note_selected_cases(const std::vector<CaseEntry>& selected) {
    std::lock_guard lock(selection().mutex);
    selection().cases = selected;
}

std::error_code write_xml_output_file(const std::string& path, const std::string& suite_name,
                                      const std::vector<CompletedCase>& cases, bool show_output) {
    const char* request = platform::stop_request_name();
    const std::string unstarted =
        std::string("not started: the run was stopped by ") + (request ? request : "a stop request");
    return platform::write_result_file(platform::path_from_utf8(path),
                                       xml_output_document(suite_name, selected_cases(), cases, unstarted,
                                                           show_output));
}

XmlOutputReporter::XmlOutputReporter(std::unique_ptr<Reporter> console, std::string path, std::string suite_name)
    : console_(std::move(console)), path_(std::move(path)), suite_name_(std::move(suite_name)) {}

void XmlOutputReporter::run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
    console_->run_start(count, shuffle_seed);
}

void XmlOutputReporter::case_start(const CaseEntry& entry) {
    // Stores a view of the name, so its text must live until run_finish.
    started_.insert(entry.name);
    console_->case_start(entry);
}

void XmlOutputReporter::case_result(const CompletedCase& completed, const RunState& state) {
    results_.push_back(completed);
    console_->case_result(completed, state);
}

bool XmlOutputReporter::run_finish(const RunState& state) {
    std::vector<CompletedCase> listed = results_;
    std::set<std::string_view> finished;
    for (const CompletedCase& completed : results_) finished.insert(completed.entry.name);
    // Started cases without a result are added here as unfinished. They then count as reported, so
    // xml_output_document adds just the unstarted ones and lists none of them twice.
    for (const CaseEntry& entry : selected_cases()) {
        if (started_.contains(entry.name) && !finished.contains(entry.name)) {
            listed.push_back({entry, {ResultKind::ignored, std::string(kUnfinishedAtFailFast)}, std::nullopt, {}});
        }
    }
    const std::string document =
        xml_output_document(suite_name_, selected_cases(), listed, kUnstartedAtFailFast, state.show_output);
    // A failed write throws before the console's run_finish, so the console report is then not
    // finished.
    if (const std::error_code error = platform::write_result_file(platform::path_from_utf8(path_), document)) {
        throw OutputError(std::string("cannot write the file that ") + env::xml_output_file + " names (" + path_ +
                          "): " + describe_error(error));
    }
    return console_->run_finish(state);
}

}  // namespace runner::bazel
