// A reporter that passes every event on to the console's reporter and also
// keeps the run's JUnit document for the file that `bazel test` reads
// (XML_OUTPUT_FILE), whatever the console format is, with each case's
// measured duration.
#pragma once

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "runner/output.hpp"
#include "runner/report/junit_reporter.hpp"
#include "runner/report/reporter.hpp"

namespace runner::bazel {

// Writes the JUnit document of `cases` (each with its measured duration) to
// the XML output file, by the rules of platform/result_file.hpp.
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
    void case_start(const CaseEntry& entry) override { console_->case_start(entry); }
    void case_timeout(const CaseEntry& entry) override { console_->case_timeout(entry); }
    void case_result(const CompletedCase& completed, const RunState& state) override;
    // Writes the file (by the rules of platform/result_file.hpp), then
    // finishes the console report.
    bool run_finish(const RunState& state) override;

  private:
    std::unique_ptr<Reporter> console_;
    std::string path_;
    TextOutput document_;
    JunitReporter junit_;
};

}  // namespace runner::bazel
