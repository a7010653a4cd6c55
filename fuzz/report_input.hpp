// The input of the report fuzz targets: a case name, a failure message, an
// ignore message and captured output, separated by NUL bytes, and the
// completed cases a reporter is handed for them, one of each result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "runner/output.hpp"
#include "runner/report/reporter.hpp"

namespace fuzz {

struct ReportInput {
    std::string name;
    std::string message;
    std::string ignore_message;
    std::string output;

    static ReportInput from(std::string_view bytes) {
        std::vector<std::string> parts = split(bytes, '\0');
        parts.resize(4);
        return {parts[0], parts[1], parts[2], parts[3]};
    }

    runner::CaseEntry entry() const {
        runner::CaseEntry entry;
        entry.name = name;
        entry.ignore_message = ignore_message;
        entry.source_path = "tests/hook_chain.cpp";
        entry.start_line = 1;
        entry.kind = runner::CaseKind::integration;
        return entry;
    }

    // One completed case of every result, all carrying the captured output.
    std::vector<runner::CompletedCase> completed_cases() const {
        using runner::ResultKind;
        std::vector<runner::CompletedCase> cases;
        for (const ResultKind kind : {ResultKind::passed, ResultKind::failed, ResultKind::failed_with_message,
                                      ResultKind::failed_time_limit, ResultKind::ignored}) {
            runner::CompletedCase completed{entry(),
                                            {kind, kind == ResultKind::failed_with_message ? message : ""},
                                            std::nullopt,
                                            output};
            cases.push_back(std::move(completed));
        }
        return cases;
    }

    // The state a run of completed_cases() ends in; passing output shown.
    static runner::RunState finished_state(const std::vector<runner::CompletedCase>& cases) {
        runner::RunState state;
        state.total = cases.size();
        state.show_output = true;
        for (const runner::CompletedCase& completed : cases) {
            switch (completed.result.kind) {
                case runner::ResultKind::passed: ++state.passed; break;
                case runner::ResultKind::ignored: ++state.ignored; break;
                default: ++state.failed;
            }
        }
        return state;
    }
};

// Report text collected in memory.
class StringOutput final : public runner::Output {
  public:
    void write(std::string_view text) override { writes.emplace_back(text); }
    std::vector<std::string> writes;
};

}  // namespace fuzz
