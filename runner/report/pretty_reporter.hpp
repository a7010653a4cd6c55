// The default console report: a header, one line per case, the sections of
// captured output and the summary line.
#pragma once

#include <memory>
#include <optional>

#include "runner/color/color.hpp"
#include "runner/options.hpp"
#include "runner/output.hpp"
#include "runner/report/reporter.hpp"

namespace runner {

class PrettyReporter final : public Reporter {
  public:
    // With `multi_threaded`, a case line is written whole when its result
    // arrives, since cases end in any order; otherwise its head is written
    // when the case starts. `time_settings` adds each case's time to its line.
    PrettyReporter(Output& out, std::unique_ptr<ColorWriter> color, bool multi_threaded,
                   std::optional<TimeSettings> time_settings);

    void discovery_start() override;
    void case_discovered(const CaseEntry& entry, std::string_view kind_word) override;
    void discovery_finish(const DiscoveryState& state) override;
    void run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
    void case_start(const CaseEntry& entry) override;
    void case_timeout(const CaseEntry& entry) override;
    void case_result(const CompletedCase& completed, const RunState& state) override;
    bool run_finish(const RunState& state) override;

  private:
    void write_time(const CompletedCase& completed);

    Output& out_;
    std::unique_ptr<ColorWriter> color_;
    bool multi_threaded_;
    std::optional<TimeSettings> time_settings_;
};

}  // namespace runner
