// The compact console report: one character per passing or ignored case,
// with a progress mark at the end of each full line, and one line per failure.
#pragma once

#include <cstddef>
#include <memory>

#include "runner/color/color.hpp"
#include "runner/output.hpp"
#include "runner/report/reporter.hpp"

namespace runner {

class TerseReporter final : public Reporter {
  public:
    TerseReporter(Output& out, std::unique_ptr<ColorWriter> color);

    void discovery_start() override;
    void case_discovered(const CaseEntry& entry, std::string_view kind_word) override;
    void discovery_finish(const DiscoveryState& state) override;
    void run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
    void case_start(const CaseEntry& entry) override;
    void case_timeout(const CaseEntry& entry) override;
    void case_result(const CompletedCase& completed, const RunState& state) override;
    bool run_finish(const RunState& state) override;

  private:
    // Characters on one line before its progress mark.
    static constexpr std::size_t line_width = 87;

    void write_mark(std::string_view mark, Color color);
    void write_failure_line(const CaseEntry& entry);
    void write_progress_line();

    Output& out_;
    std::unique_ptr<ColorWriter> color_;
    std::size_t results_written_ = 0;
    std::size_t column_ = 0;
    std::size_t run_total_ = 0;
};

}  // namespace runner
