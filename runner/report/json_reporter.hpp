// Reports as a stream of JSON events, one object per line, for other
// programs to read.
#pragma once

#include "runner/output.hpp"
#include "runner/report/reporter.hpp"

namespace runner {

// Each event is built as one complete line and handed to the output in a
// single write, so a reader sees whole lines even while uncaptured cases
// write to the same stream from other threads.
class JsonReporter final : public Reporter {
  public:
    explicit JsonReporter(Output& out) : out_(out) {}

    void discovery_start() override;
    void case_discovered(const CaseEntry& entry, std::string_view kind_word) override;
    void discovery_finish(const DiscoveryState& state) override;
    void run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
    void case_start(const CaseEntry& entry) override;
    void case_timeout(const CaseEntry& entry) override;
    void case_result(const CompletedCase& completed, const RunState& state) override;
    bool run_finish(const RunState& state) override;

  private:
    Output& out_;
};

}  // namespace runner
