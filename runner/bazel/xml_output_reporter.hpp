// A reporter that passes every event on to the console's reporter and also
// keeps the run's results for the file that `bazel test` reads
// (XML_OUTPUT_FILE), whatever the console format is, with each case's
// measured duration (see xml_output_document.hpp).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "runner/report/reporter.hpp"

namespace runner::bazel {

// Notes the cases the run is to run, in the order it runs them, so that the
// file lists those a stop leaves unstarted. Called before any case starts.
void note_selected_cases(const std::vector<CaseEntry>& selected);

// Writes the document of `cases` (each with its measured duration) to the
// XML output file, by the rules of platform/result_file.hpp, for a run ended
// by a stop request: each noted case without a result is listed as not
// started.
std::error_code write_xml_output_file(const std::string& path, const std::string& suite_name,
                                      const std::vector<CompletedCase>& cases, bool show_output);

class XmlOutputReporter final : public Reporter {
  public:
    XmlOutputReporter(std::unique_ptr<Reporter> console, std::string path, std::string suite_name);

    void discovery_start() override { console_->discovery_start(); }
    void case_discovered(const CaseEntry& entry, std::string_view kind_word) override {
        console_->case_discovered(entry, kind_word);
    }
    void discovery_finish(const DiscoveryState& state) override { console_->discovery_finish(state); }
    void run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
    void case_start(const CaseEntry& entry) override;
    void case_timeout(const CaseEntry& entry) override { console_->case_timeout(entry); }
    void case_result(const CompletedCase& completed, const RunState& state) override;
    // Writes the file (by the rules of platform/result_file.hpp), then
    // finishes the console report.
    bool run_finish(const RunState& state) override;

  private:
    std::unique_ptr<Reporter> console_;
    std::string path_;
    std::string suite_name_;
    std::vector<CompletedCase> results_;
    std::set<std::string_view> started_;
};

}  // namespace runner::bazel
