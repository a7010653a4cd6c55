// Running one case on the calling thread and settling its result from how
// it ended and its should_panic mark.
#pragma once

#include <optional>
#include <string>

#include "runner/options.hpp"
#include "runner/report/reporter.hpp"
#include "runner/run/runner.hpp"

namespace runner {

// How a case function ended.
struct CaseEnding {
    bool aborted = false;
    // The failure text; nothing when the failure carried no text (an
    // exception that is neither a check failure nor a std::exception).
    std::optional<std::string> message;
    std::string value_description;  // for a failure without text
};

CaseResult settle_result(const CaseEntry& entry, const CaseEnding& ending);

// Names the calling thread after the case, runs it with its output captured
// (unless `no_capture`) and noted in the case ledger, writes the failure
// record of an abort, measures it, and settles the result, telling
// `observer` of its start and its result. After a stop request it never
// returns (see case_ledger::close).
CompletedCase execute_case(const CaseEntry& entry, const RunnerOptions& options, const CaseObserver& observer = {});

}  // namespace runner
