// What the reporter tests feed in and capture: an Output that keeps each
// write apart, small case records, and results fed as a run hands them on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/output.hpp"
#include "runner/report/reporter.hpp"

namespace machine_reports_test {

class CapturingOutput final : public runner::Output {
  public:
    void write(std::string_view text) override { writes.emplace_back(text); }
    std::string text() const {
        std::string all;
        for (const auto& piece : writes) all += piece;
        return all;
    }
    std::vector<std::string> writes;
};

// Names parameterised tests after the `label` of their case.
template <class Case>
std::string label_of(const testing::TestParamInfo<Case>& info) {
    return info.param.label;
}

inline runner::CaseEntry integration_case(std::string_view name) {
    runner::CaseEntry entry;
    entry.name = name;
    entry.kind = runner::CaseKind::integration;
    return entry;
}

inline runner::CompletedCase completed(runner::CaseEntry entry, runner::ResultKind kind, std::string output = {},
                                       std::optional<std::chrono::nanoseconds> exec_time = {},
                                       std::string message = {}) {
    return {entry, {kind, std::move(message)}, exec_time, std::move(output)};
}

// Hands each of `results` to `reporter` as the run loop does, with the counts
// of the results before it, and returns the state with all of them counted
// (a result neither passed nor ignored counts as failed).
inline runner::RunState feed_results(runner::Reporter& reporter, const std::vector<runner::CompletedCase>& results,
                                     bool show_output) {
    runner::RunState state;
    state.total = results.size();
    state.show_output = show_output;
    for (const runner::CompletedCase& result : results) {
        reporter.case_result(result, state);
        switch (result.result.kind) {
            case runner::ResultKind::passed: ++state.passed; break;
            case runner::ResultKind::ignored: ++state.ignored; break;
            default: ++state.failed;
        }
    }
    return state;
}

}  // namespace machine_reports_test
