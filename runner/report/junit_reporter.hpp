// Reports as one JUnit XML document, written on a single line once the run
// has finished.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "runner/output.hpp"
#include "runner/report/reporter.hpp"

namespace runner {

// The classname and name attributes of a case's testcase element.
struct TestcaseNames {
    std::string classname;
    std::string name;
};

// Splits a case name by its kind: unit names at "::" (the last part is the
// name), doc names at " - ", integration and unknown cases keep the whole
// name under a fixed classname.
TestcaseNames testcase_names(const CaseEntry& entry);

// Classname of a unit case whose name has no "::" path.
inline constexpr std::string_view kUnitClassname = "unit";

// Text made fit for an XML 1.0 document: invalid UTF-8 and the characters
// XML 1.0 forbids (C0 controls other than tab, line feed and carriage
// return, and U+FFFE/U+FFFF) become U+FFFD. Text that was already fit comes
// back byte for byte.
std::string xml_safe_text(std::string_view text);

// An attribute value: & < > " as entities; tab, line feed and carriage
// return as character references, so that they read back unchanged.
std::string escape_xml_attribute(std::string_view text);

// Text as CDATA sections on one line: "]]>" and "<?" are split across
// sections, and each line feed and carriage return becomes &#xA; or &#xD;
// between sections.
std::string to_cdata(std::string_view text);

class JunitReporter final : public Reporter {
  public:
    // `suite_name` names the testsuite element. Each case's time is the
    // one --report-time shows (0 without it), or with `measured_durations`
    // the case's measured duration.
    explicit JunitReporter(Output& out, std::string suite_name = "test", bool measured_durations = false)
        : out_(out), suite_name_(std::move(suite_name)), measured_durations_(measured_durations) {}

    // Listing never uses this format; these do nothing.
    void discovery_start() override {}
    void case_discovered(const CaseEntry&, std::string_view) override {}
    void discovery_finish(const DiscoveryState&) override {}

    void run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
    void case_start(const CaseEntry&) override {}
    void case_timeout(const CaseEntry&) override {}
    void case_result(const CompletedCase& completed, const RunState& state) override;
    bool run_finish(const RunState& state) override;

  private:
    struct StoredResult {
        CaseEntry entry;
        CaseResult result;
        std::chrono::nanoseconds duration{0};
        std::string output;
    };

    Output& out_;
    std::string suite_name_;
    bool measured_durations_;
    std::vector<StoredResult> results_;
};

}  // namespace runner
